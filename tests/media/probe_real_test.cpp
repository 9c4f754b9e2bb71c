// SPDX-License-Identifier: MIT
// probe_video with the real ffprobe on clips made by ffmpeg.
#include <gtest/gtest.h>

#include <thread>

#include "core/json_text.hpp"
#include "media/probe.hpp"
#include "platform/fs.hpp"
#include "support/fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using rk::test::ClipKind;

// Each test gets its own temporary directory to hold the copied clips.
class RealProbe : public testing::Test {
 protected:
  // The real ffprobe, whatever PATH the test runner has.
  rk::test::ScopedEnv path_{"PATH", "/usr/bin:/bin"};
  // dir_ is declared after path_, so it is built after PATH is set and destroyed before path_ is.
  rk::test::TempDir dir_;
};

TEST_F(RealProbe, VideoWithAudio) {
  const auto file = rk::test::copy_clip(ClipKind::VideoAudio, dir_ / "clip.mp4");
  // Output is captured to show that a successful probe prints nothing.
  testing::internal::CaptureStdout();
  const auto video = rk::probe_video(file);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_TRUE(video) << video.error().text;
  const auto meta = rk::platform::metadata(file);
  EXPECT_EQ(video->path, file);
  EXPECT_EQ(video->name, "clip.mp4");
  // Size and both times come from the file system, so they are checked against platform::metadata
  // rather than against ffprobe.
  EXPECT_EQ(video->size, fs::file_size(file));
  EXPECT_EQ(video->modified_time, meta->modified);
  EXPECT_EQ(video->created_time, meta->created);
  // The container is the upper-cased extension of the name, not the format that ffprobe reports.
  EXPECT_EQ(video->container_format, "MP4");
  EXPECT_EQ(video->codec, "h264");
  EXPECT_EQ(video->audio_codec, "aac");
  EXPECT_EQ(video->resolution, (std::pair<std::uint32_t, std::uint32_t>{160, 120}));
  EXPECT_EQ(video->frame_rate, 10.0);
  ASSERT_TRUE(video->duration);
  EXPECT_EQ(video->duration->secs, 1u);
  // The clip runs a little over one second: one whole second plus less than 0.2 s.
  EXPECT_LT(video->duration->nanos, 200'000'000u);
  ASSERT_TRUE(video->bit_rate);
  EXPECT_GT(*video->bit_rate, 0u);
}

// With no video stream, the codec, resolution and frame rate stay empty, but the audio codec and
// the duration still come through.
TEST_F(RealProbe, AudioOnlyFileHasNoVideoFields) {
  const auto file = rk::test::copy_clip(ClipKind::AudioOnly, dir_ / "song.mp4");
  const auto video = rk::probe_video(file);
  ASSERT_TRUE(video) << video.error().text;
  EXPECT_EQ(video->codec, std::nullopt);
  EXPECT_EQ(video->resolution, std::nullopt);
  EXPECT_EQ(video->frame_rate, std::nullopt);
  EXPECT_EQ(video->audio_codec, "aac");
  EXPECT_TRUE(video->duration);
  EXPECT_EQ(video->container_format, "MP4");
}

TEST_F(RealProbe, NamesAndExtensionsAsTheyAre) {
  struct Case {
    std::string file_name;
    std::string name;  // as the record shows it
    std::string container;
  };
  const Case cases[] = {
      {"\xE6\xB5\x8B\xE8\xAF\x95\xE8\xA7\x86\xE9\xA2\x91 01.mp4",
       "\xE6\xB5\x8B\xE8\xAF\x95\xE8\xA7\x86\xE9\xA2\x91 01.mp4", "MP4"},  // 测试视频 01.mp4
      {"clip.MkV", "clip.MkV", "MKV"},
      {"clip", "clip", ""},
      {".hidden", ".hidden", ""},
      {"clip.", "clip.", ""},
      // A name that is not UTF-8 is probed all the same, but named Unknown, and its path
      // cannot go into a reply.
      {"bad\xFF.mp4", "Unknown", "MP4"},
  };
  for (const auto& c : cases) {
    // PrintToString escapes the name, so bytes that are not UTF-8 stay readable in failure output.
    SCOPED_TRACE(testing::PrintToString(c.file_name));
    const auto file = rk::test::copy_clip(ClipKind::VideoOnly, dir_ / c.file_name);
    testing::internal::CaptureStdout();
    const auto video = rk::probe_video(file);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_TRUE(video) << video.error().text;
    EXPECT_EQ(video->name, c.name);
    EXPECT_EQ(video->path, file);
    EXPECT_EQ(video->size, fs::file_size(file));
    EXPECT_EQ(video->container_format, c.container);
    EXPECT_EQ(video->codec, "h264") << "the probe ran";
    EXPECT_EQ(video->resolution, (std::pair<std::uint32_t, std::uint32_t>{160, 120}));
    EXPECT_EQ(video->audio_codec, std::nullopt);
    const auto json = rk::to_json(*video);
    // The record still carries the file's path, so to_json refuses the whole record.
    if (c.name == "Unknown") {
      ASSERT_FALSE(json);
      EXPECT_EQ(json.error().text, "path contains invalid UTF-8 characters");
    } else {
      ASSERT_TRUE(json);
      EXPECT_EQ((*json)["name"], c.name);
      EXPECT_EQ((*json)["path"], file.native());
    }
  }
}

TEST_F(RealProbe, DirectoryIsDescribedNotRefused) {
  // A directory named like a video still yields a record, with the metadata size and no video
  // codec. Whatever ffprobe prints for it is captured and discarded without being checked.
  fs::create_directory(dir_ / "folder.mp4");
  testing::internal::CaptureStdout();
  const auto video = rk::probe_video(dir_ / "folder.mp4");
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(video) << video.error().text;
  EXPECT_EQ(video->name, "folder.mp4");
  EXPECT_EQ(video->size, rk::platform::metadata(dir_ / "folder.mp4")->size);
  EXPECT_EQ(video->codec, std::nullopt);
}

// The name and container come from the link's own name ("link.webm" gives "WEBM"), while the size
// and codec come from the clip it points to.
TEST_F(RealProbe, SymbolicLinkIsFollowed) {
  const auto file = rk::test::copy_clip(ClipKind::VideoOnly, dir_ / "clip.mp4");
  fs::create_symlink(file, dir_ / "link.webm");
  const auto video = rk::probe_video(dir_ / "link.webm");
  ASSERT_TRUE(video);
  EXPECT_EQ(video->name, "link.webm");
  EXPECT_EQ(video->size, fs::file_size(file));
  EXPECT_EQ(video->container_format, "WEBM");
  EXPECT_EQ(video->codec, "h264");
}

// Six probes run on threads at once. Odd indices get clips with video and audio, even ones audio
// only, so each result must carry its own file's fields.
TEST_F(RealProbe, ManyProbesAtOnce) {
  constexpr int kFiles = 6;
  std::vector<fs::path> files;
  for (int i = 0; i < kFiles; ++i) {
    files.push_back(rk::test::copy_clip(i % 2 ? ClipKind::VideoAudio : ClipKind::AudioOnly,
                                        dir_ / ("clip" + std::to_string(i) + ".mp4")));
  }
  std::vector<std::optional<rk::VideoInfo>> results(kFiles);
  std::vector<std::thread> threads;
  for (int i = 0; i < kFiles; ++i) {
    threads.emplace_back([&, i] {
      // Each thread writes only its own slot of results, and a failed probe leaves nullopt for the
      // ASSERT below to report.
      if (auto video = rk::probe_video(files[i])) results[i] = std::move(*video);
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kFiles; ++i) {
    ASSERT_TRUE(results[i]) << i;
    EXPECT_EQ(results[i]->path, files[i]);
    EXPECT_EQ(results[i]->codec.has_value(), i % 2 == 1) << i;
    EXPECT_EQ(results[i]->audio_codec, "aac") << i;
  }
}

}  // namespace
