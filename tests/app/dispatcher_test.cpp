/*
 * Checks that a call by name reaches the right command body, on the right thread, and comes back
 * with the exact value or error text. make_call builds each call together with a RecordingResolver
 * that keeps the answer, and FakeApp supplies the handle passed to the bodies. A small table of
 * echoing commands pins down argument decoding and the inline path, tables with hand-written
 * bodies pin down threading, and the real command table is used for the window commands. Bodies
 * that run on other threads capture test locals by reference, so those tests wait for the answer
 * before they end.
 */
#include "app/command_registry.h"
#include "app/dispatcher.h"
#include "base/runtime/log_facility.h"
#include "core/preview/preview_service.h"
#include "support/fake_app.h"
#include "support/recording_resolver.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

namespace tavro {
namespace {

using surface::CommandArgs;
using surface::CommandMode;
using surface::Json;
using testing::FakeApp;
using testing::make_call;
using testing::RecordingResolver;

// Commands with the argument shapes of real ones, whose bodies echo what they decoded.
surface::CommandTable shaped_table() {
  // Between them the entries use all four modes, so one table serves both the decoding cases and
  // the inline path test.
  surface::CommandTable t;
  // Path is read before content, and the first failed read ends the body. A payload that lacks
  // both is therefore reported as missing path.
  t.add("write_json_file", CommandMode::SyncInline, surface::value_command([](const CommandArgs& a, const surface::AppHandle&) {
          auto path = a.text("path");
          auto content = a.text("content");
          // Two plain strings in braces make a JSON array. The library builds an object only when
          // every element is itself a pair that starts with a string.
          return Json{path, content};
        }));
  t.add("open_path", CommandMode::Sync, surface::value_command([](const CommandArgs& a, const surface::AppHandle&) { return Json(a.text("path")); }));
  // Both paths are decoded only for their checks and then dropped. Since maxFps is read last, a
  // row must supply both paths to reach the errors about the number.
  t.add("cap_output_fps", CommandMode::AsyncBlocking, surface::value_command([](const CommandArgs& a, const surface::AppHandle&) {
          a.text("inputPath");
          a.text("outputPath");
          return Json(a.whole_number("maxFps"));
        }));
  t.add("run_pass_resize", CommandMode::Async, surface::value_command([](const CommandArgs& a, const surface::AppHandle&) {
          // A missing key and an explicit null both give no value here, while a value of another
          // type is still an error. The fixed text makes the empty result visible in the answer.
          auto mode = a.optional_text("audioMode");
          return mode ? Json(*mode) : Json("not given");
        }));
  t.add("extract_preview_clip", CommandMode::Async, surface::value_command([](const CommandArgs& a, const surface::AppHandle&) {
          return Json(a.number("timestamp"));
        }));
  t.add("check_projects_existence", CommandMode::SyncInline, surface::value_command([](const CommandArgs& a, const surface::AppHandle&) {
          return Json(a.texts("projects"));
        }));
  // The return type is spelled out because a body that only throws would otherwise be deduced to
  // return void. The error text must reach the caller as it is, without the "invalid args"
  // wrapping that decoding errors get.
  t.add("failing_body", CommandMode::Sync, surface::value_command([](const CommandArgs&, const surface::AppHandle&) -> Json {
          throw surface::CommandError("Failed to do it: no such file");
        }));
  return t;
}

// The value is the command's result when ok is true and the error text when it is false. The name
// becomes part of the test's name, so it must be unique and made of letters, digits and
// underscores.
struct Case {
  const char* name;
  const char* command;
  Json payload;
  bool ok;
  Json value;
};

class DispatcherCases : public ::testing::TestWithParam<Case> {};

TEST_P(DispatcherCases, AnswersWithTheExactValueOrText) {
  FakeApp shell;
  auto table = shaped_table();
  const Case& c = GetParam();
  std::shared_ptr<RecordingResolver> r;
  auto call = make_call(c.command, c.payload, &r);
  // True means that the name was found and the call taken, not that it succeeded; a decoding error
  // or a throwing body shows up in the answer instead.
  ASSERT_TRUE(app::dispatch_command(table, call, shell.handle));
  // The rows mix modes, so the answer may still be on its way from another thread when dispatch
  // returns.
  auto answer = r->wait();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->ok, c.ok);
  EXPECT_EQ(answer->value, c.value);
}

// The number rows mark the edges of decoding. 4294967296 is 2 to the power 32, one above the
// largest u32, and is refused instead of wrapping to 0; 29.97 is refused instead of being cut to
// 29. An integer 3 is accepted where a floating point number is wanted, but the text "3" is not
// converted. In a list, one wrong element refuses the whole argument.
INSTANTIATE_TEST_SUITE_P(
    Table, DispatcherCases,
    ::testing::Values(
        Case{"both_keys", "write_json_file", {{"path", "/a"}, {"content", "{}"}}, true, Json{"/a", "{}"}},
        Case{"extra_members_ignored", "write_json_file", {{"path", "/a"}, {"content", "x"}, {"more", 1}}, true, Json{"/a", "x"}},
        Case{"missing_content", "write_json_file", {{"path", "/a"}}, false,
             "invalid args `content` for command `write_json_file`: command write_json_file missing required key content"},
        Case{"missing_both_names_path_first", "write_json_file", Json::object(), false,
             "invalid args `path` for command `write_json_file`: command write_json_file missing required key path"},
        Case{"null_text", "open_path", {{"path", nullptr}}, false,
             "invalid args `path` for command `open_path`: invalid type: null, expected a string"},
        Case{"number_for_text", "open_path", {{"path", 5}}, false,
             "invalid args `path` for command `open_path`: invalid type: integer `5`, expected a string"},
        Case{"fraction_for_whole", "cap_output_fps", {{"inputPath", "a"}, {"outputPath", "b"}, {"maxFps", 29.97}}, false,
             "invalid args `maxFps` for command `cap_output_fps`: invalid type: floating point `29.97`, expected u32"},
        Case{"negative_whole", "cap_output_fps", {{"inputPath", "a"}, {"outputPath", "b"}, {"maxFps", -1}}, false,
             "invalid args `maxFps` for command `cap_output_fps`: invalid value: integer `-1`, expected u32"},
        Case{"too_large_whole", "cap_output_fps", {{"inputPath", "a"}, {"outputPath", "b"}, {"maxFps", 4294967296LL}}, false,
             "invalid args `maxFps` for command `cap_output_fps`: invalid value: integer `4294967296`, expected u32"},
        Case{"whole_ok", "cap_output_fps", {{"inputPath", "a"}, {"outputPath", "b"}, {"maxFps", 30}}, true, 30},
        Case{"optional_absent", "run_pass_resize", Json::object(), true, "not given"},
        Case{"optional_null", "run_pass_resize", {{"audioMode", nullptr}}, true, "not given"},
        Case{"optional_wrong_type", "run_pass_resize", {{"audioMode", true}}, false,
             "invalid args `audioMode` for command `run_pass_resize`: invalid type: boolean `true`, expected a string"},
        Case{"number_from_integer", "extract_preview_clip", {{"timestamp", 3}}, true, 3.0},
        Case{"number_from_text", "extract_preview_clip", {{"timestamp", "3"}}, false,
             "invalid args `timestamp` for command `extract_preview_clip`: invalid type: string \"3\", expected f64"},
        Case{"list_element_wrong", "check_projects_existence", {{"projects", Json{"a", 1}}}, false,
             "invalid args `projects` for command `check_projects_existence`: invalid type: integer `1`, expected a string"},
        Case{"list_not_array", "check_projects_existence", {{"projects", "a"}}, false,
             "invalid args `projects` for command `check_projects_existence`: invalid type: string \"a\", expected a sequence"},
        Case{"body_error_unchanged", "failing_body", Json::object(), false, "Failed to do it: no such file"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Dispatcher, BytesPayloadIsRefusedForKeyedArguments) {
  FakeApp shell;
  auto table = shaped_table();
  std::shared_ptr<RecordingResolver> r;
  auto call = make_call("open_path", Json::object(), &r);
  // The JSON payload is an empty object too, yet the error must speak of the bytes and not of a
  // missing key. The explicit length sets the string to exactly two bytes.
  call.bytes = std::string("\x01\x02", 2);
  ASSERT_TRUE(app::dispatch_command(table, call, shell.handle));
  // Read without waiting, because open_path is a Sync command and has answered by the time
  // dispatch returns.
  EXPECT_EQ(r->answer()->value,
            "invalid args `path` for command `open_path`: command open_path expected a value for key path but the IPC call "
            "used a bytes payload");
}

TEST(Dispatcher, UnknownNamesAreNotHandledAndLeftUnanswered) {
  FakeApp shell;
  auto table = shaped_table();
  // Names match exactly: a trailing space, another letter case, a mere prefix and the empty name
  // all miss. So does get_app_version, which this table does not hold. The false result tells the
  // caller that answering is still up to it.
  for (const char* name : {"open_path ", "OPEN_PATH", "open", "", "get_app_version"}) {
    std::shared_ptr<RecordingResolver> r;
    auto call = make_call(name, Json::object(), &r);
    EXPECT_FALSE(app::dispatch_command(table, call, shell.handle)) << name;
    EXPECT_FALSE(r->answer()) << name;
  }
}

TEST(Dispatcher, SyncCommandsAnswerBeforeReturningOnTheCallingThread) {
  FakeApp shell;
  surface::CommandTable t;
  std::thread::id body_thread;
  // Registered without value_command, so the body receives the call itself and must resolve it. A
  // plain variable is enough for the thread id, as the body is expected to run on this thread.
  t.add("sync_cmd", CommandMode::Sync, [&](surface::CommandCall& call, const surface::AppHandle&) {
    body_thread = std::this_thread::get_id();
    call.resolver->resolve(1);
  });
  std::shared_ptr<RecordingResolver> r;
  auto call = make_call("sync_cmd", Json::object(), &r);
  ASSERT_TRUE(app::dispatch_command(t, call, shell.handle));
  // Checked with no wait in between, so an answer that came later from another thread could fail
  // here.
  EXPECT_TRUE(r->answer());
  EXPECT_EQ(body_thread, std::this_thread::get_id());
}

// The transports answer inline commands on their own I/O thread; every other mode is left for
// the IPC thread, untouched.
TEST(Dispatcher, OnlyInlineCommandsAreAnsweredOnTheInlinePath) {
  FakeApp shell;
  auto table = shaped_table();
  struct Row {
    const char* name;
    Json payload;
    bool inline_path;
  };
  // The write_json_file row lacks content on purpose: the call is still taken, since the mode
  // alone decides that, and the decoding error is its answer. The open_path row shows that plain
  // Sync is not inline. An unknown name gives the same false as a known command of another mode.
  for (const Row& row : {Row{"check_projects_existence", Json{{"projects", Json::array({"/a"})}}, true},
                         Row{"write_json_file", Json{{"path", "/x"}}, true},
                         Row{"open_path", Json{{"path", "/p"}}, false},
                         Row{"cap_output_fps", Json::object(), false},
                         Row{"run_pass_resize", Json::object(), false},
                         Row{"no_such_command", Json::object(), false}}) {
    std::shared_ptr<RecordingResolver> r;
    auto call = make_call(row.name, row.payload, &r);
    EXPECT_EQ(app::dispatch_inline_command(table, call, shell.handle), row.inline_path) << row.name;
    EXPECT_EQ(r->answer().has_value(), row.inline_path) << row.name << ": answered only when taken";
    if (!row.inline_path) EXPECT_EQ(call.name, row.name) << "the call is left as it was";
  }
}

TEST(Dispatcher, AsyncCommandsReturnAtOnceAndAnswerLaterOnAnotherThread) {
  FakeApp shell;
  surface::CommandTable t;
  std::atomic<bool> release{false};
  // Atomic because the body writes it on another thread while this one reads it.
  std::atomic<std::thread::id> body_thread;
  for (auto mode : {CommandMode::Async, CommandMode::AsyncBlocking}) {
    // A new table for each pass, because the same name is registered again under the other mode.
    t = surface::CommandTable{};
    // Must be reset before the dispatch. Left true from the first pass, it would let the second
    // body answer at once, and the check for a missing answer would depend on timing.
    release = false;
    t.add("slow", mode, [&](surface::CommandCall& call, const surface::AppHandle&) {
      body_thread = std::this_thread::get_id();
      while (!release) std::this_thread::yield();
      call.resolver->resolve("done");
    });
    std::shared_ptr<RecordingResolver> r;
    auto call = make_call("slow", Json::object(), &r);
    ASSERT_TRUE(app::dispatch_command(t, call, shell.handle));
    // The body cannot answer before release is set, so this holds however the threads are
    // scheduled. A dispatch that ran the body on this thread would never return.
    EXPECT_FALSE(r->answer());
    release = true;
    // Also keeps the locals that the body refers to alive until it has resolved the call.
    auto answer = r->wait();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->value, "done");
    EXPECT_NE(body_thread.load(), std::this_thread::get_id());
  }
}

TEST(Dispatcher, TwoAsyncCallsOfOneCommandRunAtTheSameTime) {
  FakeApp shell;
  surface::CommandTable t;
  std::atomic<int> running{0};
  std::atomic<bool> both_seen{false};
  t.add("job", CommandMode::AsyncBlocking, [&](surface::CommandCall& call, const surface::AppHandle&) {
    running++;
    for (int i = 0; i < 10000 && running < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (running == 2) both_seen = true;
    call.resolver->resolve(nullptr);
  });
  std::shared_ptr<RecordingResolver> a, b;
  auto c1 = make_call("job", Json::object(), &a);
  auto c2 = make_call("job", Json::object(), &b);
  app::dispatch_command(t, c1, shell.handle);
  app::dispatch_command(t, c2, shell.handle);
  // Both answers are awaited because the bodies use the counters above by reference.
  ASSERT_TRUE(a->wait());
  ASSERT_TRUE(b->wait());
  EXPECT_TRUE(both_seen);
}

TEST(ShellCommands, AnswerTheirFixedValuesAndActOnTheCallingWindow) {
  FakeApp shell;
  // The application's own port, as the shell's fixed answers name it.
  preview::PreviewService& preview = shell.fresh.preview.emplace(shell.fresh.runtime.io(), preview::PreviewServiceOptions{});
  auto table = app::build_command_table();
  struct Expect {
    const char* name;
    Json value;
  };
  for (const auto& e : {Expect{"is_app_packaged", true}, Expect{"get_preview_ws_url", preview.ws_url()},
                        Expect{"minimize_window", nullptr}}) {
    std::shared_ptr<RecordingResolver> r;
    auto call = make_call(e.name, Json::object(), &r);
    ASSERT_TRUE(app::dispatch_command(table, call, shell.handle)) << e.name;
    // There is no wait here, so these commands have to answer before dispatch returns.
    ASSERT_TRUE(r->answer()) << e.name;
    EXPECT_TRUE(r->answer()->ok);
    EXPECT_EQ(r->answer()->value, e.value) << e.name;
  }
  // The minimize row comes last in the loop, so the newest window operation is its own. No window
  // was set on that call, and the request lands on "main".
  EXPECT_EQ(shell.windows.operations().back(), (nlohmann::json{{"op", "minimize"}, {"label", "main"}}));
  // Only the start is compared: the loopback address, the port and the name of the token
  // parameter, not the token itself.
  EXPECT_EQ(preview.ws_url().rfind("ws://127.0.0.1:9877/?token=", 0), 0u) << preview.ws_url();

  // A window request that fails still answers null; the failure goes to standard error and the log
  // file, never to standard output.
  const auto logs = std::filesystem::temp_directory_path() / ("tavro-shell-commands-" + std::to_string(::getpid()));
  // A process id can be used again, so a folder left by an earlier run is cleared before the log
  // facility writes there.
  std::filesystem::remove_all(logs);
  runtime::install_log_facility(logs);
  const std::pair<const char*, std::string> failures[] = {
      {"close_window", "Failed to close window: window not found: other"},
      {"minimize_window", "Failed to minimize window: window not found: other"},
  };
  for (const auto& [name, line] : failures) {
    std::shared_ptr<RecordingResolver> r;
    auto call = make_call(name, Json::object(), &r);
    // The fake application has no window of this name, so the request fails with "window not
    // found: other".
    call.window = "other";
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // The result is kept and asserted only after both captures have ended. An assertion that
    // returned in between would leave the output streams captured for the tests that follow.
    const bool dispatched = app::dispatch_command(table, call, shell.handle);
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(dispatched) << name;
    EXPECT_NE(err.find(line + "\n"), std::string::npos) << name << ": " << err;
    EXPECT_EQ(out.find(line), std::string::npos) << name << ": " << out;
    ASSERT_TRUE(r->answer()) << name;
    // A null value, not an error text, shows that the failure stays hidden from the caller.
    EXPECT_EQ(r->answer()->value, nullptr) << name;
  }
  // The whole log is read into memory first, since the folder is deleted before the lines are
  // looked up.
  std::stringstream logged;
  logged << std::ifstream(logs / "tavro.log").rdbuf();
  std::filesystem::remove_all(logs);
  // Both failures must be in the file, each at warning level and followed directly by a line
  // break, so nothing may be appended to the message.
  for (const auto& [name, line] : failures)
    EXPECT_NE(logged.str().find("[warning] " + line + "\n"), std::string::npos) << logged.str();
}

}  // namespace
}  // namespace tavro
