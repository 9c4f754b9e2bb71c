// SPDX-License-Identifier: MIT
#include "shell/window_module.hpp"

#include <dlfcn.h>
#include <elf.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>

#include "support/fixtures.hpp"
#include "support/pipe_guard.hpp"

namespace rk::shell {
namespace {

namespace fs = std::filesystem;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A real shared object of this process that is not the window module: the C library.
std::filesystem::path c_library() {
  // `dladdr` on the address of `getpid` names the shared object that defines it, i.e. the C
  // library file loaded in this process.
  Dl_info info{};
  EXPECT_NE(dladdr(reinterpret_cast<void*>(&::getpid), &info), 0);
  return info.dli_fname;
}

// Three refusals: a path where nothing exists, a non-ELF file, and a real ELF library. Each text
// must start with the prefix and name both the path and the reason.
TEST(WindowModule, AnythingButTheWindowModuleIsRefusedWithItsFileAndReason) {
  test::TempDir dir;
  // 200 bytes is more than an ELF header's worth, but none of them is the ELF magic, so the header
  // itself is rejected.
  test::write_file(dir / "text.so", std::string(200, 'x'));
  struct Case {
    std::filesystem::path file;
    const char* reason;
  } cases[] = {
      {dir / "reelkeeper-window.so", "No such file"},
      {dir / "text.so", "invalid ELF header"},
      {c_library(), "is not the window module"},
  };
  for (const Case& c : cases) {
    auto front_end = load_window_front_end(c.file);
    ASSERT_FALSE(front_end.has_value()) << c.file;
    EXPECT_THAT(front_end.error(), StartsWith("cannot load the window: ")) << c.file;
    EXPECT_THAT(front_end.error(), HasSubstr(c.file.string())) << c.file;
    EXPECT_THAT(front_end.error(), HasSubstr(c.reason)) << c.file;
  }
}

TEST(WindowModule, OnlyAModuleOfThisBuildTreeIsTaken) {
  const auto helper = [](const char* build) {
    return std::filesystem::path(RK_TEST_HELPER_DIR) /
           (std::string("window-module-") + build + "-build.so");
  };
  auto front_end = load_window_front_end(helper("this"));
  ASSERT_TRUE(front_end.has_value()) << front_end.error();
  auto state = create_app_state();
  // The loaded front end is called like any other, with a state and a context.
  EXPECT_EQ((*front_end)(*state, build_context()), 7);  // the stand-in's answer

  // Same version, same sizes, another tree.
  const auto other = helper("other");
  // `front_end` is reused: loading a module from another tree must replace the earlier success
  // with an error.
  front_end = load_window_front_end(other);
  ASSERT_FALSE(front_end.has_value());
  EXPECT_EQ(front_end.error(), "cannot load the window: " + other.string() +
                                   " belongs to another build of reelkeeper");
}

// Where the parts of an ELF file of this machine lie, read from the file itself.
struct ElfLayout {
  // The file's length in bytes, or 0 when it could not be read or is shorter than an ELF header.
  std::uint64_t size = 0;
  // The raw ELF header, in the word size of this process's build (`ElfW`).
  ElfW(Ehdr) header{};
  std::uint64_t loaded_end = 0;  // where the last byte a PT_LOAD segment maps ends
};

// Reads the whole file, copies the header, then walks the program header table entry by entry. The
// walk stops at the first entry that would run past the end of the file.
ElfLayout layout_of(const fs::path& file) {
  ElfLayout layout;
  const auto bytes = test::read_file(file);
  EXPECT_TRUE(bytes.has_value()) << file;
  if (!bytes || bytes->size() < sizeof layout.header) return layout;
  layout.size = bytes->size();
  std::memcpy(&layout.header, bytes->data(), sizeof layout.header);
  for (std::size_t i = 0; i < layout.header.e_phnum; ++i) {
    ElfW(Phdr) segment{};
    // Entry i starts at e_phoff + i * sizeof(Phdr). For example, with e_phoff 64 and 56-byte
    // entries, entry 2 starts at 64 + 112 = 176.
    const std::size_t at = layout.header.e_phoff + i * sizeof segment;
    if (at + sizeof segment > bytes->size()) break;
    std::memcpy(&segment, bytes->data() + at, sizeof segment);
    if (segment.p_type == PT_LOAD) {
      // For example, segments with (offset, file size) (0, 0x1000) and (0x3000, 0x200) give
      // loaded_end 0x3200.
      layout.loaded_end =
          std::max<std::uint64_t>(layout.loaded_end, segment.p_offset + segment.p_filesz);
    }
  }
  return layout;
}

void patch(const fs::path& file, std::uint64_t offset, const void* bytes, std::size_t size) {
  // Opening with `in | out` keeps the existing bytes. `out` alone would truncate the file to
  // nothing.
  std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
  out.seekp(static_cast<std::streamoff>(offset));
  out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  // `ASSERT` in a void helper only returns from `patch`. The fatal failure is still recorded
  // against the test.
  ASSERT_TRUE(out.good()) << file;
}

void patch_byte(const fs::path& file, std::uint64_t offset, unsigned char value) {
  patch(file, offset, &value, 1);
}

// A copy of the stand-in module damaged in one way each: the loader would map it and crash on
// it (SIGBUS on a page past the end), run it with parts missing, or call it missing. Each is
// refused with a text that names the file and the fault, and this process lives on.
TEST(WindowModule, ADamagedModuleIsRefusedWithItsFault) {
  const fs::path original = fs::path(RK_TEST_HELPER_DIR) / "window-module-this-build.so";
  const ElfLayout layout = layout_of(original);
  // The cuts below (to 4096 bytes, to half) must fall strictly inside the file and its loaded part
  // to be damage at all.
  ASSERT_GT(layout.size, 4096u);
  ASSERT_GT(layout.loaded_end, 4096u);
  ASSERT_GT(layout.header.e_shoff, 0u);
  const auto& ident = layout.header.e_ident;
  const std::uint16_t machine = layout.header.e_machine;
  // Any machine other than this one will do. This picks between the two it names.
  const std::uint16_t other_machine = machine == EM_AARCH64 ? EM_X86_64 : EM_AARCH64;
  const bool is_64_bit = ident[EI_CLASS] == ELFCLASS64;
  const bool is_little_endian = ident[EI_DATA] == ELFDATA2LSB;
  // Where the program header table ends. For example, 64 + 11 * 56 = 680 for a 64-bit file with 11
  // entries.
  const std::uint64_t phdr_end =
      layout.header.e_phoff + std::uint64_t{layout.header.e_phnum} * sizeof(ElfW(Phdr));
  const auto cut_to = [](std::uint64_t size) {
    return [size](const fs::path& file) { fs::resize_file(file, size); };
  };
  const auto of_a_file = [](std::uint64_t size) {
    return " of a file of " + std::to_string(size) + " bytes";
  };

  // An empty `tail` matches every text. It is set only where the byte offset in the message
  // depends on the build, so the test checks the file size at the end instead.
  struct Case {
    const char* damage;
    std::function<void(const fs::path&)> apply;
    std::string fault;  // what the text says after the file's name
    std::string tail;   // and how it ends, where the byte the part ends at depends on the build
  } cases[] = {
      {"built for another machine",
       [&](const fs::path& file) { patch(file, 18, &other_machine, sizeof other_machine); },
       "is built for another machine (ELF machine " + std::to_string(other_machine) +
           ", this one is " + std::to_string(machine) + ")",
       ""},
      {"of the other class",
       [&](const fs::path& file) {
         // Flips only the class byte of e_ident, so the rest of the file stays as built.
         patch_byte(file, EI_CLASS, is_64_bit ? ELFCLASS32 : ELFCLASS64);
       },
       is_64_bit ? "is a 32-bit ELF file" : "is a 64-bit ELF file", ""},
      {"of the other byte order",
       [&](const fs::path& file) {
         // Flips only the byte-order byte of e_ident.
         patch_byte(file, EI_DATA, is_little_endian ? ELFDATA2MSB : ELFDATA2LSB);
       },
       is_little_endian ? "is a big-endian ELF file" : "is a little-endian ELF file", ""},
      {"a named pipe",
       [](const fs::path& file) {
         // The copy is replaced by a FIFO with the same name.
         fs::remove(file);
         ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
       },
       "is not a regular file", ""},
      {"a directory",
       [](const fs::path& file) {
         fs::remove(file);
         fs::create_directory(file);
       },
       "is not a regular file", ""},
      {"with the program header count escape",
       [](const fs::path& file) {
         // PN_XNUM (0xffff) means the real count is kept elsewhere in the file. The loader must
         // refuse it rather than read 65535 entries.
         const std::uint16_t escape = PN_XNUM;
         patch(file, offsetof(ElfW(Ehdr), e_phnum), &escape, sizeof escape);
       },
       "is not supported: its program header count is given as the escape 65535 (PN_XNUM)", ""},
      {"cut within its ELF header", cut_to(20),
       "is cut short: the ELF header ends at byte " + std::to_string(sizeof(ElfW(Ehdr))) +
           of_a_file(20),
       ""},
      {"cut within its program header table", cut_to(phdr_end - 1),
       "is cut short: the program header table ends at byte " + std::to_string(phdr_end) +
           of_a_file(phdr_end - 1),
       ""},
      {"cut by one byte", cut_to(layout.size - 1),
       "is cut short: the section header table ends at byte " + std::to_string(layout.size) +
           of_a_file(layout.size - 1),
       ""},
      {"cut to half of its loaded part", cut_to(layout.loaded_end / 2),
       "is cut short: a loaded segment ends at byte ", of_a_file(layout.loaded_end / 2)},
      {"cut to half", cut_to(layout.size / 2), "is cut short: ", of_a_file(layout.size / 2)},
      {"cut to 4 KiB", cut_to(4096), "is cut short: a loaded segment ends at byte ",
       of_a_file(4096)},
  };

  // The same copy undamaged loads: what is refused below is the damage alone.
  {
    // The baseline: an undamaged copy at the same name in a fresh directory loads and answers.
    test::TempDir dir;
    const fs::path module = dir / "reelkeeper-window.so";
    fs::copy_file(original, module);
    auto front_end = load_window_front_end(module);
    ASSERT_TRUE(front_end.has_value()) << front_end.error();
    auto state = create_app_state();
    EXPECT_EQ((*front_end)(*state, build_context()), 7);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damage);
    // Each case works on its own fresh copy, so one damage never carries over into the next.
    test::TempDir dir;
    const fs::path module = dir / "reelkeeper-window.so";
    fs::copy_file(original, module);
    c.apply(module);
    const auto front_end =
        test::run_past_pipe(module, [&] { return load_window_front_end(module); });
    // A damaged module that loads is recorded as a failure, and the loop goes on to check the
    // remaining cases.
    if (front_end.has_value()) {
      ADD_FAILURE() << "loaded";
      continue;
    }
    EXPECT_THAT(front_end.error(),
                StartsWith("cannot load the window: " + module.string() + " " + c.fault));
    // For the cuts whose offset varies, the tail pins the file size the text must end with.
    EXPECT_THAT(front_end.error(), EndsWith(c.tail));
  }
}

}  // namespace
}  // namespace rk::shell
