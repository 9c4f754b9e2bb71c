// SPDX-License-Identifier: MIT
#include "platform/shared_module.hpp"

#include <dlfcn.h>

#include <utility>

#include "platform/elf_check.hpp"

namespace rk::platform {
namespace {

std::string loader_error(const std::string& fallback) {
  const char* text = ::dlerror();
  return text != nullptr ? std::string(text) : fallback;
}

}  // namespace

Result<SharedModule> SharedModule::open(const std::filesystem::path& file) {
  // A bare name is looked for along the loader's search path, not in the working directory, so
  // only a file named by its path is checked.
  if (file.native().find('/') != std::string::npos) {
    // Not caught: a file swapped in between check and dlopen by whoever can write the folder.
    if (auto loadable = check_loadable_elf(file); !loadable) {
      return std::unexpected(loadable.error());
    }
  }
  ::dlerror();
  void* handle = ::dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (handle == nullptr) {
    return std::unexpected(AppError::message(loader_error(file.string() + ": cannot be loaded")));
  }
  return SharedModule(handle);
}

SharedModule::SharedModule(SharedModule&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

SharedModule& SharedModule::operator=(SharedModule&& other) noexcept {
  if (this != &other) {
    if (handle_ != nullptr) ::dlclose(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

SharedModule::~SharedModule() {
  if (handle_ != nullptr) ::dlclose(handle_);
}

Result<void*> SharedModule::symbol(const std::string& name) const {
  ::dlerror();
  void* address = ::dlsym(handle_, name.c_str());
  if (address == nullptr) {
    return std::unexpected(AppError::message(loader_error("undefined symbol: " + name)));
  }
  return address;
}

}  // namespace rk::platform
