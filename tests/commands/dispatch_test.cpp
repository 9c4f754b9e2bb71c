// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <thread>

#include "command_harness.hpp"
#include "commands/args.hpp"
#include "support/fixtures.hpp"

namespace rk {
namespace {

using test::call;
using test::PendingCall;

// Exact rejection for an absent required key; missing("rootId", "scan_directory") yields "invalid
// args `rootId` for command `scan_directory`: command scan_directory missing required key rootId".
std::string missing(std::string_view key, std::string_view command) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: command " + std::string(command) + " missing required key " + std::string(key);
}

// `cause` is the value's description followed by what was expected, for example "integer `5`,
// expected a string", in the form describe_json_value produces below.
std::string wrong(std::string_view key, std::string_view command, std::string_view cause) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: invalid type: " + std::string(cause);
}

// Rejection for a byte payload where a JSON value was wanted; it has the same prefix as the other
// two and names the key twice.
std::string bytes_body(std::string_view key, std::string_view command) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: command " + std::string(command) + " expected a value for key " + std::string(key) +
         " but the IPC call used a bytes payload";
}

// One row: the command, its argument text (parsed with Json::parse), and the exact reply body
// expected.
struct ArgCase {
  const char* command;
  const char* args;  // JSON text
  std::string rejection;
};

// The cases show that lookup is exact and case-sensitive ("RootId" counts as missing), that a null
// or array argument reads as a missing key, and that with "/no/such/dir" the wrong-typed name is
// still what is reported, so every argument is taken before the handler looks at the path.
TEST(CommandArguments, RejectsBeforeTheHandlerRuns) {
  const ArgCase cases[] = {
      {"scan_directory", "{}", missing("rootId", "scan_directory")},
      {"scan_directory", R"({"rootId":5})",
       wrong("rootId", "scan_directory", "integer `5`, expected a string")},
      {"scan_directory", R"({"RootId":"x"})", missing("rootId", "scan_directory")},
      {"scan_directory", "null", missing("rootId", "scan_directory")},
      {"scan_directory", R"(["x"])", missing("rootId", "scan_directory")},
      {"to_relative_path", "{}", missing("rootId", "to_relative_path")},
      {"to_relative_path", R"({"rootId":"r"})", missing("absolutePath", "to_relative_path")},
      {"add_root_folder_deterministic", R"({"path":"/no/such/dir","name":5})",
       wrong("name", "add_root_folder_deterministic", "integer `5`, expected a string")},
      {"add_root_folder", R"({"path":"/no/such/dir","name":{}})",
       wrong("name", "add_root_folder", "map, expected a string")},
      {"execute_command", R"({"command":"true","args":"a"})",
       wrong("args", "execute_command", "string \"a\", expected a sequence")},
      {"execute_command", R"({"command":"true","args":["a",1]})",
       wrong("args", "execute_command", "integer `1`, expected a string")},
      {"execute_command", R"({"command":"true"})", missing("args", "execute_command")},
      {"execute_command", R"({"args":[]})", missing("command", "execute_command")},
      {"get_video_info", R"({"videoPath":null})",
       wrong("videoPath", "get_video_info", "null, expected a string")},
      {"check_file_exists", R"({"path":true})",
       wrong("path", "check_file_exists", "boolean `true`, expected a string")},
      {"check_file_exists", R"({"path":1.5})",
       wrong("path", "check_file_exists", "floating point `1.5`, expected a string")},
      {"check_file_exists", R"({"path":2.0})",
       wrong("path", "check_file_exists", "floating point `2.0`, expected a string")},
      {"read_image_as_base64", R"({"imagePath":["a"]})",
       wrong("imagePath", "read_image_as_base64", "sequence, expected a string")},
      {"get_cover_info", R"({"coverPath":-2})",
       wrong("coverPath", "get_cover_info", "integer `-2`, expected a string")},
      {"open_video", "{}", missing("path", "open_video")},
  };
  auto state = create_app_state();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    // Handlers print log lines when they run, so any captured output means a handler ran despite
    // the bad argument.
    testing::internal::CaptureStdout();
    const auto reply = call(*state, c.command, Json::parse(c.args));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(reply.handled);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.body, c.rejection);
    EXPECT_EQ(printed, "") << "the handler ran";
  }
  // Nothing was registered by the add commands whose later argument was bad.
  EXPECT_EQ(state->folder_manager.lock()->roots.size(), 0u);
}

// take_arg rejects a byte body the same way for optional text, text lists and plain text.
TEST(CommandArguments, BytesPayloadIsRejectedForEveryKind) {
  const Bytes body = {'{', '}'};
  EXPECT_EQ(take_arg(body, "add_root_folder", OptionalTextArg{"name"}).error(),
            bytes_body("name", "add_root_folder"));
  EXPECT_EQ(take_arg(body, "execute_command", TextListArg{"args"}).error(),
            bytes_body("args", "execute_command"));
  EXPECT_EQ(take_arg(body, "open_video", TextArg{"path"}).error(),
            bytes_body("path", "open_video"));

  auto state = create_app_state();
  // Through dispatch the first argument read, rootId, is what gets reported.
  const auto reply = call(*state, "scan_directory", body);
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.body, bytes_body("rootId", "scan_directory"));
  // A command without arguments reads none, so a byte body does not matter to it.
  EXPECT_EQ(call(*state, "get_root_folders", body).body, "[]");
}

// An absent key and an explicit null both give an empty optional, while empty strings are kept as
// empty values and are not turned into absence.
TEST(CommandArguments, OptionalTextAbsentOrNullMeansNoName) {
  for (const char* args : {R"({"path":"/"})", R"({"path":"/","name":null})"}) {
    auto taken =
        take_args(Json::parse(args), "add_root_folder", TextArg{"path"}, OptionalTextArg{"name"});
    ASSERT_TRUE(taken);
    EXPECT_EQ(std::get<0>(*taken), "/");
    EXPECT_FALSE(std::get<1>(*taken).has_value());
  }
  auto taken = take_args(Json::parse(R"({"path":"","name":""})"), "add_root_folder",
                         TextArg{"path"}, OptionalTextArg{"name"});
  ASSERT_TRUE(taken);
  EXPECT_EQ(std::get<0>(*taken), "");  // taken unchanged, also when empty
  EXPECT_EQ(std::get<1>(*taken), std::optional<std::string>(""));
}

// Unknown keys, a "state" key and a differently cased "rootid" are all skipped; an unknown root's
// tree is the JSON null, not a rejection.
TEST(CommandArguments, ExtraKeysAndStateAreIgnored) {
  auto state = create_app_state();
  EXPECT_EQ(call(*state, "get_root_folders", Json::parse(R"({"state":{"x":1},"extra":true})")).body,
            "[]");
  const auto reply =
      call(*state, "get_directory_tree", Json::parse(R"({"rootId":"r","state":null,"rootid":5})"));
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.body, "null");
}

// Names must match exactly: case, surrounding spaces, prefixes, the empty name and plugin-style
// names all return false, without printing anything or calling the reply callback.
TEST(CommandDispatch, NamesOutsideTheTableAreNotHandled) {
  auto state = create_app_state();
  for (const char* name : {"Scan_Directory", "SCAN_DIRECTORY", "scan_directory ", " scan_directory",
                           "scan", "", "plugin:dialog|open", "get_root_folder"}) {
    SCOPED_TRACE(name);
    bool replied = false;
    testing::internal::CaptureStdout();
    const bool handled =
        dispatch_command(*state, name, Json::object(), [&](CommandReply) { replied = true; });
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(handled);
    EXPECT_FALSE(replied);
  }
}

// get_root_folders replies inside dispatch_command on the calling thread, so the count is already
// 1 when the call returns.
TEST(CommandDispatch, SynchronousCommandsReplyOnceBeforeReturning) {
  auto state = create_app_state();
  int replies = 0;
  std::thread::id replier;
  const bool handled =
      dispatch_command(*state, "get_root_folders", Json::object(), [&](CommandReply reply) {
        ++replies;
        replier = std::this_thread::get_id();
        EXPECT_TRUE(reply.ok);
      });
  EXPECT_TRUE(handled);
  EXPECT_EQ(replies, 1);
  EXPECT_EQ(replier, std::this_thread::get_id());
}

// These two commands run on a worker, and their arguments are taken there too, so even a
// missing-key rejection comes from another thread. The callback writes `answer` before it sets the
// promise, so `answer` is read only after the future is ready.
TEST(CommandDispatch, TasksTakeTheirOwnArgumentsOnAWorker) {
  auto state = create_app_state();
  for (const char* name : {"rescan_directory", "open_folder"}) {
    SCOPED_TRACE(name);
    std::promise<std::thread::id> replier;
    auto done = replier.get_future();
    CommandReply answer;
    const bool handled = dispatch_command(*state, name, Json::object(), [&](CommandReply reply) {
      answer = std::move(reply);
      replier.set_value(std::this_thread::get_id());
    });
    EXPECT_TRUE(handled);
    ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_NE(done.get(), std::this_thread::get_id());
    EXPECT_FALSE(answer.ok);
    // Each command reports its own first required key: open_folder needs "path" and
    // rescan_directory needs "rootId".
    const std::string key = std::string(name) == "open_folder" ? "path" : "rootId";
    EXPECT_EQ(answer.body, missing(key, name));
  }
}

TEST(CommandDispatch, UnwritableValueRejectsWithJsonError) {
  auto state = create_app_state();
  // The root is added through the manager directly, bypassing the command's path checks; its bytes
  // are not valid UTF-8, so writing the reply fails and the body is the JSON error text instead of
  // a list.
  state->folder_manager.lock()->add_root(std::filesystem::path("/tmp/\xff\xfe"), "odd");
  const auto reply = call(*state, "get_root_folders");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.body, "JSON error: path contains invalid UTF-8 characters");
}

// Descriptions name the kind and, for scalars, the value: the largest unsigned 64-bit value still
// counts as an integer, "1e300" prints as `1e+300`, strings are quoted with their escapes, and
// arrays and objects are named without their contents.
TEST(CommandArguments, WrongTypeDescriptions) {
  const std::pair<const char*, const char*> cases[] = {
      {"null", "null"},
      {"false", "boolean `false`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"-7", "integer `-7`"},
      {"0.1", "floating point `0.1`"},
      {"1e300", "floating point `1e+300`"},
      {R"("a\"b")", "string \"a\\\"b\""},
      {"[]", "sequence"},
      {"{}", "map"},
  };
  for (const auto& [json, description] : cases) {
    EXPECT_EQ(describe_json_value(Json::parse(json)), description) << json;
  }
}

}  // namespace
}  // namespace rk
