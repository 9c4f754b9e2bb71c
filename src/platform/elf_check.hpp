// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>

#include "core/app_error.hpp"

namespace rk::platform {

// Whether `file` may be handed to the dynamic loader, judged by this process's own ELF header:
// the loader maps a file cut short without a word, and the first touch of a missing page ends
// the process with SIGBUS, or the code runs with parts of it zero; and it reports a file of
// another machine as missing. Refused, with a text that names the file and the fault: anything
// but a regular file (a named pipe is never waited on), an ELF file of another class, byte
// order or machine, and one whose header, program header table, loaded segments or section
// header table do not lie whole within the file. A file that cannot be opened or does not
// start as an ELF file passes, for the loader to name its reason as it always has.
Result<void> check_loadable_elf(const std::filesystem::path& file);

}  // namespace rk::platform
