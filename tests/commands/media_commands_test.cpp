// SPDX-License-Identifier: MIT
#include "commands/media_commands.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "command_harness.hpp"
#include "platform/base64.hpp"
#include "support/fixtures.hpp"
#include "support/pipe_guard.hpp"

namespace rk {
namespace {

namespace fs = std::filesystem;
using test::call;

// A plain RFC 4648 encoder to check the library-backed one against.
std::string reference_base64(std::string_view bytes) {
  // The standard alphabet is indexed by six-bit values 0 to 63.
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Each step takes up to three input bytes; n is how many of them are real, so it is 1 or 2 only
  // in the last group.
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    for (std::size_t j = 0; j < 3; ++j) {
      // This packs the three bytes into a 24-bit group, with the missing bytes as zero.
      group = (group << 8) | (j < n ? static_cast<unsigned char>(bytes[i + j]) : 0u);
    }
    for (std::size_t j = 0; j < 4; ++j) {
      // n real bytes need n + 1 sextets and the rest become '='. For "f", n = 1 and group =
      // 0x660000: the sextets 25 and 32 give 'Z' and 'g', then "==", which makes "Zg==" as in the
      // table.
      out += j <= n ? kAlphabet[(group >> (18 - 6 * j)) & 0x3f] : '=';
    }
  }
  return out;
}

TEST(Base64, MatchesRfc4648) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},        {"f", "Zg=="},          {"fo", "Zm8="},
      {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {std::string("\xfb\xff\x00", 3), "+/8A"},
  };
  for (const auto& [bytes, encoded] : cases) {
    EXPECT_EQ(platform::base64_encode(bytes), encoded);
  }
  // Long inputs are encoded in pieces; the pieces must join without padding in between.
  std::string big(3 * 1024 * 1024 + 2, '\0');
  // i × 7 is cut to a char, so byte values vary across the whole length instead of repeating a
  // short run.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  EXPECT_EQ(platform::base64_encode(big), reference_base64(big));
}

// The type comes from the extension, whatever its case (PNG, Jpeg). gif, no extension, and ".png"
// (whose path has no extension, as it begins with the dot) all fall back to image/jpeg, and an
// empty file gives an empty payload.
TEST(MediaCommands, ImageAsDataUrlTypedByExtension) {
  test::TempDir dir;
  const std::tuple<const char*, std::string, std::string> cases[] = {
      {"cover.PNG", "abc", "data:image/png;base64,YWJj"},
      {"cover.webp", "abc", "data:image/webp;base64,YWJj"},
      {"cover.Jpeg", "ab", "data:image/jpeg;base64,YWI="},
      {"cover.bmp", "a", "data:image/bmp;base64,YQ=="},
      {"cover.gif", "abc", "data:image/jpeg;base64,YWJj"},
      {"noextension", "abc", "data:image/jpeg;base64,YWJj"},
      {".png", "abc", "data:image/jpeg;base64,YWJj"},
      {"a.png", "", "data:image/png;base64,"},
  };
  auto state = create_app_state();
  for (const auto& [name, content, url] : cases) {
    test::write_file(dir / name, content);
    const auto reply =
        call(*state, "read_image_as_base64", Json{{"imagePath", (dir / name).string()}});
    ASSERT_TRUE(reply.ok) << name << ": " << reply;
    EXPECT_EQ(reply.json(), url) << name;
  }
}

TEST(MediaCommands, ImageReadFailures) {
  test::TempDir dir;
  auto state = create_app_state();
  const std::string missing = (dir / "none.jpg").string();
  // A missing file is reported with a fixed prefix and the path, not with an OS error.
  EXPECT_EQ(call(*state, "read_image_as_base64", Json{{"imagePath", missing}}).body,
            "图片文件不存在: " + missing);
  fs::create_directories(dir / "folder.jpg");
  // A directory passes the existence check and fails at the read with the OS text and code 21.
  EXPECT_EQ(
      call(*state, "read_image_as_base64", Json{{"imagePath", (dir / "folder.jpg").string()}}).body,
      "读取图片文件失败: Is a directory (os error 21)");
}

// The cases are a named pipe, a symlink to /dev/zero, and a sparse file one byte over
// kMaxImageBytes; none of them is opened for its content.
TEST(MediaCommands, CoverThatIsNoRegularFileOrTooBigIsRefusedAtTheRead) {
  test::TempDir dir;
  test::write_file(dir / "x.mp4", "");
  const auto pipe = dir / "x.jpg";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", dir / "zero.png");
  test::write_file(dir / "huge.bmp", "");
  fs::resize_file(dir / "huge.bmp", kMaxImageBytes + 1);  // sparse: nothing is written
  auto state = create_app_state();
  // The pipe still pairs with its video; the refusal comes when it would be read.
  EXPECT_EQ(
      call(*state, "find_cover_for_video", Json{{"videoPath", (dir / "x.mp4").string()}}).json(),
      pipe.string());
  // The fifo is refused as a named pipe, the symlink to /dev/zero as a character device, and the
  // sparse file by its size.
  const std::pair<fs::path, std::string> cases[] = {
      {pipe, "读取图片文件失败: not a regular file (named pipe)"},
      {dir / "zero.png", "读取图片文件失败: not a regular file (character device)"},
      {dir / "huge.bmp", "读取图片文件失败: file too large (more than 268435456 bytes)"},
  };
  for (const auto& [path, text] : cases) {
    const auto reply = test::run_past_pipe(pipe, [&] {
      return call(*state, "read_image_as_base64", Json{{"imagePath", path.string()}});
    });
    EXPECT_FALSE(reply.ok) << path;
    EXPECT_EQ(reply.body, text) << path;
  }
  // After the refusals the same state still answers other commands.
  EXPECT_TRUE(call(*state, "check_file_exists", Json{{"path", (dir / "x.mp4").string()}}).ok);
}

// The command prints the given path, its canonical form and whether it is a regular file. A
// doubled slash, "." and a symlinked folder all resolve to the same canonical path, while a
// directory resolves but answers false.
TEST(MediaCommands, CheckFileExistsPrintsTheCanonicalPath) {
  test::TempDir dir;
  test::write_file(dir / "x" / "a.jpg", "a");
  fs::create_symlink(dir / "x", dir / "link");
  const std::string canonical = fs::canonical(dir / "x" / "a.jpg").string();
  auto state = create_app_state();

  const std::tuple<std::string, std::string, bool> cases[] = {
      {(dir / "x" / "a.jpg").string(), canonical, true},
      {dir.path().string() + "//x/./a.jpg", canonical, true},
      {(dir / "link" / "a.jpg").string(), canonical, true},
      {(dir / "x").string(), fs::canonical(dir / "x").string(), false},
  };
  for (const auto& [path, resolved, is_file] : cases) {
    testing::internal::CaptureStdout();
    const auto reply = call(*state, "check_file_exists", Json{{"path", path}});
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[check_file_exists] 路径: " + path + " -> 规范化: " + resolved +
                  " -> 是文件: " + (is_file ? "true" : "false") + "\n");
    EXPECT_EQ(reply.json(), is_file) << path;
  }

  // For a missing path canonicalisation fails; the failure is printed with the OS error and the
  // reply is false rather than a rejection.
  const std::string missing = (dir / "none").string();
  testing::internal::CaptureStdout();
  const auto reply = call(*state, "check_file_exists", Json{{"path", missing}});
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[check_file_exists] 路径规范化失败: " + missing +
                ", 错误: No such file or directory (os error 2)\n");
  EXPECT_EQ(reply.body, "false");
}

// Cut at the NUL, each path would name a file that exists, so these replies show that the whole
// string is used: false, not found, EINVAL from get_video_info, and no cover.
TEST(MediaCommands, PathsWithANulAreNotCutShort) {
  test::TempDir dir;
  test::write_file(dir / "a.jpg", "a");
  test::copy_clip(test::ClipKind::VideoOnly, dir / "v.mp4");
  const std::string nul(1, '\0');
  const std::string image = (dir / "a.jpg").string() + nul + ".txt";
  const std::string video = (dir / "v.mp4").string() + nul + ".txt";
  auto state = create_app_state();
  testing::internal::CaptureStdout();
  EXPECT_EQ(call(*state, "check_file_exists", Json{{"path", image}}).body, "false");
  EXPECT_EQ(call(*state, "read_image_as_base64", Json{{"imagePath", image}}).body,
            "图片文件不存在: " + image);
  EXPECT_EQ(call(*state, "get_video_info", Json{{"videoPath", video}}).body,
            "Invalid argument (os error 22)");
  EXPECT_EQ(call(*state, "find_cover_for_video", Json{{"videoPath", video}}).body, "null");
  // The log lines printed by these calls are captured and discarded.
  testing::internal::GetCapturedStdout();
}

// The container name follows the extension in upper case ("MkV" gives "MKV"), and a missing file
// is rejected with the OS error text alone.
TEST(MediaCommands, VideoInfoProbesAnyReadablePath) {
  test::TempDir dir;
  const auto clip = test::copy_clip(test::ClipKind::VideoAudio, dir / "clip.MkV");
  auto state = create_app_state();
  testing::internal::CaptureStdout();
  const auto reply = call(*state, "get_video_info", Json{{"videoPath", clip.string()}});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "获取视频信息: " + clip.string() + "\n");
  ASSERT_TRUE(reply.ok) << reply;
  const Json info = reply.json();
  EXPECT_EQ(info["name"], "clip.MkV");
  EXPECT_EQ(info["container_format"], "MKV");
  EXPECT_EQ(info["resolution"], Json::parse("[160,120]"));
  EXPECT_EQ(info["codec"], "h264");

  const std::string missing = (dir / "none.mp4").string();
  EXPECT_EQ(call(*state, "get_video_info", Json{{"videoPath", missing}}).body,
            "No such file or directory (os error 2)");
}

// The ffprobe stub appends its arguments to a file. A pipe still gets a successful reply with size
// 0, an empty container and a null codec; the failure is only printed, and the file never appears,
// so the stub was not run.
TEST(MediaCommands, VideoInfoOfAPipeAnswersAtOnceWithoutAProbe) {
  test::TempDir dir;
  const fs::path calls = dir / "ffprobe-calls";
  test::write_stub_program(dir.path(), "ffprobe",
                           "echo \"$@\" >> '" + calls.string() + "'; echo '{}'");
  test::ScopedEnv path("PATH", test::stub_path(dir.path()));
  const auto pipe = dir / "x.mp4";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  auto state = create_app_state();
  testing::internal::CaptureStdout();
  const auto reply = test::run_past_pipe(pipe, [&] {
    return call(*state, "get_video_info", Json{{"videoPath", pipe.string()}});
  });
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "获取视频信息: " + pipe.string() +
                "\n执行 ffprobe 命令失败: not a regular file (named pipe)\n");
  ASSERT_TRUE(reply.ok) << reply;
  const Json info = reply.json();
  EXPECT_EQ(info["name"], "x.mp4");
  EXPECT_EQ(info["size"], 0);
  EXPECT_EQ(info["container_format"], "");
  EXPECT_EQ(info["codec"], nullptr);
  EXPECT_FALSE(fs::exists(calls)) << "ffprobe was started";
}

// A TCP listener on 127.0.0.1 that nobody should reach.
class Listener {
 public:
  // Binding to port 0 lets the kernel pick a free port, which getsockname reads back; if any step
  // fails port_ stays 0, and the test asserts against that.
  Listener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        ::listen(fd_, 8) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~Listener() {
    if (fd_ >= 0) ::close(fd_);
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  int port() const { return port_; }
  // A connection that reached it waits in its queue.
  bool reached() const {
    // With a zero timeout this only checks; a listening socket is readable when a connection waits
    // to be accepted, and as nothing accepts, one that arrived stays queued.
    pollfd waiting{fd_, POLLIN, 0};
    return ::poll(&waiting, 1, 0) > 0;
  }

 private:
  int fd_;
  int port_ = 0;
};

// Every path below `dir`, sorted.
std::vector<std::string> tree_listing(const fs::path& dir) {
  std::vector<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    // The paths are made relative so the listings do not depend on where the temporary directory
    // is, and they are sorted because iteration order is unspecified.
    paths.push_back(entry.path().lexically_relative(dir).string());
  }
  std::ranges::sort(paths);
  return paths;
}

// Each name that ffprobe could take as a URL, a protocol or an option exists as a local file
// holding a video-and-audio clip, while other.mp4 is audio only. h264 plus aac in the reply shows
// that the named local file itself was probed, and the listener shows that nothing connected.
TEST(MediaCommands, VideoInfoReadsTheLocalFileWhateverItsNameSays) {
  Listener listener;
  ASSERT_NE(listener.port(), 0);
  const std::string port = std::to_string(listener.port());
  test::TempDir dir;
  // What any of the names below would read instead of itself: another clip, audio only.
  test::copy_clip(test::ClipKind::AudioOnly, dir / "other.mp4");
  const std::string names[] = {
      "http://127.0.0.1:" + port + "/x.mp4", "tcp://127.0.0.1:" + port,
      "concat:other.mp4|other.mp4",          "file:other.mp4",
      "subfile:,,start,0,end,0,,:other.mp4", "-report",
  };
  for (const std::string& name : names) {
    test::copy_clip(test::ClipKind::VideoAudio, dir / name);
  }
  const auto before = tree_listing(dir.path());
  // The working directory is the temp folder, so the relative names resolve to the files just
  // written there.
  test::ScopedCwd cwd(dir.path());
  test::ScopedRunTimeout bound(std::chrono::seconds(20));  // a probe that went out would wait
  auto state = create_app_state();
  for (const std::string& name : names) {
    testing::internal::CaptureStdout();
    const auto reply = call(*state, "get_video_info", Json{{"videoPath", name}});
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(reply.ok) << name << ": " << reply;
    EXPECT_EQ(printed, "获取视频信息: " + name + "\n") << name;
    const Json info = reply.json();
    EXPECT_EQ(info["path"], name);
    EXPECT_EQ(info["name"], fs::path(name).filename().string());
    EXPECT_EQ(info["resolution"], Json::parse("[160,120]")) << name;
    EXPECT_EQ(info["codec"], "h264") << name;
    EXPECT_EQ(info["audio_codec"], "aac") << name;
    EXPECT_FALSE(listener.reached()) << name;
  }
  // Nothing was written beside them, such as the log that -report asks for.
  EXPECT_EQ(tree_listing(dir.path()), before);
}

// scan_covers registers a.jpg for a.mp4. Once that file is gone, the lookup falls back to a
// same-stem search and finds a.png; a video with no image prints a fixed line and replies null,
// not a rejection.
TEST(MediaCommands, FindCoverFallsBackToTheSameStemSearch) {
  test::TempDir dir;
  test::write_file(dir / "a.mp4", "v");
  test::write_file(dir / "a.jpg", "old");
  test::write_file(dir / "lonely.mp4", "v");
  auto state = create_app_state();
  scan_covers(*state->cover_manager.lock(), dir.path());
  const auto find = [&](const fs::path& video) {
    return call(*state, "find_cover_for_video", Json{{"videoPath", video.string()}});
  };
  EXPECT_EQ(find(dir / "a.mp4").json(), (dir / "a.jpg").string());
  // The registered cover is gone: the same-stem search finds the new image.
  fs::remove(dir / "a.jpg");
  test::write_file(dir / "a.png", "new");
  EXPECT_EQ(find(dir / "a.mp4").json(), (dir / "a.png").string());

  testing::internal::CaptureStdout();
  const auto none = find(dir / "lonely.mp4");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "❌ 未找到封面\n");
  EXPECT_EQ(none.body, "null");
}

}  // namespace
}  // namespace rk
