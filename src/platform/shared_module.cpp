// SPDX-License-Identifier: MIT
#include "platform/shared_module.hpp"

#include <dlfcn.h>

#include <utility>

namespace rk::platform {
namespace {

std::string loader_error(const std::string& fallback) {
  const char* text = ::dlerror();
  return text != nullptr ? std::string(text) : fallback;
}

}  // namespace

Result<SharedModule> SharedModule::open(const std::filesystem::path& file) {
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
