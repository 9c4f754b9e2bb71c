// SPDX-License-Identifier: MIT
#pragma once

#include <expected>
#include <string>

namespace rk {

// The error value of the operations below the command layer. Callers show `text` unchanged.
struct AppError {
  enum class Kind { Message, System };

  Kind kind = Kind::Message;
  std::string text;
  // The errno a system call failed with; 0 where none did.
  int os_error = 0;

  static AppError message(std::string text);
  // The system's message for `errnum` followed by " (os error N)".
  static AppError system(int errnum);
  static AppError program_not_found();
};

template <class T>
using Result = std::expected<T, AppError>;

// The error value of the exception being handled; call it only inside a catch block. Running out
// of memory gives the system text of ENOMEM, a system error its system text, any other exception
// its own text.
AppError current_exception_error();

// strerror(errnum) with trailing white space removed, then " (os error " errnum ")".
std::string system_error_text(int errnum);

inline constexpr const char* kProgramNotFound = "program not found";

}  // namespace rk
