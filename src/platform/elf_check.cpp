// SPDX-License-Identifier: MIT
#include "platform/elf_check.hpp"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/fd.hpp"

// The linker places it at the start of the executable's first loaded segment: the header of the
// program that runs, which is what the loader compares a module with.
extern "C" const ElfW(Ehdr) __ehdr_start __attribute__((visibility("hidden")));

namespace rk::platform {
namespace {

using Ehdr = ElfW(Ehdr);
using Phdr = ElfW(Phdr);

// Program headers are read this many at a time, whatever number the file claims.
constexpr std::size_t kHeadersPerRead = 64;

std::unexpected<AppError> refuse(const std::filesystem::path& file, const std::string& fault) {
  return std::unexpected(AppError::message(file.string() + " " + fault));
}

// Reads up to `size` bytes at `offset`; fewer only at the end of the file.
Result<std::size_t> read_at(int fd, std::uint64_t offset, void* buffer, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n =
        ::pread(fd, static_cast<char*>(buffer) + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(AppError::system(errno));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

// Refuses the part `what` of `size` bytes at `offset` unless it lies within `file_size` bytes.
Result<void> within_file(const std::filesystem::path& file, const char* what, std::uint64_t offset,
                         std::uint64_t size, std::uint64_t file_size) {
  std::uint64_t end = 0;
  if (__builtin_add_overflow(offset, size, &end)) {
    return refuse(file, std::string("is damaged: ") + what + " ends past the largest file offset");
  }
  if (end > file_size) {
    return refuse(file, std::string("is cut short: ") + what + " ends at byte " +
                            std::to_string(end) + " of a file of " + std::to_string(file_size) +
                            " bytes");
  }
  return {};
}

std::string class_name(unsigned char elf_class) {
  switch (elf_class) {
    case ELFCLASS32:
      return "a 32-bit ELF file";
    case ELFCLASS64:
      return "a 64-bit ELF file";
    default:
      return "an ELF file of unknown class " + std::to_string(elf_class);
  }
}

std::string byte_order_name(unsigned char data) {
  switch (data) {
    case ELFDATA2LSB:
      return "a little-endian ELF file";
    case ELFDATA2MSB:
      return "a big-endian ELF file";
    default:
      return "an ELF file of unknown byte order " + std::to_string(data);
  }
}

Result<void> check_segments(const std::filesystem::path& file, int fd, const Ehdr& header,
                            std::uint64_t file_size) {
  if (header.e_phnum == 0) return {};  // the loader names a module without segments itself
  // The escape for more program headers than the field holds: the count is then in the first
  // section header. The loader takes the field as the count, and this check does not read the
  // escape either, so such a module is refused rather than measured from what is not a count.
  if (header.e_phnum == PN_XNUM) {
    return refuse(file, "is not supported: its program header count is given as the escape " +
                            std::to_string(PN_XNUM) + " (PN_XNUM)");
  }
  if (header.e_phentsize != sizeof(Phdr)) {
    return refuse(file, "is damaged: its program headers are " +
                            std::to_string(header.e_phentsize) + " bytes each, not " +
                            std::to_string(sizeof(Phdr)));
  }
  if (auto ok = within_file(file, "the program header table", header.e_phoff,
                            std::uint64_t{header.e_phnum} * sizeof(Phdr), file_size);
      !ok) {
    return ok;
  }
  std::array<Phdr, kHeadersPerRead> headers{};
  for (std::size_t first = 0; first < header.e_phnum; first += kHeadersPerRead) {
    const std::size_t count = std::min<std::size_t>(kHeadersPerRead, header.e_phnum - first);
    const std::uint64_t offset = header.e_phoff + first * sizeof(Phdr);
    auto got = read_at(fd, offset, headers.data(), count * sizeof(Phdr));
    if (!got) return refuse(file, "cannot be read: " + got.error().text);
    // Shorter than fstat said: the file shrank meanwhile.
    if (*got < count * sizeof(Phdr)) {
      return within_file(file, "the program header table", header.e_phoff,
                         std::uint64_t{header.e_phnum} * sizeof(Phdr), offset + *got);
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (headers[i].p_type != PT_LOAD) continue;
      if (auto ok = within_file(file, "a loaded segment", headers[i].p_offset, headers[i].p_filesz,
                                file_size);
          !ok) {
        return ok;
      }
    }
  }
  return {};
}

}  // namespace

Result<void> check_loadable_elf(const std::filesystem::path& file) {
  // Non-blocking, so that a named pipe or a device at that name cannot hold the open.
  OwnedFd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return {};  // missing or unreadable: the loader says so in its own words
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    return refuse(file, "cannot be read: " + system_error_text(errno));
  }
  if (!S_ISREG(st.st_mode)) return refuse(file, "is not a regular file");
  const auto file_size = static_cast<std::uint64_t>(st.st_size);

  Ehdr header{};
  auto got = read_at(fd.get(), 0, &header, sizeof header);
  if (!got) return refuse(file, "cannot be read: " + got.error().text);
  if (*got < SELFMAG || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return {};
  // Class and byte order first: a header of another class has another size.
  const Ehdr& own = __ehdr_start;
  if (*got > EI_CLASS && header.e_ident[EI_CLASS] != own.e_ident[EI_CLASS]) {
    return refuse(file, "is " + class_name(header.e_ident[EI_CLASS]));
  }
  if (*got > EI_DATA && header.e_ident[EI_DATA] != own.e_ident[EI_DATA]) {
    return refuse(file, "is " + byte_order_name(header.e_ident[EI_DATA]));
  }
  if (*got < sizeof header) {
    return within_file(file, "the ELF header", 0, sizeof header, *got);
  }
  if (header.e_machine != own.e_machine) {
    return refuse(file, "is built for another machine (ELF machine " +
                            std::to_string(header.e_machine) + ", this one is " +
                            std::to_string(own.e_machine) + ")");
  }
  if (auto ok = check_segments(file, fd.get(), header, file_size); !ok) return ok;
  // The section header table comes last in a file as linkers write it, so it also catches a
  // file cut within the debug information, which no segment covers. With e_shnum 0 the count
  // is in the first entry, which must then be there at least.
  if (header.e_shoff != 0) {
    const std::uint64_t entries = header.e_shnum != 0 ? header.e_shnum : 1;
    return within_file(file, "the section header table", header.e_shoff,
                       entries * header.e_shentsize, file_size);
  }
  return {};
}

}  // namespace rk::platform
