// SPDX-License-Identifier: MIT
#include "core/app_error.hpp"

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <system_error>

namespace rk {

// Builds the error values callers show: plain message text, an errno paired with its system text,
// or the fixed program-not-found text under the System kind with os_error left at 0.
// current_exception_error sorts the exception being handled into one of these, and
// system_error_text supplies the text that system() stores.
AppError AppError::message(std::string text) { return AppError{Kind::Message, std::move(text)}; }

AppError AppError::system(int errnum) {
  return AppError{Kind::System, system_error_text(errnum), errnum};
}

AppError AppError::program_not_found() { return AppError{Kind::System, kProgramNotFound}; }

AppError current_exception_error() {
  try {
    // Rethrows the exception being handled so that the catch clauses below can sort it by type.
    throw;
  } catch (const std::bad_alloc&) {
    return AppError::system(ENOMEM);
  } catch (const std::system_error& error) {
    // Only codes of these two categories are errno values; a code from any other category keeps
    // its what() text.
    if (error.code().category() == std::generic_category() ||
        error.code().category() == std::system_category()) {
      return AppError::system(error.code().value());
    }
    return AppError::message(error.what());
  } catch (const std::exception& error) {
    return AppError::message(error.what());
  } catch (...) {
    return AppError::message("unknown error");
  }
}

std::string system_error_text(int errnum) {
  char buffer[256];
  // GNU strerror_r returns the message, which may or may not live in `buffer`.
  std::string text = ::strerror_r(errnum, buffer, sizeof buffer);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r' ||
                           text.back() == '\t')) {
    text.pop_back();
  }
  // errno 2 with the message "No such file or directory" gives "No such file or directory (os
  // error 2)".
  return text + " (os error " + std::to_string(errnum) + ")";
}

}  // namespace rk
