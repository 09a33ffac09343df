/*
 * Runs link ingest on local paths, file URLs, malformed input and a clip served over loopback
 * HTTP, and checks the exact answer to each. The fixture's ingest() hands the URL to the download
 * function together with a Python command and the folder holding the helper script, and turns a
 * thrown failure into text, so results and errors are compared in the same way. Tests that need a
 * certain exit status or output write their own helper script into that folder. The last test goes
 * through the command, which has to find its runtime by itself.
 */
#include "core/media/link_ingest.h"
#include "commands/media/media_commands.h"
#include "media_test_support.h"
#include "platform/process/child.h"
#include "platform/process/stream_readers.h"

#include <fstream>
#include <regex>

using namespace tavro;
using namespace tavro::mediatest;

namespace {

// A loopback HTTP server serving one folder (Python's http.server), stopped with its group.
class LoopbackServer {
 public:
  // Port 0 lets the system pick a free port, so the number has to be read back from the server's
  // first output line. The constructor blocks until that line or the end of the output; port stays
  // 0 if no number was found.
  explicit LoopbackServer(const fs::path& folder) {
    process::ChildCommand cmd("python3");
    // Without -u Python would buffer its output to the pipe, and the read below could wait
    // forever. Requests are logged to stderr, so nothing has to drain stdout after the first line.
    cmd.args({"-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", folder.string()})
        .stdout_stream(process::Stdio::piped())
        .stderr_stream(process::Stdio::null());
    child_.emplace(process::spawn(cmd));
    // "Serving HTTP on 127.0.0.1 port 43210 (http://127.0.0.1:43210/) ..."
    std::string line;
    process::UniqueFd out = child_->take_stdout();
    for (char c; ::read(out.get(), &c, 1) == 1 && c != '\n';) line += c;
    std::smatch m;
    if (std::regex_search(line, m, std::regex("port (\\d+)"))) port = std::stoi(m[1]);
  }
  ~LoopbackServer() { child_->kill_group(); }
  int port = 0;

 private:
  std::optional<process::Child> child_;
};

media::IngestRuntime runtime_with(const fs::path& inference) {
  // The folder is captured by copy because the returned runtime outlives this call and its
  // reference parameter.
  return media::IngestRuntime{
      [](const media::MediaHost*) {
        process::ChildCommand python("python3");
        python.env("PYTHONNOUSERSITE", "1");
        return python;
      },
      [inference](const media::MediaHost*) { return inference; },
  };
}

}  // namespace

class MediaIngest : public MediaTest {
 protected:
  std::string ingest(const std::string& url, const fs::path& inference = TAVRO_DOWNLOAD_STANDIN) {
    try {
      return media::download_media_from_url(&app.handle, url, runtime_with(inference), media::local_link_check(app.handle));
    } catch (const std::exception& e) {
      return std::string("error: ") + e.what();
    }
  }
  fs::path ingest_dir() { return data_dir() / "com.tavro.app" / ".tavro" / "cache" / "ingest"; }
};

TEST_F(MediaIngest, LocalFilesAndFileUrlsAreAnsweredWithoutDownload) {
  fs::path file = dir() / "a b.mp4";
  std::ofstream(file) << "x";
  EXPECT_EQ(ingest("  " + file.string() + "\n"), file.string());
  EXPECT_EQ(ingest("file://" + (dir() / "a%20b.mp4").string()), file.string());
  EXPECT_EQ(ingest("FILE://localhost" + (dir() / "a%20b.mp4").string()), file.string());
  EXPECT_EQ(ingest("file://" + (dir() / "missing.mp4").string()), "error: Local file does not exist: " + (dir() / "missing.mp4").string());
  // A file URL naming another machine is never opened.
  EXPECT_EQ(ingest("file://server/share/clip.mp4"), "error: Could not convert file URL to local path");
  // No answer above got as far as creating the download folder.
  EXPECT_FALSE(fs::exists(ingest_dir()));
}

TEST_F(MediaIngest, RejectsWhatIsNeitherAPathNorAWebLink) {
  EXPECT_EQ(ingest("  "), "error: URL is required");
  EXPECT_EQ(ingest("videos/clip.mp4"), "error: Invalid URL: relative URL without a base");
  // An absolute path counts as local only if the file exists; otherwise it is parsed as a URL,
  // hence this message and not the one for a missing file URL.
  EXPECT_EQ(ingest((dir() / "missing.mp4").string()), "error: Invalid URL: relative URL without a base");
  EXPECT_EQ(ingest("ftp://example.com/a.mp4"),
            "error: Unsupported URL scheme 'ftp'. Supported: https://, http://, file://, or a local absolute path.");
  // The drive letter is read as a URL scheme and reported in lower case.
  EXPECT_EQ(ingest("C:\\Videos\\missing.mp4"),
            "error: Unsupported URL scheme 'c'. Supported: https://, http://, file://, or a local absolute path.");
  EXPECT_EQ(ingest("http://exa mple.com/a.mp4").rfind("error: Invalid URL: ", 0), 0u);
}

TEST_F(MediaIngest, DownloadsWebLinksThroughTheIngestScript) {
  fs::path site = folder("site");
  fs::copy_file(clip("av.mp4"), site / "clip.mp4");
  LoopbackServer server(site);
  ASSERT_GT(server.port, 0);
  const std::string base = "HTTP://127.0.0.1:" + std::to_string(server.port);

  std::string path = ingest("  " + base + "/clip.mp4 ");
  ASSERT_EQ(path.rfind("error", 0), std::string::npos) << path;
  EXPECT_EQ(fs::path(path).parent_path(), ingest_dir());
  // The name carries a version 4 UUID: the third group starts with 4, the fourth with 8, 9, a or
  // b.
  EXPECT_TRUE(std::regex_match(fs::path(path).filename().string(),
                               std::regex("tavro_ingest_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.mp4")));
  EXPECT_EQ(fs::file_size(path), fs::file_size(clip("av.mp4")));

  std::string missing = ingest(base + "/nothing.mp4");
  EXPECT_EQ(missing.rfind("error: URL download failed: ERROR: HTTP Error 404", 0), 0u) << missing;
}

// A non-zero exit wins over any printed text, blank output counts as no path, and the whole
// trimmed output is taken as one path, so two printed lines name no existing file.
TEST_F(MediaIngest, ReadsTheScriptsAnswerStrictly) {
  struct Case {
    std::string script;
    std::string answer;
  } cases[] = {
      {"import sys; print('partial'); sys.exit(1)",
       "error: URL download failed (yt-dlp exited with non-zero status). stdout='partial'"},
      {"print('')", "error: URL download completed but no output file path was detected."},
      {"print('/tmp/a.mp4'); print('/tmp/b.mp4')",
       "error: URL download helper returned a path that does not exist: /tmp/a.mp4\n/tmp/b.mp4"},
  };
  for (const auto& c : cases) {
    fs::path inference = folder("inference");
    fs::create_directories(inference / "utils");
    std::ofstream(inference / "utils" / "download_media.py") << c.script << "\n";
    EXPECT_EQ(ingest("https://example.com/v", inference), c.answer) << c.script;
  }
  fs::path empty = folder("empty");
  EXPECT_EQ(ingest("https://example.com/v", empty),
            "error: URL ingest helper script not found: " + (empty / "utils" / "download_media.py").string());
}

TEST_F(MediaIngest, TheCommandReportsAMissingRuntime) {
  Answer a = call("download_media_from_url", {{"url", "https://example.com/v.mp4"}});
  EXPECT_EQ(a.error(), "Failed to resolve bundled Python: Could not locate bundled Python environment");
}
