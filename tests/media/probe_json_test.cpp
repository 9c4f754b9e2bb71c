// SPDX-License-Identifier: MIT
// The JSON form of VideoInfo and of its times, and the writing of frame rates.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "core/json_text.hpp"
#include "media/video_info.hpp"

namespace {

using rk::Json;
using rk::json_text;
using rk::Timestamp;
using rk::VideoInfo;

// Sets twelve fields with values near their edges: a size beyond 32 bits, a bit rate at the uint32
// maximum, a nanosecond count of 999999999 and a path with non-ASCII bytes.
VideoInfo full_record() {
  VideoInfo v;
  v.path = "/videos/\xE4\xB8\xAD/clip.mp4";
  v.name = "clip.mp4";
  v.size = 5'000'000'000;
  v.duration = rk::Duration{61, 40'000'000};
  v.resolution = std::pair<std::uint32_t, std::uint32_t>{1920, 1080};
  v.codec = "h264";
  v.audio_codec = "aac";
  v.created_time = Timestamp{1'700'000'000, 100};
  v.modified_time = Timestamp{1'700'000'001, 999'999'999};
  v.container_format = "MP4";
  v.frame_rate = 30000.0 / 1001.0;
  v.bit_rate = 4'294'967'295u;
  return v;
}

TEST(VideoInfoJson, TwelveKeysInOrder) {
  const auto json = rk::to_json(full_record());
  ASSERT_TRUE(json) << json.error().text;
  // Keys follow a fixed order. Durations become secs and nanos objects, times become
  // secs_since_epoch and nanos_since_epoch objects, and the resolution becomes a two-element
  // array. The rate 30000/1001 is written as the shortest text that reads back to the same double.
  EXPECT_EQ(
      json_text(*json),
      R"({"path":"/videos/中/clip.mp4","name":"clip.mp4","size":5000000000,)"
      R"("duration":{"secs":61,"nanos":40000000},"resolution":[1920,1080],"codec":"h264",)"
      R"("audio_codec":"aac","created_time":{"secs_since_epoch":1700000000,"nanos_since_epoch":100},)"
      R"("modified_time":{"secs_since_epoch":1700000001,"nanos_since_epoch":999999999},)"
      R"("container_format":"MP4","frame_rate":29.97002997002997,"bit_rate":4294967295})");
}

TEST(VideoInfoJson, AbsentFieldsAreNull) {
  VideoInfo v;
  v.path = "/videos/clip";
  v.name = "clip";
  const auto json = rk::to_json(v);
  ASSERT_TRUE(json);
  // Empty optionals are written as null, while size and container_format, which have no empty
  // state here, give 0 and the empty string.
  EXPECT_EQ(json_text(*json),
            R"({"path":"/videos/clip","name":"clip","size":0,"duration":null,"resolution":null,)"
            R"("codec":null,"audio_codec":null,"created_time":null,"modified_time":null,)"
            R"("container_format":"","frame_rate":null,"bit_rate":null})");
}

TEST(VideoInfoJson, FrameRatesAndTimesThatJsonCannotHold) {
  struct Case {
    std::optional<double> rate;
    const char* text;
  };
  // Whole rates keep their point ("25.0"), and infinities and NaN, which JSON numbers cannot
  // express, become null.
  const Case cases[] = {
      {25.0, "25.0"},
      {0.0, "0.0"},
      {24000.0 / 1001.0, "23.976023976023978"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
  };
  for (const auto& c : cases) {
    VideoInfo v = full_record();
    v.frame_rate = c.rate;
    EXPECT_EQ(json_text((*rk::to_json(v))["frame_rate"]), c.text);
  }
  // A time before 1970 is written as null rather than failing the whole reply.
  VideoInfo old = full_record();
  // {-1, 500000000} lies half a second before the epoch, while {0, 0} is the epoch itself and must
  // still be written out.
  old.modified_time = Timestamp{-1, 500'000'000};
  old.created_time = Timestamp{0, 0};
  const auto json = rk::to_json(old);
  ASSERT_TRUE(json);
  EXPECT_EQ((*json)["modified_time"], nullptr);
  EXPECT_EQ(json_text((*json)["created_time"]), R"({"secs_since_epoch":0,"nanos_since_epoch":0})");
}

// Unlike an early time, a path that is not UTF-8 makes to_json fail as a whole, with a fixed
// message.
TEST(VideoInfoJson, PathThatIsNotUtf8FailsTheRecord) {
  VideoInfo v = full_record();
  v.path = "/videos/bad\xFF.mp4";
  v.name = "Unknown";
  const auto json = rk::to_json(v);
  ASSERT_FALSE(json);
  EXPECT_EQ(json.error().text, "path contains invalid UTF-8 characters");
  EXPECT_EQ(rk::path_to_json("/ok").value(), "/ok");
}

TEST(JsonText, FloatsAreShortestAndWholeNumbersKeepThePoint) {
  // Ratios of frame counts, and random bit patterns: each written in as few digits as read back.
  std::mt19937_64 random(7);
  for (int i = 0; i < 20000; ++i) {
    // Even iterations use frame-count ratios of up to 240000 over 1 to 5000. Odd iterations
    // overwrite the value with a random 64-bit pattern and skip infinities and NaN.
    double value =
        static_cast<double>(random() % 240000) / static_cast<double>(random() % 5000 + 1);
    if (i % 2) {
      const std::uint64_t bits = random();
      std::memcpy(&value, &bits, sizeof value);
      if (!std::isfinite(value)) continue;
    }
    const std::string text = json_text(Json(value));
    char shortest[64];
    const auto end = std::to_chars(shortest, shortest + sizeof shortest, value).ptr;
    std::string expected(shortest, end);
    // std::to_chars gives the shortest text that reads back exactly. json_text must match it,
    // adding ".0" only when the text has neither a point nor an exponent.
    if (expected.find_first_of(".e") == std::string::npos) expected += ".0";
    ASSERT_EQ(text, expected);
    ASSERT_EQ(Json::parse(text).get<double>(), value) << text;
  }
  // The reader's own writer gives one digit more here.
  EXPECT_EQ(json_text(Json(17.40214352283318)), "17.40214352283318");
  // Reading and writing a nested document keeps the key order, integers without a point, escapes
  // and empty containers.
  EXPECT_EQ(json_text(Json::parse(R"({"a":[1,-2,true,null,"x\"y",1.5,{}],"b":{"c":[]}})")),
            R"({"a":[1,-2,true,null,"x\"y",1.5,{}],"b":{"c":[]}})");
}

// clone_video_list must return an equal list in the same order whose elements are separate
// objects, so a change to the copy leaves the source alone.
TEST(CloneVideoList, DeepCopyInOrder) {
  std::vector<VideoInfo> list{full_record(), full_record()};
  list[1].name = "second";
  auto copy = rk::clone_video_list(list);
  ASSERT_EQ(copy, list);
  copy[0].codec = "changed";
  EXPECT_EQ(list[0].codec, "h264");
  EXPECT_EQ(copy[1].name, "second");
  EXPECT_TRUE(rk::clone_video_list({}).empty());
}

}  // namespace
