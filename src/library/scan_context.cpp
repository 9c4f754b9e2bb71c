// SPDX-License-Identifier: MIT
#include "library/scan_context.hpp"

#include "media/probe.hpp"

namespace rk {

const ScanSources& default_scan_sources() {
  static const ScanSources sources{&platform::DirEnumerator::open, &probe_video};
  return sources;
}

}  // namespace rk
