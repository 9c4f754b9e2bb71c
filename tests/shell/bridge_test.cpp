// SPDX-License-Identifier: MIT
#include "shell/bridge.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "commands/app_state.hpp"
#include "support/fixtures.hpp"

namespace rk::shell {
namespace {

// Each test gets a fresh context and application state. plugin_calls records every key and
// argument set that reaches the shell handler.
struct BridgeFixture : ::testing::Test {
  const AppContext context = build_context();
  std::unique_ptr<AppState> state = create_app_state();
  std::vector<std::string> plugin_calls;

  // Blocks until the bridge answers through the promise. The default caller is the local window
  // labelled reelkeeper; the 30 s bound turns a lost reply into a failure.
  CommandReply call(CommandBridge& bridge, const std::string& name, CommandArgs args,
                    Caller caller = {Origin::Local, "reelkeeper"}) {
    std::promise<CommandReply> promise;
    auto answered = promise.get_future();
    bridge.submit(name, std::move(args), caller,
                  [&promise](CommandReply reply) { promise.set_value(std::move(reply)); });
    EXPECT_EQ(answered.wait_for(std::chrono::seconds(30)), std::future_status::ready) << name;
    return answered.get();
  }

  PluginHandler plugins() {
    // Every key the bridge hands over is recorded. Only dialog open is answered; returning false
    // for the rest leads the bridge to report the command as not provided.
    return [this](const std::string& key, const Json& args, ReplyChannel reply) {
      plugin_calls.push_back(key + " " + args.dump());
      if (key != "plugin:dialog|open") return false;
      // The reply body is JSON text, here a JSON string.
      reply({true, R"("/picked")"});
      return true;
    };
  }
};

TEST_F(BridgeFixture, RoutesShellCommandsThroughThePermissionCheck) {
  CommandBridge bridge(*state, context, plugins());
  struct Case {
    const char* name;
    bool ok;
    const char* body;
  } cases[] = {
      {"plugin:app|version", true, R"("0.1.0")"},
      {"plugin:app|name", true, R"("reelkeeper")"},
      {"plugin:app|identifier", true, R"("com.reelkeeper.app")"},
      {"plugin:dialog|open", true, R"("/picked")"},
      {"plugin:window|set_title", false, "Command plugin:window|set_title not allowed by ACL"},
      {"plugin:window|close", false, "Command plugin:window|close not allowed by ACL"},
      {"plugin:log|log", false, "Command plugin:log|log not allowed by ACL"},
      {"plugin:event|listen", false, "Command plugin:event|listen is not provided by this shell"},
  };
  // The app commands are answered by the bridge itself. Refused commands fail before reaching the
  // handler, so only dialog open and event listen appear in plugin_calls.
  for (const Case& c : cases) {
    const CommandReply reply =
        call(bridge, c.name, Json{{"options", {{"directory", true}, {"multiple", false}}}});
    EXPECT_EQ(reply.ok, c.ok) << c.name;
    EXPECT_EQ(reply.body, c.body) << c.name;
  }
  // Refused calls never reach the front end.
  EXPECT_EQ(plugin_calls,
            (std::vector<std::string>{
                R"(plugin:dialog|open {"options":{"directory":true,"multiple":false}})",
                R"(plugin:event|listen {"options":{"directory":true,"multiple":false}})"}));

  // The same command from a window labelled other is refused, so the grant depends on the window
  // label.
  const CommandReply other_window =
      call(bridge, "plugin:dialog|open", Json::object(), {Origin::Local, "other"});
  EXPECT_EQ(other_window.body, "Command plugin:dialog|open not allowed by ACL");
  // A remote origin is refused even the version command that the local window may call.
  const CommandReply remote =
      call(bridge, "plugin:app|version", Json::object(), {Origin::Remote, "reelkeeper"});
  EXPECT_FALSE(remote.ok);
}

TEST_F(BridgeFixture, ApplicationCommandsAreNeverCheckedAndUnknownNamesAreNotFound) {
  CommandBridge bridge(*state, context, plugins());
  // Even a caller that the grant does not know reaches the application's commands.
  const CommandReply roots =
      call(bridge, "get_root_folders", Json::object(), {Origin::Local, "other"});
  EXPECT_TRUE(roots.ok);
  EXPECT_EQ(roots.body, "[]");
  // Names match exactly: a change of case, the empty name, or '_' in place of ':' all leave the
  // name unknown.
  for (const char* name : {"Scan_Directory", "nope", "", "plugin_app|version"}) {
    const CommandReply reply = call(bridge, name, Json::object());
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.body, std::string("Command ") + name + " not found");
  }
  const CommandReply missing = call(bridge, "scan_directory", Json::object());
  EXPECT_FALSE(missing.ok);
  // Only the start is compared: a missing rootId is reported with the argument and the command's
  // names.
  EXPECT_TRUE(missing.body.starts_with("invalid args `rootId` for command `scan_directory`"))
      << missing.body;
}

TEST_F(BridgeFixture, CommandsRunOneAtATimeInSubmitOrderOffTheCallersThread) {
  test::TempDir dir;
  std::mutex mutex;
  std::vector<std::size_t> counts;  // roots seen by each listing, in reply order
  std::vector<std::thread::id> threads;
  {
    // The bridge lives only in this block; its destruction answers everything queued before the
    // counts are checked.
    CommandBridge bridge(*state, context, plugins());
    for (int i = 0; i < 5; ++i) {
      // Each round adds one folder and then lists them all. Listings that see 1, 2, 3, 4 and 5
      // roots prove that each ran after exactly the adds submitted before it.
      std::filesystem::create_directories(dir / std::to_string(i));
      bridge.submit("add_root_folder", Json{{"path", (dir / std::to_string(i)).string()}}, {},
                    [](CommandReply reply) { EXPECT_TRUE(reply.ok) << reply.body; });
      bridge.submit("get_root_folders", Json::object(), {}, [&](CommandReply reply) {
        std::lock_guard lock(mutex);
        counts.push_back(Json::parse(reply.body).size());
        threads.push_back(std::this_thread::get_id());
      });
    }
  }  // answers what is queued before it goes
  EXPECT_EQ(counts, (std::vector<std::size_t>{1, 2, 3, 4, 5}));
  // Every reply ran on a thread other than the test's own.
  for (const auto& id : threads) EXPECT_NE(id, std::this_thread::get_id());
}

// The page follows a scan while the command thread waits for it and the scan holds both locks.
TEST_F(BridgeFixture, ScanProgressIsAnsweredWhileAScanHoldsTheLocks) {
  test::TempDir dir;
  const auto started = dir / "started";
  const auto gate = dir / "gate";
  // The stub probe marks that it started, then polls every 0.02 s until the gate file exists
  // before printing a minimal result. This keeps the scan blocked inside the probe for as long as
  // the test needs.
  test::write_stub_program(dir / "bin", "ffprobe",
                           "touch '" + started.string() + "'\nwhile [ ! -e '" + gate.string() +
                               "' ]; do sleep 0.02; done\necho '{\"format\":{}}'");
  // The stub directory on PATH makes the scan run the stub as ffprobe.
  test::ScopedEnv path("PATH", test::stub_path(dir / "bin"));
  test::write_file(dir / "root" / "a.mp4", "x");
  // Both outlive the bridge, which answers what it was handed before it goes.
  std::promise<CommandReply> scanned;
  std::promise<CommandReply> progress;
  // The sequential scanner starts no pool, whose library ThreadSanitizer does not see into.
  (*lock_folder_manager(*state))->parallel_scan = false;
  CommandBridge bridge(*state, context, plugins());
  const CommandReply added =
      call(bridge, "add_root_folder", Json{{"path", (dir / "root").string()}});
  ASSERT_TRUE(added.ok) << added.body;

  bridge.submit("scan_directory", Json{{"rootId", Json::parse(added.body)}}, {},
                [&scanned](CommandReply reply) { scanned.set_value(std::move(reply)); });
  // Once the marker exists, the scan is inside the probe and holds the locks.
  ASSERT_TRUE(test::wait_for_file(started, std::chrono::seconds(30)));
  bridge.submit("get_scan_progress", Json::object(), {},
                [&progress](CommandReply reply) { progress.set_value(std::move(reply)); });
  auto during = progress.get_future();
  // The progress request must be answered while the scan is still blocked; a reply queued behind
  // the scan would miss this 10 s bound.
  const bool answered = during.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // The gate opens before the assertion, so that even a failure releases the scan and lets the
  // bridge's destructor finish.
  test::write_file(gate, "");
  ASSERT_TRUE(answered) << "queued behind the scan";
  // The progress reads "0" while the one file is unprobed and "1" after the scan.
  EXPECT_EQ(during.get().body, "0");

  auto reply = scanned.get_future();
  ASSERT_EQ(reply.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_TRUE(reply.get().ok);
  EXPECT_EQ(call(bridge, "get_scan_progress", Json::object()).body, "1");
}

// Neither a shell handler nor a front end's reply channel is bound to throw std::exception
// alone: whatever they throw, the request is answered and the command thread serves on.
TEST_F(BridgeFixture, AnythingThrownIsAnsweredAndTheCommandThreadServesOn) {
  // One fault derives from std::exception and one does not, so both kinds of throw are covered.
  const std::function<void()> throws[] = {[] { throw std::runtime_error("boom"); },
                                          [] { throw 7; }};
  for (const auto& fault : throws) {
    // Each fault gets a bridge of its own, whose shell handler throws before it replies.
    CommandBridge bridge(*state, context, [&fault](const std::string&, const Json&, ReplyChannel) {
      fault();
      return true;
    });
    const CommandReply shell = call(bridge, "plugin:dialog|open", Json::object());
    EXPECT_FALSE(shell.ok);
    // The failure body starts with the command's name followed by "failed".
    EXPECT_TRUE(shell.body.starts_with("plugin:dialog|open failed")) << shell.body;

    // The channel throws as it is handed the answer, on the command thread.
    bridge.submit("get_root_folders", Json::object(), {}, [&fault](CommandReply) { fault(); });
    // A normal call still succeeds after the channel threw, which shows the command thread kept
    // serving.
    EXPECT_TRUE(call(bridge, "get_root_folders", Json::object()).ok);
  }
}

// The window's shape of traffic: several front-end threads submit at once, and the answers come
// back from the command thread, the asynchronous runtime and the caller itself. Run under
// ThreadSanitizer too.
TEST_F(BridgeFixture, ConcurrentRequestsAreEachAnsweredOnce) {
  test::TempDir dir;
  constexpr int kThreads = 4;
  constexpr int kEach = 60;
  std::mutex mutex;
  std::map<int, int> answers;  // request number -> times answered
  // Counts down once per reply, so the last reply can signal that all have arrived.
  std::atomic<int> outstanding = kThreads * kEach;
  std::promise<void> all_answered;
  {
    CommandBridge bridge(*state, context, plugins());
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
      senders.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) {
          // Numbers run from 0 to 239 and never collide across threads, since each thread owns a
          // block of 60.
          const int number = t * kEach + i;
          const std::pair<const char*, Json> kinds[] = {
              {"add_root_folder", Json{{"path", (dir / std::to_string(number)).string()}}},
              {"rescan_directory", Json{{"rootId", "none"}}},
              {"get_root_folders", Json::object()},
              {"plugin:app|version", Json::object()},
              {"open_folder", Json::object()},  // an argument error, from a runtime worker
          };
          // The number picks the kind round robin over five, for example 7 % 5 = 2 picks
          // get_root_folders.
          const auto& [name, args] = kinds[number % std::size(kinds)];
          bridge.submit(name, args, {}, [&, number](CommandReply) {
            {
              std::lock_guard lock(mutex);
              ++answers[number];
            }
            // Only the reply that brings the count to zero sets the promise. A second answer to
            // any request would be caught as a count above 1 below.
            if (--outstanding == 0) all_answered.set_value();
          });
        }
      });
    }
    for (auto& sender : senders) sender.join();
    // The wait happens while the bridge still exists, so late answers can still arrive.
    ASSERT_EQ(all_answered.get_future().wait_for(std::chrono::seconds(60)),
              std::future_status::ready);
  }
  std::lock_guard lock(mutex);
  // All 240 numbers must appear, each answered exactly once.
  ASSERT_EQ(answers.size(), static_cast<std::size_t>(kThreads * kEach));
  for (const auto& [number, times] : answers) EXPECT_EQ(times, 1) << number;
}

}  // namespace
}  // namespace rk::shell
