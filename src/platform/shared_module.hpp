// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <string>

#include "core/app_error.hpp"

namespace rk::platform {

// A shared object loaded at run time. Functions are bound on their first call, as the
// libraries an executable links are: binding all of GTK and WebKit at once costs a third of a
// second before the window opens on a busy machine.
class SharedModule {
 public:
  // Refuses a file named by its path, before the loader maps anything, where the loader would
  // crash on it or misreport it (platform/elf_check.hpp): anything but a regular file, an ELF file
  // of another class, byte order or machine than this process, and one cut short, whose headers,
  // loaded segments or section header table end past its end. The text names the file and the
  // fault. Other failures, a missing file among them, come with the loader's text, which names the
  // file and the reason.
  static Result<SharedModule> open(const std::filesystem::path& file);

  SharedModule(SharedModule&& other) noexcept;
  SharedModule& operator=(SharedModule&& other) noexcept;
  SharedModule(const SharedModule&) = delete;
  SharedModule& operator=(const SharedModule&) = delete;
  ~SharedModule();

  // The address of an exported symbol; fails with the loader's text when there is none.
  Result<void*> symbol(const std::string& name) const;

  // Keeps the module loaded until the process ends, also after this object is gone: for code
  // that threads started by the module may still run.
  void stay_loaded() { handle_ = nullptr; }

 private:
  explicit SharedModule(void* handle) : handle_(handle) {}
  void* handle_ = nullptr;
};

}  // namespace rk::platform
