// SPDX-License-Identifier: MIT
// run_ffprobe and probe_video against stand-in ffprobe programs: the report rules on crafted
// documents and every failure line.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <ostream>

#include "media/probe.hpp"
#include "platform/process.hpp"
#include "support/fixtures.hpp"

namespace rk {
// Lets GoogleTest print a ProbeResult in failure messages; it is found by argument-dependent
// lookup because it sits in namespace rk. Each optional prints its value or "none", and the
// duration prints as seconds plus nanoseconds.
void PrintTo(const ProbeResult& r, std::ostream* os) {
  auto opt = [os](const char* name, const auto& v) {
    *os << name << '=';
    if (v) {
      *os << *v;
    } else {
      *os << "none";
    }
    *os << ' ';
  };
  if (r.duration) {
    *os << "duration=" << r.duration->secs << "s+" << r.duration->nanos << "ns ";
  } else {
    *os << "duration=none ";
  }
  opt("bit_rate", r.bit_rate);
  opt("width", r.width);
  opt("height", r.height);
  opt("codec", r.codec);
  opt("audio_codec", r.audio_codec);
  opt("frame_rate", r.frame_rate);
  *os << "container=" << r.container_format;
}
}  // namespace rk

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using rk::Duration;
using rk::ProbeResult;

// A stand-in ffprobe that prints a fixed report and records its arguments.
class StubProbe {
 public:
  // Builds the temporary directory, points PATH at it through stub_path, then writes script_body
  // there as a program named ffprobe.
  explicit StubProbe(std::string_view script_body)
      : path_("PATH", rk::test::stub_path(dir_.path())) {
    rk::test::write_stub_program(dir_.path(), "ffprobe", script_body);
  }
  // Returns a script body that writes each argument it receives on its own line to args, then
  // prints report as its output.
  static std::string printing(const fs::path& report, const fs::path& args) {
    return "printf '%s\\n' \"$@\" > '" + args.string() + "'\ncat '" + report.string() + "'";
  }
  const fs::path& dir() const { return dir_.path(); }

 private:
  // dir_ must stay declared before path_, because the constructor reads dir_.path() to set PATH
  // and members are built in declaration order.
  rk::test::TempDir dir_;
  rk::test::ScopedEnv path_;
};

struct ReportRun {
  std::optional<ProbeResult> result;
  std::string printed;
};

// run_ffprobe of `video` with the ffprobe that PATH finds, and what it printed.
ReportRun run_printing(const fs::path& video = "/videos/clip.mp4") {
  // stdout is captured because failures are reported as one printed line, not in the result.
  testing::internal::CaptureStdout();
  ReportRun run{rk::run_ffprobe(video), {}};
  run.printed = testing::internal::GetCapturedStdout();
  return run;
}

// The report file and the stub exist only inside this call, so the run happens while PATH still
// leads to the stub.
ReportRun probe_report(const std::string& report, const fs::path& video = "/videos/clip.mp4") {
  rk::test::TempDir files;
  rk::test::write_file(files / "report.json", report);
  StubProbe stub(StubProbe::printing(files / "report.json", files / "args"));
  return run_printing(video);
}

// The expected report of a file named clip.mp4.
struct Expect {
  // Starts with container MP4 because the default video path is clip.mp4. Each setter assigns
  // through the comma operator and returns *this, so calls chain.
  ProbeResult r;
  Expect() { r.container_format = "MP4"; }
  Expect& duration(std::uint64_t secs, std::uint32_t nanos) {
    return r.duration = Duration{secs, nanos}, *this;
  }
  Expect& bit_rate(std::uint32_t v) { return r.bit_rate = v, *this; }
  Expect& size(std::uint32_t w, std::uint32_t h) { return r.width = w, r.height = h, *this; }
  Expect& codec(std::string v) { return r.codec = std::move(v), *this; }
  Expect& audio_codec(std::string v) { return r.audio_codec = std::move(v), *this; }
  Expect& frame_rate(double v) { return r.frame_rate = v, *this; }
};

// Every report must give a result and print nothing: fields that cannot be used are dropped one by
// one and never fail the run.
TEST(ProbeReport, CraftedDocuments) {
  struct Case {
    const char* name;
    // Stream kinds must be exactly "video" or "audio", and an audio stream gives only its codec
    // name, with a later one replacing an earlier one. Keys compare exactly, the last of repeated
    // keys counts, and a document that is not an object gives an empty result.
    std::string report;
    Expect expected;
  };
  // A duration or bit rate counts only as a JSON string that the grammar accepts and that fits.
  // The format duration wins; otherwise the first stream with a usable one supplies it. Example:
  // "inf", "nan" and "1e20" are skipped, so the audio stream's "2" gives {2, 0}.
  const Case cases[] = {
      {"format duration N/A falls back to the stream",
       R"({"format":{"duration":"N/A"},"streams":[{"codec_type":"video","duration":"12.5"}]})",
       Expect().duration(12, 500'000'000)},
      {"format duration wins over the streams",
       R"({"format":{"duration":"10.0"},"streams":[{"codec_type":"video","duration":"3"}]})",
       Expect().duration(10, 0)},
      {"trailing zeros change nothing", R"({"format":{"duration":"12.500000000000"}})",
       Expect().duration(12, 500'000'000)},
      {"a JSON number duration is ignored",
       R"({"format":{"duration":10.0},"streams":[{"codec_type":"audio","duration":12}]})",
       Expect()},
      {"negative format duration falls back",
       R"({"format":{"duration":"-1"},"streams":[{"codec_type":"audio","duration":"7"}]})",
       Expect().duration(7, 0)},
      {"negative duration without streams", R"({"format":{"duration":"-1"}})", Expect()},
      {"non-finite and huge durations fall back",
       R"({"format":{"duration":"inf"},"streams":[{"codec_type":"video","duration":"nan"},
           {"codec_type":"video","duration":"1e20"},{"codec_type":"audio","duration":"2"}]})",
       Expect().duration(2, 0)},
      {"first stream with a usable duration supplies it",
       R"({"streams":[{"codec_type":"audio","duration":"4.25"},{"codec_type":"video","duration":"9"}]})",
       Expect().duration(4, 250'000'000)},
      {"bit rate with a plus", R"({"format":{"bit_rate":"+128000"}})", Expect().bit_rate(128000u)},
      {"bit rate", R"({"format":{"bit_rate":"128000"}})", Expect().bit_rate(128000u)},
      {"bit rate over 32 bits", R"({"format":{"bit_rate":"5000000000"}})", Expect()},
      {"bit rate with a space", R"({"format":{"bit_rate":" 128000"}})", Expect()},
      {"bit rate N/A", R"({"format":{"bit_rate":"N/A"}})", Expect()},
      {"bit rate as a number", R"({"format":{"bit_rate":128000}})", Expect()},
      {"frame rate 30000/1001",
       R"({"streams":[{"codec_type":"video","r_frame_rate":"30000/1001"}]})",
       Expect().frame_rate(30000.0 / 1001.0)},
      {"unusable frame rates keep the earlier one",
       R"({"streams":[{"codec_type":"video","r_frame_rate":"25/1"},
           {"codec_type":"video","r_frame_rate":"0/0"},{"codec_type":"video","r_frame_rate":"25/0"},
           {"codec_type":"video","r_frame_rate":"25/-0"},{"codec_type":"video","r_frame_rate":"25"},
           {"codec_type":"video","r_frame_rate":"1/2/3"},{"codec_type":"video","r_frame_rate":"a/1"},
           {"codec_type":"video","r_frame_rate":" 24/1"},{"codec_type":"video","r_frame_rate":30},
           {"codec_type":"video","avg_frame_rate":"24/1"}]})",
       Expect().frame_rate(25.0)},
      {"frame rate of decimal floats",
       R"({"streams":[{"codec_type":"video","r_frame_rate":"2.5e1/.5"}]})",
       Expect().frame_rate(50.0)},
      {"width without height keeps the earlier pair",
       R"({"streams":[{"codec_type":"video","width":640,"height":480},
           {"codec_type":"video","width":1920}]})",
       Expect().size(640u, 480u)},
      {"width without height and no earlier pair",
       R"({"streams":[{"codec_type":"video","width":1920}]})", Expect()},
      {"zero size", R"({"streams":[{"codec_type":"video","width":0,"height":0}]})",
       Expect().size(0u, 0u)},
      {"unusable widths",
       R"({"streams":[{"codec_type":"video","width":-1,"height":1080},
           {"codec_type":"video","width":1920.0,"height":1080},
           {"codec_type":"video","width":1.92e3,"height":1080},
           {"codec_type":"video","width":"1920","height":1080},
           {"codec_type":"video","width":18446744073709551616,"height":1080}]})",
       Expect()},
      {"width above 32 bits keeps the low bits",
       R"({"streams":[{"codec_type":"video","width":4294969216,"height":18446744073709551615}]})",
       Expect().size(1920u, 4294967295u)},
      {"second video stream replaces what it has",
       R"({"streams":[{"codec_type":"video","codec_name":"h264","width":640,"height":480,
           "r_frame_rate":"25/1"},{"codec_type":"video","codec_name":"mjpeg","width":300,"height":200},
           {"codec_type":"video","r_frame_rate":"24/1"}]})",
       Expect().size(300u, 200u).codec("mjpeg").frame_rate(24.0)},
      {"only exact lower-case stream kinds count",
       R"({"streams":[{"codec_type":"Video","codec_name":"h264","width":1,"height":1,"duration":"5"},
           {"codec_type":"subtitle","codec_name":"mov_text","duration":"6"},
           {"codec_name":"h265","duration":"7"},{"codec_type":"AUDIO","codec_name":"aac"}]})",
       Expect()},
      {"audio stream gives the audio codec only",
       R"({"streams":[{"codec_type":"audio","codec_name":"aac","width":1,"height":1,
           "r_frame_rate":"1/1"},{"codec_type":"audio","codec_name":"opus"}]})",
       Expect().audio_codec("opus")},
      {"a codec name that is not a string is ignored",
       R"({"streams":[{"codec_type":"video","codec_name":"h264"},{"codec_type":"video","codec_name":7},
           {"codec_type":"audio","codec_name":null}]})",
       Expect().codec("h264")},
      {"keys are compared exactly",
       R"({"Format":{"duration":"1"},"format":{"Duration":"2","bit_rate ":"3"},"STREAMS":[]})",
       Expect()},
      {"streams that are not an array", R"({"streams":{"codec_type":"video","codec_name":"h264"}})",
       Expect()},
      {"format that is not an object", R"({"format":["duration","1"]})", Expect()},
      {"empty array document", "[]", Expect()},
      {"null document", "null", Expect()},
      {"white space around the document", " \t\r\n{\"format\":{\"bit_rate\":\"1\"}} \n",
       Expect().bit_rate(1u)},
      {"of repeated keys the last counts", R"({"format":{"bit_rate":"1","bit_rate":"2"}})",
       Expect().bit_rate(2u)},
      {"the reported container name is not used",
       R"({"format":{"format_name":"mov,mp4,m4a,3gp,3g2,mj2","format_long_name":"QuickTime"}})",
       Expect()},
  };
  // For video streams, the codec, frame rate and size overwrite earlier values one field at a
  // time, and an unusable value leaves the earlier one in place. A frame rate is num/den, with
  // both parts decimal floats and a nonzero denominator, so "2.5e1/.5" is 25 / 0.5 = 50. Width and
  // height must both be integers; above 32 bits only the low bits remain, so 4294969216 minus 2^32
  // gives 1920.
  for (const auto& c : cases) {
    const auto run = probe_report(c.report);
    ASSERT_TRUE(run.result) << c.name << "\nprinted: " << run.printed;
    // The whole ProbeResult is compared, and PrintTo above shows both sides on a mismatch.
    EXPECT_EQ(*run.result, c.expected.r) << c.name;
    EXPECT_EQ(run.printed, "") << c.name;
  }
}

// The report is "{}", so only the path decides the container: its extension upper-cased, or empty
// when there is none or only a trailing dot. Upper-casing follows full Unicode rules, so one
// letter can become two, and a byte that is not UTF-8 is replaced rather than refused.
TEST(ProbeReport, ContainerFormatIsTheUpperCasedExtension) {
  struct Case {
    fs::path video;
    std::string container;
  };
  const Case cases[] = {
      {"/v/clip.MkV", "MKV"},
      {"/v/clip.mp4", "MP4"},
      {"/v/clip", ""},
      {"/v/.hidden", ""},
      {"/v/clip.", ""},
      {"/v/clip.stra\xC3\x9F"
       "e",
       "STRASSE"},
      {"/v/clip.\xFF", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    const auto run = probe_report("{}", c.video);
    ASSERT_TRUE(run.result) << c.video;
    EXPECT_EQ(run.result->container_format, c.container) << c.video;
  }
}

// The script records its arguments: quiet logging, JSON output of format and streams, the file
// protocol only, then the path after "file:" as one argument, with its space and its non-UTF-8
// byte unchanged.
TEST(ProbeRun, PassesTheFixedArgumentsAndTheAbsolutePathAsItsBytes) {
  rk::test::TempDir files;
  rk::test::write_file(files / "report.json", "{}");
  StubProbe stub(StubProbe::printing(files / "report.json", files / "args"));
  ASSERT_TRUE(rk::run_ffprobe("/videos/a b\xFF.mp4"));
  EXPECT_EQ(rk::test::read_file(files / "args"),
            "-v\nquiet\n-print_format\njson\n-show_format\n-show_streams\n"
            "-protocol_whitelist\nfile\nfile:/videos/a b\xFF.mp4\n");
  // A relative path is the file of that name below the current directory, never an option.
  const rk::test::ScopedCwd cwd(files.path());
  ASSERT_TRUE(rk::run_ffprobe("-report"));
  EXPECT_EQ(rk::test::read_file(files / "args"),
            "-v\nquiet\n-print_format\njson\n-show_format\n-show_streams\n"
            "-protocol_whitelist\nfile\nfile:" +
                files.path().string() + "/-report\n");
}

// Each failure gives no result and prints exactly one line. The prefix tells the stage: one for a
// program that cannot start, one for a bad exit, one for output that is not UTF-8 and one for
// output the JSON reader refuses.
TEST(ProbeRun, EachFailurePrintsItsOneLine) {
  struct Case {
    const char* name;
    std::optional<std::string> program;  // the whole ffprobe file; nullopt: none installed
    std::string line;                    // the whole line, or its prefix when !exact
    bool exact;
  };
  const std::string sh = "#!/bin/sh\n";
  // An exit of 1 fails even though valid JSON was printed. Standard error text is kept, with bad
  // bytes replaced and its own newline left in, hence two newlines at the end. For the JSON reader
  // only the prefix is fixed, since the reason comes from the reader.
  const Case cases[] = {
      {"not installed", std::nullopt, "执行 ffprobe 命令失败: program not found\n", true},
      {"cannot start", "#!/no/such/shell\n",
       "执行 ffprobe 命令失败: No such file or directory (os error 2)\n", true},
      {"exit 1, nothing on standard error", sh + "echo '{}'; exit 1", "ffprobe 命令执行失败: \n",
       true},
      {"exit 2, an invalid byte on standard error", sh + "printf 'bad \\377 file\\n' >&2; exit 2",
       "ffprobe 命令执行失败: bad \xEF\xBF\xBD file\n\n", true},
      {"killed by a signal", sh + "kill -9 $$", "ffprobe 命令执行失败: terminated by signal 9\n",
       true},
      {"output not UTF-8", sh + "printf '{\"a\":\"\\377\"}'",
       "解析 ffprobe 输出失败: invalid UTF-8 sequence of 1 byte at offset 6\n", true},
      {"output not JSON", sh + "echo 'Input #0, not json'", "解析 JSON 失败: ", false},
      {"empty output", sh + ":", "解析 JSON 失败: ", false},
      {"trailing text", sh + "echo '{} {}'", "解析 JSON 失败: ", false},
      {"byte order mark", sh + "printf '\\357\\273\\277{}'", "解析 JSON 失败: ", false},
  };
  for (const auto& c : cases) {
    rk::test::TempDir dir;
    // When no ffprobe is written, this directory leaves nothing on PATH to find.
    rk::test::ScopedEnv path("PATH", dir.path().string());  // the scripts use built-ins only
    if (c.program) {
      rk::test::write_file(dir / "ffprobe", *c.program);
      // owner_all includes execute permission, so the script is started rather than refused.
      fs::permissions(dir / "ffprobe", fs::perms::owner_all);
    }
    const auto [result, printed] = run_printing();
    EXPECT_FALSE(result) << c.name;
    if (c.exact) {
      EXPECT_EQ(printed, c.line) << c.name;
    } else {
      EXPECT_TRUE(printed.starts_with(c.line)) << c.name << ": " << printed;
      EXPECT_GT(printed.size(), c.line.size() + 1) << c.name << ": the reader's reason is missing";
      // The only newline is the last character.
      EXPECT_EQ(printed.find('\n'), printed.size() - 1) << c.name << ": one line";
    }
  }
}

// The script sleeps for 600 s, so with the bound at 300 ms the run must fail with a line that
// names that bound.
TEST(ProbeRun, AHungProbeIsStoppedAtTheTimeBound) {
  // A probe that would not end by itself: only the bound can end the run.
  StubProbe stub("exec sleep 600");
  rk::test::ScopedRunTimeout bound(300ms);
  const auto [result, printed] = run_printing("/videos/stuck.mp4");
  EXPECT_FALSE(result);
  EXPECT_EQ(printed, "ffprobe 命令执行失败: timed out after 300 ms\n");
}

// The script prints its report and ends, but its background sleep keeps the same standard output
// open for 60 s. The run must still succeed within the 10 s bound, and the sleep must be gone
// afterwards.
TEST(ProbeRun, AProbeThatLeavesABackgroundChildGivesItsReportAndLeavesNothingRunning) {
  rk::test::TempDir files;
  const fs::path pid_file = files / "background.pid";
  StubProbe stub(R"(echo '{"format":{"bit_rate":"64000"}}'; sleep 60 & echo $! > ')" +
                 pid_file.string() + "'");
  rk::test::ScopedRunTimeout bound(10s);  // far below the background child's life
  const auto [result, printed] = run_printing();
  // The script writes the background pid, taken from $!, before it exits.
  const pid_t background = rk::test::read_pid_file(pid_file);
  ASSERT_GT(background, 0);
  // Nothing the probe started is left running.
  const bool ended = rk::test::wait_for_exit(background);
  EXPECT_TRUE(ended);
  // Once gone its pid may be anyone's: it is signalled only while it is still there.
  if (!ended) ::kill(background, SIGKILL);
  EXPECT_EQ(printed, "");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->bit_rate, 64000u);
}

// Under ChildrenReapedBySystem the wait for the script fails with ECHILD, so the run fails with
// that OS error even though the report was printed.
TEST(ProbeRun, AProbeWhoseEndIsLostIsAFailedRun) {
  // Its report is fine, but without its exit status it cannot count as a success.
  StubProbe stub(R"(echo '{"format":{"bit_rate":"1"}}')");
  rk::test::ChildrenReapedBySystem reaped;
  const auto [result, printed] = run_printing();
  EXPECT_FALSE(result);
  EXPECT_EQ(printed,
            "ffprobe 命令执行失败: cannot wait for the child: No child processes (os error 10)\n");
}

// With no ffprobe on PATH, probe_video still succeeds from the file system: the path, the name,
// the 10-byte size and the time are filled. The container stays empty even though the name ends in
// .mkv, so it comes only with a successful probe result.
TEST(ProbeVideo, FailedProbeKeepsMetadataAndEmptiesProbeFields) {
  rk::test::TempDir dir;
  const auto file = dir / "clip.mkv";
  rk::test::write_file(file, "0123456789");
  rk::test::ScopedEnv path("PATH", dir.path().string());  // no ffprobe anywhere
  testing::internal::CaptureStdout();
  const auto video = rk::probe_video(file);
  const std::string printed = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(video) << video.error().text;
  EXPECT_EQ(printed, "执行 ffprobe 命令失败: program not found\n");
  EXPECT_EQ(video->path, file);
  EXPECT_EQ(video->name, "clip.mkv");
  EXPECT_EQ(video->size, 10u);
  EXPECT_TRUE(video->modified_time);
  EXPECT_EQ(video->container_format, "");
  EXPECT_EQ(video->duration, std::nullopt);
  EXPECT_EQ(video->resolution, std::nullopt);
  EXPECT_EQ(video->codec, std::nullopt);
  EXPECT_EQ(video->audio_codec, std::nullopt);
  EXPECT_EQ(video->frame_rate, std::nullopt);
  EXPECT_EQ(video->bit_rate, std::nullopt);
}

// A socket bound at `path`, there for the life of the object.
class BoundSocket {
 public:
  // The address is zeroed first, so the copied path ends in a NUL. bind is tried only with a valid
  // descriptor and a path shorter than sun_path; otherwise bound_ stays false.
  explicit BoundSocket(const fs::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (fd_ >= 0 && text.size() < sizeof(address.sun_path)) {
      text.copy(address.sun_path, text.size());
      bound_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    }
  }
  ~BoundSocket() {
    // Only a valid descriptor is closed, and the socket file itself stays in the directory.
    if (fd_ >= 0) ::close(fd_);
  }
  // Copies are deleted because two objects would close the same descriptor.
  BoundSocket(const BoundSocket&) = delete;
  BoundSocket& operator=(const BoundSocket&) = delete;
  bool bound() const { return bound_; }

 private:
  int fd_;
  bool bound_ = false;
};

// A named pipe, a link to a character device and a socket each get a record from their metadata,
// plus a printed line naming their kind. The args file never appears because ffprobe is not
// started for them.
TEST(ProbeVideo, AFileThatIsNeitherRegularNorADirectoryIsDescribedWithoutAProbe) {
  rk::test::TempDir files;
  rk::test::write_file(files / "report.json", R"({"format":{"bit_rate":"1"}})");
  StubProbe stub(StubProbe::printing(files / "report.json", files / "args"));
  rk::test::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "pipe.mp4").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", dir / "zero.mp4");  // links are followed to what they name
  const BoundSocket socket(dir / "socket.mp4");
  ASSERT_TRUE(socket.bound());
  const std::pair<fs::path, std::string> cases[] = {
      {dir / "pipe.mp4", "named pipe"},
      {dir / "zero.mp4", "character device"},
      {dir / "socket.mp4", "socket"},
  };
  for (const auto& [video, kind] : cases) {
    testing::internal::CaptureStdout();
    const auto probed = rk::probe_video(video);
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(probed) << video << ": " << probed.error().text;
    EXPECT_EQ(printed, "执行 ffprobe 命令失败: not a regular file (" + kind + ")\n");
    EXPECT_EQ(probed->path, video);
    EXPECT_EQ(probed->name, video.filename().string());
    EXPECT_TRUE(probed->modified_time) << video;
    EXPECT_EQ(probed->container_format, "") << video;
    EXPECT_FALSE(probed->bit_rate || probed->duration || probed->codec || probed->audio_codec ||
                 probed->resolution || probed->frame_rate)
        << video;
    EXPECT_FALSE(fs::exists(files / "args")) << video << ": the probe ran";
  }
  // A directory is probed as before: its metadata can be read, and ffprobe says what it can.
  fs::create_directory(dir / "folder.mp4");
  const auto probed_folder = rk::probe_video(dir / "folder.mp4");
  ASSERT_TRUE(probed_folder);
  EXPECT_EQ(probed_folder->bit_rate, 1u);
  EXPECT_TRUE(fs::exists(files / "args"));
}

// Worked: "61.04" becomes {61, 40000000}, the nearest nanosecond of the double that is read. Width
// and height together give the resolution pair, and ".MOV" is already upper case.
TEST(ProbeVideo, ReportFieldsAreTakenOverAndResolutionNeedsBoth) {
  rk::test::TempDir files;
  rk::test::write_file(files / "clip.MOV", "x");
  rk::test::write_file(files / "report.json",
                       R"({"format":{"duration":"61.04","bit_rate":"900"},"streams":[
                          {"codec_type":"video","codec_name":"hevc","width":1280,"height":720,
                           "r_frame_rate":"24000/1001"},{"codec_type":"audio","codec_name":"ac3"}]})");
  StubProbe stub(StubProbe::printing(files / "report.json", files / "args"));
  const auto video = rk::probe_video(files / "clip.MOV");
  ASSERT_TRUE(video);
  EXPECT_EQ(video->container_format, "MOV");
  EXPECT_EQ(video->duration, (Duration{61, 40'000'000}));
  EXPECT_EQ(video->bit_rate, 900u);
  EXPECT_EQ(video->resolution, (std::pair<std::uint32_t, std::uint32_t>{1280, 720}));
  EXPECT_EQ(video->codec, "hevc");
  EXPECT_EQ(video->audio_codec, "ac3");
  EXPECT_EQ(video->frame_rate, 24000.0 / 1001.0);
}

TEST(ProbeVideo, UnreadableMetadataFailsWithoutRunningTheProbe) {
  // Returns early when without_dac_override() is false, because the locked case needs the
  // directory's permissions to be enforced.
  if (!rk::test::without_dac_override()) return;
  rk::test::TempDir files;
  rk::test::write_file(files / "report.json", "{}");
  StubProbe stub(StubProbe::printing(files / "report.json", files / "args"));
  rk::test::write_file(files / "locked" / "clip.mp4", "x");
  // With no permissions on locked, its entry cannot be reached, so metadata fails with EACCES,
  // just as missing.mp4 fails with ENOENT. Each failure is returned as the OS error text, and the
  // script never runs.
  fs::permissions(files / "locked", fs::perms::none);
  const std::pair<fs::path, std::string> cases[] = {
      {files / "missing.mp4", "No such file or directory (os error 2)"},
      {files / "locked" / "clip.mp4", "Permission denied (os error 13)"},
  };
  for (const auto& [video, text] : cases) {
    const auto probed = rk::probe_video(video);
    ASSERT_FALSE(probed) << video;
    EXPECT_EQ(probed.error().text, text) << video;
    EXPECT_FALSE(fs::exists(files / "args")) << video << ": the probe ran";
  }
}

}  // namespace
