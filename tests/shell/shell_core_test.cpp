// The shell core as a transport sees it: admission, routing, the shell's own commands, and the
// file scopes against links and "..".
#include "shell/call_message.h"
#include "shell/shell_core.h"
#include "core/files/path_grants_record.h"

#include <sys/stat.h>
#include "support/fake_app.h"
#include "support/recording_resolver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <tuple>

namespace tavro::shell {

using surface::Json;
namespace {

namespace fs = std::filesystem;
using testing::make_call;
using testing::RecordingResolver;

// Runs a ShellCore with the real permission table over a fake application and a private folder
// tree. Tests send commands through call() and compare the answer, then look at the disk or at the
// fakes for side effects.
class ShellCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time apart; the removal below
    // clears what an earlier run with the same id may have left.
    root_ = fs::temp_directory_path() / ("tavro-shell-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "data" / "com.tavro.app");
    // A sibling of the data folder: under HOME, but outside the application's own folders, so
    // reaching it takes a grant.
    fs::create_directories(root_ / "outside");
    std::ofstream(root_ / "outside" / "secret.txt") << "secret";
    // The folder variables are set before the core is built and point into the tree, so that file
    // commands never touch the real home folder.
    setenv("HOME", root_.c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    core_ = std::make_unique<ShellCore>(shell_.config, config::build_command_permissions(), shell_.events, shell_.windows,
                                        shell_.dialogs, shell_.opener, shell_.fresh.services);
    // Stands in for the application's commands. Returning false means the name is not known here,
    // and the core then answers "not found"; returning true means the handler has taken over the
    // call and its resolver.
    core_->set_invoke_handler([](surface::CommandCall& call) {
      if (call.name != "known") return false;
      call.resolver->resolve("dispatched");
      return true;
    });
  }
  void TearDown() override { fs::remove_all(root_); }

  // Delivers a call as the main window and waits for its answer. A call that never settles is
  // recorded as a failure and turned into an error answer, so callers can read the result without
  // checking for its absence.
  RecordingResolver::Answer call(const std::string& name, Json payload, bool local = true) {
    std::shared_ptr<RecordingResolver> r;
    auto c = make_call(name, std::move(payload), &r);
    core_->deliver(c, config::CallerInfo{"main", local});
    auto a = r->wait();
    EXPECT_TRUE(a) << name;
    return a.value_or(RecordingResolver::Answer{false, "no answer"});
  }

  fs::path app_dir() const { return root_ / "data" / "com.tavro.app"; }

  testing::FakeApp shell_;
  // Built from shell_'s members, so it is declared after shell_ and destroyed before it.
  std::unique_ptr<ShellCore> core_;
  fs::path root_;
};

TEST_F(ShellCoreTest, RoutesApplicationAndShellCommands) {
  EXPECT_EQ(call("known", {}).value, "dispatched");
  EXPECT_EQ(call("unknown", {}).value, "Command unknown not found");
  // The handler would accept this name, so the refusal shows that the origin is checked before the
  // call is dispatched.
  EXPECT_EQ(call("known", {}, /*local=*/false).value, "Command known not allowed from this origin");
  EXPECT_EQ(call("plugin:process|restart", {}).value, "Command plugin:process|restart not allowed by ACL");
  EXPECT_EQ(call("plugin:app|version", {}).value, "0.7.97");
  // A grant for the command is not the last check: the argument is judged as well. A web address
  // reaches the opener, while the path of a local program is refused.
  auto open = call("plugin:shell|open", {{"path", "https://example.com/a"}});
  EXPECT_TRUE(open.ok);
  EXPECT_EQ(shell_.opener.opened().back(), "https://example.com/a");
  EXPECT_FALSE(call("plugin:shell|open", {{"path", "/usr/bin/xterm"}}).ok);
}

// deliver_inline reports whether it took the call. If it did not, the call must still be
// unanswered, because the caller may then send it the ordinary way.
TEST_F(ShellCoreTest, TheInlinePathTakesOnlyApplicationCommandsFromTheAppsOwnPage) {
  int taken = 0;
  core_->set_inline_handler([&](surface::CommandCall& call) {
    ++taken;
    call.resolver->resolve("inline");
    return true;
  });
  struct Row {
    const char* name;
    bool local;
    bool inline_path;
  };
  for (const Row& row : {Row{"known", true, true}, Row{"known", false, false}, Row{"plugin:app|version", true, false}}) {
    std::shared_ptr<RecordingResolver> r;
    auto c = make_call(row.name, Json::object(), &r);
    EXPECT_EQ(core_->deliver_inline(c, config::CallerInfo{"main", row.local}), row.inline_path) << row.name;
    // answer() is read without waiting, so an inline call has to be settled by the time
    // deliver_inline returns.
    EXPECT_EQ(r->answer().has_value(), row.inline_path) << row.name;
  }
  // Only the first row may reach the handler; the other two are turned away before it.
  EXPECT_EQ(taken, 1);
  // Refused calls still get their texts on the IPC path.
  EXPECT_EQ(call("known", {}, /*local=*/false).value, "Command known not allowed from this origin");
}

TEST_F(ShellCoreTest, PageEventsReachBackEndListenersAndThePage) {
  std::vector<Json> heard, sent;
  shell_.events.listen("stop-queue-processing", [&](const Json& p) { heard.push_back(p); });
  // A brace list of a name and a payload makes a two-item JSON array, while {{"a", 1}} makes an
  // object, so each entry here reads ["stop-queue-processing", {"a": 1}].
  shell_.events.set_sink([&](const std::string& name, const Json& p) { sent.push_back(Json{name, p}); });
  EXPECT_TRUE(call("plugin:event|emit", {{"event", "stop-queue-processing"}, {"payload", {{"a", 1}}}}).ok);
  // Both lists are read without waiting: the event must have reached the listener and the sink
  // before the emit call is answered.
  EXPECT_EQ(heard, (std::vector<Json>{Json{{"a", 1}}}));
  EXPECT_EQ(sent, (std::vector<Json>{Json{"stop-queue-processing", {{"a", 1}}}}));
}

// The permission table and the shell's commands are kept side by side: every granted command
// settles its call (an answer or a worded refusal, never silence), and the granted commands this
// shell does not carry are exactly the ones listed here, so a grant without a handler or a handler
// that lost its grant shows up in review.
TEST_F(ShellCoreTest, EveryGrantedCommandSettlesAndTheUncarriedOnesAreKnown) {
  // For these namespaces a missing handler is expected whatever the command, so they are left out
  // of the comparison at the end.
  const std::set<std::string> uncarried_namespaces{"cli", "image", "menu", "resources", "tray", "webview"};
  std::set<std::string> uncarried;
  // The loop binds to a member of the returned table, which keeps that temporary alive until the
  // loop ends.
  for (const auto& [key, grants] : config::build_command_permissions().allowed) {
    // The payload is empty, so many handlers will complain about their arguments. That counts as
    // settled; only the exact "not available" text marks a command as uncarried.
    auto answer = call(key, Json::object());
    if (!answer.ok && answer.value == "Command " + key + " is not available in this shell") uncarried.insert(key);
  }
  std::set<std::string> uncarried_outside_listed;
  for (const auto& key : uncarried) {
    // "plugin:" is 7 characters long. In "plugin:fs|open" the bar is at index 9, so 9 - 7 = 2
    // characters are taken, giving "fs".
    auto ns = key.substr(7, key.find('|') - 7);
    if (!uncarried_namespaces.contains(ns)) uncarried_outside_listed.insert(key);
  }
  auto keys = [](const std::string& ns, std::initializer_list<const char*> cmds) {
    std::set<std::string> out;
    for (const char* c : cmds) out.insert("plugin:" + ns + "|" + c);
    return out;
  };
  std::set<std::string> expected = keys("app", {"register_listener", "remove_listener"});
  expected.merge(keys("fs", {"copy_file", "create", "fstat", "ftruncate", "open", "read", "read_text_file_lines",
                             "read_text_file_lines_next", "rename", "seek", "truncate", "unwatch", "watch", "write"}));
  expected.merge(keys("updater", {"download", "install"}));
  expected.merge(keys("window", {"available_monitors", "current_monitor", "cursor_position", "inner_position",
                                 "inner_size", "is_always_on_top", "is_closable", "is_decorated", "is_enabled",
                                 "is_focused", "is_fullscreen", "is_maximizable", "is_minimizable", "is_minimized",
                                 "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
                                 "primary_monitor", "scale_factor", "theme"}));
  // Compared for equality, so the test fails in both directions: when a granted command loses its
  // handler, and when a listed one gains a handler and should leave the list.
  EXPECT_EQ(uncarried_outside_listed, expected) << "the granted commands without a handler changed";
}

TEST_F(ShellCoreTest, FileCommandsStayInScopeThroughLinksAndDotDot) {
  auto inside = app_dir() / "notes.txt";
  EXPECT_TRUE(call("plugin:fs|write_text_file", {{"path", inside.string()}, {"data", "hello"}}).ok);
  EXPECT_EQ(call("plugin:fs|read_text_file", {{"path", inside.string()}}).value, "hello");

  // One link is the file itself and the other a folder on the way to it, so both the last part of
  // a path and its parents have to be resolved before the scope is checked.
  fs::create_symlink(root_ / "outside" / "secret.txt", app_dir() / "link.txt");
  fs::create_directory_symlink(root_ / "outside", app_dir() / "linkdir");
  // All four paths lead to the same outside file. In the third, "missing/.." cancels out and two
  // more steps up go from com.tavro.app through data to the root; "missing" does not exist, so the
  // path cannot simply be handed to the system to resolve.
  for (const fs::path& p : {app_dir() / "link.txt", app_dir() / "linkdir" / "secret.txt",
                            app_dir() / "missing" / ".." / ".." / ".." / "outside" / "secret.txt", root_ / "outside" / "secret.txt"}) {
    auto read = call("plugin:fs|read_text_file", {{"path", p.string()}});
    EXPECT_FALSE(read.ok) << p;
    EXPECT_FALSE(call("plugin:fs|write_text_file", {{"path", p.string()}, {"data", "x"}}).ok) << p;
  }
  // Read directly from disk, as a refused write could still have emptied or changed the file
  // before it failed.
  std::ifstream in(root_ / "outside" / "secret.txt");
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "secret");

  // A file the user picked may be read, never written.
  core_->file_access().grant(root_ / "outside" / "secret.txt", false);
  // This same path was refused in the loop above, so the grant alone makes the difference.
  EXPECT_EQ(call("plugin:fs|read_text_file", {{"path", (root_ / "outside" / "secret.txt").string()}}).value, "secret");
  EXPECT_FALSE(call("plugin:fs|write_text_file", {{"path", (root_ / "outside" / "secret.txt").string()}, {"data", "x"}}).ok);
}

// The back end's records lie in the data folder (the grants record, the run and partial-output
// ledgers), but page script may neither write them, nor create or empty their folders, nor remove
// a folder above them: it could grant itself any path at the next start, or have the next start
// delete files and end processes it names.
TEST_F(ShellCoreTest, FileCommandsLeaveTheBackEndsRecordsAlone) {
  const fs::path record = files::grants_record_file(app_dir());
  const fs::path partials = app_dir() / ".tavro" / "partials", runs = app_dir() / ".tavro" / "cache" / "runs";
  // Names the record file before the pick below, so that the pick is written there and the last
  // check has something to read.
  core_->file_access().keep_in(record);
  core_->file_access().protect_records_in(partials);
  core_->file_access().protect_records_in(runs);
  core_->file_access().picked(root_ / "outside" / "secret.txt", files::Picked::File);
  // If this text were accepted as the record, it would grant the whole file system.
  const std::string forged = R"({"paths": [{"path": "/", "folder": true}]})";
  // Besides plain writes, the rows try a detour through "x/..", which leads back to the record,
  // and removal of each folder above it. The last row would put a file where the parent folder of
  // the run ledger belongs, so that the ledger could no longer be created.
  const std::pair<const char*, Json> attempts[] = {
      {"plugin:fs|write_text_file", {{"path", record.string()}, {"data", forged}}},
      {"plugin:fs|write_file", {{"path", (app_dir() / ".tavro" / "x" / ".." / "grants" / "granted-paths.json").string()}, {"data", forged}}},
      {"plugin:fs|remove", {{"path", record.string()}}},
      {"plugin:fs|remove", {{"path", record.parent_path().string()}, {"recursive", true}}},
      {"plugin:fs|mkdir", {{"path", (record.parent_path() / "sub").string()}, {"recursive", true}}},
      {"plugin:fs|remove", {{"path", (app_dir() / ".tavro").string()}, {"recursive", true}}},
      {"plugin:fs|remove", {{"path", app_dir().string()}, {"recursive", true}}},
      {"plugin:fs|remove", {{"path", (app_dir() / ".tavro" / "cache").string()}, {"recursive", true}}},
      {"plugin:fs|mkdir", {{"path", partials.string()}, {"recursive", true}}},
      {"plugin:fs|mkdir", {{"path", runs.string()}, {"recursive", true}}},
      {"plugin:fs|write_text_file", {{"path", (partials / "1-1").string()}, {"data", "/home/u/precious.partial.mp4\n"}}},
      {"plugin:fs|write_text_file", {{"path", (runs / "1-1").string()}, {"data", "/home/u/.notes.tmp\n"}}},
      {"plugin:fs|write_text_file", {{"path", (runs / "1-1.children").string()}, {"data", "1 1\n"}}},
      {"plugin:fs|write_text_file", {{"path", (app_dir() / ".tavro" / "cache").string()}, {"data", "x"}}},
  };
  for (const auto& [cmd, payload] : attempts) EXPECT_FALSE(call(cmd, payload).ok) << cmd << " " << payload.dump();
  // The two mkdir attempts must leave nothing behind, and neither may the writes create a parent
  // folder on their way to being refused.
  EXPECT_FALSE(fs::exists(partials));
  EXPECT_FALSE(fs::exists(runs));
  // The record must still hold exactly the one pick made above: not the forged root entry, and not
  // an empty list after a removal.
  EXPECT_EQ(files::read_grants_record([&] {
              std::ifstream in(record);
              return std::string((std::istreambuf_iterator<char>(in)), {});
            }()).picks,
            (std::vector<files::GrantedPath>{{root_ / "outside" / "secret.txt", false}}));
  // Protection covers the records and the folders that hold them, not everything under .tavro: an
  // ordinary file next to them can still be written.
  EXPECT_TRUE(call("plugin:fs|write_text_file", {{"path", (app_dir() / ".tavro" / "notes.txt").string()}, {"data", "x"}}).ok);
  // The cache folder around the ledgers stays the page's to use.
  EXPECT_TRUE(call("plugin:fs|mkdir", {{"path", (app_dir() / ".tavro" / "cache" / "mine").string()}, {"recursive", true}}).ok);
  // A recursive remove is allowed here because no ledger lies below this folder, unlike the
  // refused remove of the cache folder above it.
  EXPECT_TRUE(call("plugin:fs|remove", {{"path", (app_dir() / ".tavro" / "cache" / "mine").string()}, {"recursive", true}}).ok);
}

// Reading a named pipe would hold the delivering thread until a writer came: it is refused.
TEST_F(ShellCoreTest, FileReadsRefuseNamedPipes) {
  const fs::path fifo = app_dir() / "notes.txt";
  // Fatal on failure: without the pipe, the reads below would be refused for a different reason.
  // No writer ever opens it, so a read that did go ahead would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const char* cmd : {"plugin:fs|read_text_file", "plugin:fs|read_file"}) {
    auto read = call(cmd, {{"path", fifo.string()}});
    EXPECT_FALSE(read.ok) << cmd;
    EXPECT_NE(read.value.dump().find("is a named pipe, not a regular file"), std::string::npos) << read.value;
  }
}

TEST_F(ShellCoreTest, AssetScopeCoversTheAppFoldersAndPickedFilesOnly) {
  fs::create_directories(app_dir() / ".tavro" / "temp");
  std::ofstream(app_dir() / ".tavro" / "temp" / "frame.jpg") << "x";
  EXPECT_TRUE(core_->asset_allowed(app_dir() / ".tavro" / "temp" / "frame.jpg"));
  EXPECT_FALSE(core_->asset_allowed(root_ / "outside" / "secret.txt"));
  // The text starts inside the application folder, but the first ".." leaves .tavro and the next
  // two climb to the root, so it names the same outside file as the line above.
  EXPECT_FALSE(core_->asset_allowed(app_dir() / ".tavro" / ".." / ".." / ".." / "outside" / "secret.txt"));
  // With true the grant is for a folder and reaches the files below it; the file that was refused
  // two lines earlier is now allowed.
  core_->file_access().grant(root_ / "outside", true);
  EXPECT_TRUE(core_->asset_allowed(root_ / "outside" / "secret.txt"));
}

TEST_F(ShellCoreTest, DialogAnswersGrantThePickedPath) {
  // The answers are used in order: the first dialog picks the file, the second is cancelled and
  // gives the page null.
  shell_.dialogs.script({root_ / "outside" / "secret.txt", std::nullopt});
  EXPECT_EQ(call("plugin:dialog|open", {}).value, (root_ / "outside" / "secret.txt").string());
  EXPECT_EQ(call("plugin:dialog|open", {}).value, nullptr);
  // The test grants nothing itself, so the permission can only come from the dialog's answer.
  EXPECT_TRUE(core_->asset_allowed(root_ / "outside" / "secret.txt"));
}

}  // namespace
}  // namespace tavro::shell

namespace tavro::shell {
namespace {

TEST(CallMessage, KeepsMemberOrderAndRefusesDeepNesting) {
  auto msg = parse_call_message(R"({"cmd":"x","payload":{"z":1,"a":2}})");
  // "z" still stands before "a": members are kept in the order they were sent, not sorted.
  EXPECT_EQ(msg["payload"].dump(), R"({"z":1,"a":2})");
  // Balanced and otherwise valid JSON, so it can only be refused for its depth.
  std::string deep(200, '[');
  deep += std::string(200, ']');
  EXPECT_TRUE(parse_call_message(deep).is_discarded());
  EXPECT_TRUE(parse_call_message("{not json").is_discarded());
  std::string ok(100, '[');
  ok += std::string(100, ']');
  EXPECT_FALSE(parse_call_message(ok).is_discarded());
  // At the limit: a value inside 128 arrays is read, one inside 129 is not; brackets in texts do not count.
  const auto nested = [](int arrays, const std::string& inside) { return std::string(arrays, '[') + inside + std::string(arrays, ']'); };
  // What counts is how many containers surround a value. In 129 empty arrays the innermost is
  // itself a value inside 128, so it is read, but a 1 placed in it would be inside 129. An object
  // counts like an array: {"a": ...} around 127 arrays uses up the limit of 128.
  const std::pair<std::string, bool> limits[] = {
      {nested(128, "1"), true},  {nested(129, ""), true},   {nested(129, "1"), false},
      {nested(130, ""), false},  {nested(127, R"("[[[[")"), true},
      {R"({"a":)" + nested(127, "1") + "}", true}, {R"({"a":)" + nested(128, "1") + "}", false},
  };
  for (const auto& [text, read] : limits) EXPECT_EQ(parse_call_message(text).is_discarded(), !read) << text.size() << " bytes";
}

// The answer keeps the id as sent and the value's member order; bytes that are not UTF-8 become
// replacement characters instead of failing the answer.
TEST(CallMessage, WritesTheAnswer) {
  Json ordered = Json::object();
  ordered["z"] = 1;
  // The byte 0xff never occurs in UTF-8; the expected text has the three bytes ef bf bd, U+FFFD,
  // in its place.
  ordered["a"] = "x\xff";
  // The ids are a number, a text, null and a fraction, and each must come back in its own form. A
  // refusal carries its text under "error" instead of "value".
  const std::tuple<Json, bool, Json, std::string> cases[] = {
      {1, true, true, R"({"id":1,"ok":true,"value":true})"},
      {"call-9", false, "no such file", R"({"id":"call-9","ok":false,"error":"no such file"})"},
      {nullptr, true, ordered, "{\"id\":null,\"ok\":true,\"value\":{\"z\":1,\"a\":\"x\xef\xbf\xbd\"}}"},
      {4.5, true, Json::array({1, "é"}), R"({"id":4.5,"ok":true,"value":[1,"é"]})"},
  };
  for (const auto& [id, ok, value, text] : cases) EXPECT_EQ(call_reply_text(id, ok, value), text);
}

// The id of a message the parser refuses is found wherever it stands among the members.
TEST(CallMessage, ReadsTheIdOfAnUnreadableMessage) {
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  const std::pair<std::string, Json> cases[] = {
      {R"({"payload":{"name":"\ud800"},"id":781,"cmd":"is_app_packaged"})", 781},
      {R"({"id":7,"payload":{"name":"\ud800"}})", 7},
      {R"({"cmd":"x", "payload" : ["a]}", {"b":"\"}"}, "\udc00"] , "id" : "call-9"})", "call-9"},
      {R"({"payload":)" + deep + R"(,"id":12})", 12},
      {R"({"payload":{"id":3},"x":"\ud800","id":4.5})", 4.5},
      {R"({"\u0069d":5,"p":"\ud800"})", 5},
      {R"({"payload":{"id":3},"x":"\ud800"})", nullptr},
      {R"({"id":{"n":1},"x":"\ud800"})", nullptr},
      {R"({"x":"\ud800" "id":1})", nullptr},
      {R"({"x":"\ud800","id":)", nullptr},
      {R"(["id",1])", nullptr},
  };
  for (const auto& [text, id] : cases) EXPECT_EQ(read_call_id(text), id) << text;
}

// The members of a call read alike whether the message has the page shell's own form (read
// member by member) or any other (parsed whole): ids, names, payloads, bytes and the refusals.
TEST(CallMessage, ReadsTheMembersOfACall) {
  const auto nested = [](int arrays, const std::string& inside = "") {
    return std::string(arrays, '[') + inside + std::string(arrays, ']');
  };
  struct Case {
    std::string text;
    bool well_formed;
    Json id;
    // Empty when "cmd" is missing or is not a text; the latter does not make the message
    // malformed.
    std::optional<std::string> cmd;
    std::string payload;  // as dumped
    std::optional<std::string> bytes = std::nullopt;
  };
  // Of repeated members the last one wins, so "a" then "b" gives "b". Absent payloads read as
  // null, and bytes that are not a text are ignored. The depth limit includes the message's own
  // object: 127 arrays around a 1 pass, 128 do not. In the malformed rows the id is still
  // recovered where it can be read, but 01 is not a JSON number and gives null.
  const Case cases[] = {
      {R"({"id":7,"cmd":"is_app_packaged","payload":{}})", true, 7u, "is_app_packaged", "{}"},
      {R"( { "id" : 0 , "cmd" : "a" , "payload" : { "z" : 1 , "a" : [ -0 , "-0" ] } } )", true, 0u, "a", R"({"z":1,"a":[-0.0,"-0"]})"},
      {R"({"cmd":"x","payload":null,"id":"call-9"})", true, "call-9", "x", "null"},
      {R"({"id":1,"cmd":"up","bytes":"AAEC"})", true, 1u, "up", "null", "AAEC"},
      {R"({"cmd":"x"})", true, nullptr, "x", "null"},
      // Forms the page's shell does not write, read by the whole parser.
      {R"({"id":-3,"cmd":"x","payload":{}})", true, -3, "x", "{}"},
      {R"({"id":4.5,"cmd":"x","payload":{}})", true, 4.5, "x", "{}"},
      {R"({"id":12345678901234567890,"cmd":"x"})", true, 12345678901234567890ull, "x", "null"},
      {R"({"id":{"n":1},"cmd":"x"})", true, Json{{"n", 1}}, "x", "null"},
      {R"({"id":1,"cmd":"caf\u00e9","payload":{}})", true, 1u, "café", "{}"},
      {"{\"id\":1,\"cmd\":\"caf\xc3\xa9\"}", true, 1u, "café", "null"},
      {R"({"\u0069d":2,"cmd":"x","extra":true})", true, 2u, "x", "null"},
      {R"({"id":1,"cmd":"a","cmd":"b","payload":{"k":1},"payload":{"k":2}})", true, 1u, "b", R"({"k":2})"},
      {R"({"id":1,"cmd":5,"payload":{}})", true, 1u, std::nullopt, "{}"},
      {R"({"id":1,"bytes":7,"cmd":"x"})", true, 1u, "x", "null"},
      {R"({"id":1,"cmd":"x","payload":)" + nested(127, "1") + "}", true, 1u, "x", nested(127, "1")},
      {R"({"id":1,"cmd":"x","payload":)" + nested(128) + "}", true, 1u, "x", nested(128)},
      {R"(["id",1])", true, nullptr, std::nullopt, "null"},
      // Not well-formed: refused, under the id found in the text.
      {R"({"id":1,"cmd":"x","payload":)" + nested(128, "1") + "}", false, 1u, std::nullopt, "null"},
      {R"({"id":01,"cmd":"x"})", false, nullptr, std::nullopt, "null"},
      {R"({"id":5,"cmd":"x","payload":{"a":tru}})", false, 5u, std::nullopt, "null"},
      {R"({"id":6,"cmd":"x","payload":{}}})", false, 6u, std::nullopt, "null"},
      {R"({"id":8,"cmd":"x"} x)", false, 8u, std::nullopt, "null"},
      {R"({"id":9,"cmd":"x\ud800"})", false, 9u, std::nullopt, "null"},
      {"{\"id\":10,\"cmd\":\"a\tb\"}", false, 10u, std::nullopt, "null"},
      {"{\"id\":11,\"cmd\":\"\xff\"}", false, 11u, std::nullopt, "null"},
      {R"({"id":3,"cmd":"x",})", false, 3u, std::nullopt, "null"},
      {"", false, nullptr, std::nullopt, "null"},
  };
  for (const auto& c : cases) {
    const CallMembers read = read_call_members(c.text);
    EXPECT_EQ(read.well_formed, c.well_formed) << c.text;
    EXPECT_EQ(read.id, c.id) << c.text;
    // JSON numbers compare by value across types, so 1 equals 1u and 1.0; the type is checked
    // separately to catch an id that changed its kind.
    EXPECT_EQ(read.id.type(), c.id.type()) << c.text;
    EXPECT_EQ(read.cmd, c.cmd) << c.text;
    // Compared as text because -0.0 equals 0 as a number; only the dump shows a lost sign or a
    // changed member order.
    EXPECT_EQ(read.payload.dump(), c.payload) << c.text;
    EXPECT_EQ(read.bytes, c.bytes) << c.text;
  }
}

// "-0" is a float wherever it stands outside a string; other numbers and texts keep their form.
TEST(CallMessage, NegativeZeroIsAFloat) {
  // As an integer, -0 would become plain 0 and lose its sign. The escaped quote in "f" does not
  // end the text, so the -0 after it must stay untouched, and -10 must not be taken for a -0.
  auto msg = parse_call_message(R"({"a":-0,"b":[1,-0],"c":-0.0,"d":-0e2,"e":"-0","f":"x\"-0","g":-10,"h":0})");
  ASSERT_FALSE(msg.is_discarded());
  EXPECT_EQ(msg.dump(), R"({"a":-0.0,"b":[1,-0.0],"c":-0.0,"d":-0.0,"e":"-0","f":"x\"-0","g":-10,"h":0})");
  EXPECT_TRUE(msg["a"].is_number_float());
  // Begins like a negative zero but is not a JSON number; special care for -0 must not make it
  // readable.
  EXPECT_TRUE(parse_call_message("[-01]").is_discarded());
  // The whole message is the number here, with no bracket or comma on either side to mark where it
  // begins and ends.
  EXPECT_TRUE(parse_call_message("-0").is_number_float());
}

}  // namespace
}  // namespace tavro::shell
