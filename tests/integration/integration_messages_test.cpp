/*
 * Checks the message and file helpers of the integration service directly, with no server or
 * socket running. Requests go through the reader as text, and replies, events, job records and
 * status are compared as exact serialized strings, so a change in key order or number format fails
 * here. The log tests feed FFmpeg-style lines to the frame parser and to a watch that passes
 * frames on to a job context. The last tests cover identifier uniqueness and the permissions,
 * replacement and removal of the token file on a real file system.
 */
#include "core/integration/job_log_watch.h"
#include "core/integration/progress_frame.h"
#include "core/integration/rpc_messages.h"
#include "core/integration/token_file.h"
#include "platform/secure_random.h"
#include "integration/integration_test_support.h"

#include <sys/stat.h>

#include <fstream>
#include <set>

namespace tavro::integration {
namespace {

using testing::is_uuid_v4;

TEST(IntegrationRpcRequest, ObjectAndArrayFormsRead) {
  struct Case {
    const char* text;
    const char* id;
    const char* method;
    const char* params;
  };
  // Keys may come in any order, an unknown key such as "extra" is skipped, and surrounding blanks
  // are allowed. Absent params read as JSON null in both forms, hence the expected "null" text.
  for (const Case& c : {Case{R"({"id":"1","method":"get_capabilities"})", "1", "get_capabilities", "null"},
                        Case{R"( {"method":"m","extra":[1,{}],"id":"a","params":{"b":1}} )", "a", "m", R"({"b":1})"},
                        Case{R"(["7","get_capabilities"])", "7", "get_capabilities", "null"},
                        Case{R"(["7","m",[1,2]])", "7", "m", "[1,2]"}}) {
    RpcRequest r = parse_rpc_request(c.text);
    EXPECT_EQ(r.id, c.id) << c.text;
    EXPECT_EQ(r.method, c.method) << c.text;
    EXPECT_EQ(r.params.dump(), c.params) << c.text;
  }
}

TEST(IntegrationRpcRequest, UnreadableRequestsNameTheFault) {
  struct Case {
    const char* text;
    const char* error;
  };
  for (const Case& c : {
           // Columns count from one and mark where reading stopped: in {"id":5 the digit is the
           // seventh character, so the error says column 7.
           Case{R"({"id":5,"method":"m"})", "invalid type: integer `5`, expected a string at line 1 column 7"},
           Case{R"({"id":"1"})", "missing field `method` at line 1 column 10"},
           Case{R"({"id":"1","id":"2","method":"m"})", "duplicate field `id` at line 1 column 16"},
           Case{R"({"id":"1","method":"m"}{})", "trailing characters at line 1 column 24"},
           Case{R"(["1"])", "invalid length 1, expected struct RpcRequest with 3 elements at line 1 column 5"},
           Case{R"(["1","m",null,4])", "trailing characters at line 1 column 15"},
           Case{"not json", "expected ident at line 1 column 2"},
       }) {
    try {
      parse_rpc_request(c.text);
      // Reached only when the parser accepts bad input; the failure is recorded and the loop goes
      // on to the next case.
      ADD_FAILURE() << "read: " << c.text;
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.error) << c.text;
    }
  }
}

TEST(IntegrationRpcWriters, RepliesEventsAndJobRecords) {
  // The payload's keys come out sorted, "a" before "z" although z was given first, while the
  // envelope keeps id ahead of result.
  EXPECT_EQ(write_rpc_result("1", Value{{"z", 1}, {"a", true}}), R"({"id":"1","result":{"a":true,"z":1}})");
  EXPECT_EQ(write_rpc_error("", "Invalid JSON: x"), R"({"id":"","error":"Invalid JSON: x"})");
  EXPECT_EQ(write_rpc_event("job_failed", Value{{"job_id", "j"}, {"error", "e"}}),
            R"({"event":"job_failed","data":{"error":"e","job_id":"j"}})");
  // Only id and status are set, so the expected text also pins the defaults: zero counters, and
  // null rather than an empty string for error and output_path.
  JobState job;
  job.id = "j";
  job.status = "processing";
  EXPECT_EQ(write_job_state(job).dump(),
            R"({"current_frame":0,"error":null,"id":"j","output_path":null,"progress":0.0,"status":"processing","total_frames":0})");
  job.status = "completed";
  // Progress is a floating-point field, so an integer 100 is written as 100.0.
  job.progress = 100;
  job.output_path = "/out/a.mp4";
  EXPECT_EQ(write_job_state(job).dump(),
            R"({"current_frame":0,"error":null,"id":"j","output_path":"/out/a.mp4","progress":100.0,"status":"completed","total_frames":0})");
  EXPECT_EQ(write_server_status({true, 9876, 2, true, true}).dump(),
            R"({"running":true,"port":9876,"connected_clients":2,"auth_required":true,"auth_token_available":true})");
}

TEST(IntegrationProgressFrame, ReadsTheFrameFieldOfAStatusLine) {
  struct Case {
    const char* payload;
    std::optional<std::uint64_t> frame;
  };
  // Blanks after "frame=" are skipped and a letter ends the number, so 12abc gives 12, but a
  // second number after a blank, as in "12 34", gives nothing. The largest 64-bit value is read;
  // one more yields no frame instead of wrapping to 0.
  for (const Case& c : {Case{"\"frame=  120 fps=30\"", 120}, Case{"frame=12abc", 12}, Case{"frame=12 34", std::nullopt},
                        Case{"fps=30", std::nullopt}, Case{"frame=", std::nullopt}, Case{"frame=   ", std::nullopt},
                        Case{"[FFmpeg] frame=    7 fps=0.0 q=-1.0", 7}, Case{"\"x=\\\"1\\\" frame=9\"", 9},
                        Case{"frame=18446744073709551615", 18446744073709551615ull},
                        Case{"frame=18446744073709551616", std::nullopt}}) {
    EXPECT_EQ(parse_ffmpeg_progress_frame(c.payload), c.frame) << c.payload;
  }
}

// A job's log as the watch reads it: frames from FFmpeg's own status lines only, the output file
// from the last line naming one, several lines in one piece of text.
TEST(IntegrationJobLogWatch, FramesFromFFmpegStatusLinesAndTheLastOutputNamed) {
  // Records reported frames in order. The id is a member because job_id() returns a reference,
  // which must outlive the call.
  struct Frames final : JobContext {
    std::vector<std::uint64_t> reported;
    std::string id = "job";
    const std::string& job_id() const override { return id; }
    void report_frame(std::uint64_t frame) override { reported.push_back(frame); }
    void on_cancel(std::function<void()>) override {}
    bool cancel_requested() const override { return false; }
  } job;
  JobLogWatch watch(job);
  EXPECT_EQ(watch.output(), std::nullopt);
  watch.observe("[FFmpeg] frame=   10 fps=25 q=28.0");
  watch.observe("[VSPipe] frame=99");  // not FFmpeg's
  // Three lines in one call: the first has no frame and reports nothing, the second reports 20,
  // the third sets the output path.
  watch.observe("[FFmpeg] fps=25\n[FFmpeg] frame=   20 fps=25\n[DEBUG] Output file should be at: /v/a.mp4");
  // The marker must start the line: this indented one is ignored, so the output stays /v/a.mp4.
  watch.observe("  [DEBUG] Output file should be at: /v/indented.mp4");
  EXPECT_EQ(job.reported, (std::vector<std::uint64_t>{10, 20}));
  EXPECT_EQ(watch.output(), "/v/a.mp4");
  watch.observe("[DEBUG] Output file should be at: /v/b.mp4");
  EXPECT_EQ(watch.output(), "/v/b.mp4");
}

TEST(IntegrationIds, AreDistinctVersionFourUuids) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string id = platform::new_uuid_v4();
    EXPECT_TRUE(is_uuid_v4(id)) << id;
    seen.insert(id);
  }
  // The set drops duplicates, so a size of 200 proves that no identifier repeated.
  EXPECT_EQ(seen.size(), 200u);
}

TEST(IntegrationTokenFile, OnlyTheOwnerCanReadItAndItIsReplacedWhole) {
  auto dir = testing::fresh_dir("token");
  // The test does not create "sub" itself; the first write has to.
  auto file = dir / "sub" / "integration-token";
  ::umask(022);
  write_token_file(file, "first-token");
  // Shorter than the first token, so leftover bytes would show up in the text read back below.
  write_token_file(file, "second");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // With a umask of 022, default creation would give 0644 for the file and 0755 for its folder;
  // the tighter modes must be set explicitly.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "second");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 1);  // no temporary left
  remove_token_file(file);
  EXPECT_FALSE(std::filesystem::exists(file));
  // Removing a file that is already gone must not throw, since an exception here would fail the
  // test.
  remove_token_file(file);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavro::integration
