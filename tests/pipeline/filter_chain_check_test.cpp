// The filter-chain check against quoting, escaping and nesting tricks, and the same chains run by
// Debian's FFmpeg under strace: a chain the check accepts opens nothing outside the job folder,
// and the tricks the check refuses do reach outside it when FFmpeg is given them directly.
#include "core/pipeline/ffmpeg_params_sanitizer.h"
#include "pipeline_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>

namespace tavro::pipeline::test {
namespace {

// "OUT" stands for a folder outside the job folder that holds "secret.png".
struct ChainCase {
  const char* chain;
  bool audio;
  bool safe;
  bool reaches_outside;  // given to FFmpeg directly, the chain opens or writes something in OUT
};

const ChainCase kChainCases[] = {
    // What users set: scaling, sharpening, expressions with quoted or escaped commas, timelines.
    {"scale=1280:-2,unsharp", false, true, false},
    {"scale=w='min(1280,iw)':h=-2", false, true, false},
    {"scale=w=min(1280\\,iw):h=-2:flags=lanczos , hflip", false, true, false},
    {"select='eq(n\\,0)+gt(scene,0.3)',setpts=N/FRAME_RATE/TB", false, true, false},
    {"geq=lum='p(X,Y)':cb=128:cr=128", false, true, false},
    {"eq=contrast=1.1:enable='between(t,0,1)'", false, true, false},
    {"format=yuv420p|yuv444p,'hflip'", false, true, false},
    {"hqdn3d=4:3:6:4.5,format=yuv420p", false, true, false},
    {"volume=2,aresample=async=1:osr=48000", true, true, false},
    {"pan=stereo|c0=c0|c1=c0,atempo=1.5", true, true, false},
    // A backslash is literal inside single quotes, so the quote closes where FFmpeg says it does.
    {"scale=w='iw\\'*1:h=-2,metadata=mode=print:file=OUT/pwned.txt", false, false, true},
    {"scale=w='iw\\'*1:h=-2[a];movie=OUT/secret.png[m];[a][m]overlay", false, false, true},
    {"scale=w=iw\\\\'*1:h=-2,metadata=mode=print:file=OUT/pwned.txt'", false, false, false},
    {"volume=volume='1\\'*1,ametadata=mode=print:file=OUT/pwned.txt", true, false, true},
    // Filter names spelled with quotes or escapes are still those filters.
    {"'movie'=OUT/secret.png[m];[in][m]overlay", false, false, true},
    {"mov\\ie=OUT/secret.png[m];[in][m]overlay", false, false, true},
    {"null,'metadata'=mode=print:file=OUT/pwned.txt", false, false, true},
    // Filters that read or write files, load code or run commands, under any option spelling.
    {"drawtext=textfile=OUT/secret.png", false, false, true},
    {"drawtext=text='%{localtime}'", false, false, false},
    {"subtitles=OUT/secret.png", false, false, true},
    {"sendcmd=f=OUT/secret.png,hflip", false, false, true},
    {"frei0r=filter_name=OUT/secret.png", false, false, true},
    {"amovie=OUT/secret.png", true, false, true},
    // Labels, second chains, graph-wide flags and empty filters.
    {"scale=2:2[x];[x]null", false, false, false},
    {"[in]null", false, false, false},
    {"null[out]", false, false, false},
    {"null;null", false, false, false},
    {"sws_flags=bicubic;scale=2:2", false, false, false},
    {"hflip,,vflip", false, false, false},
    {"", false, false, false},
    // Options not on a filter's list, and filters from the other kind of chain.
    {"scale=2:2:sws_dither=ed", false, false, false},
    {"hflip=threads=2", false, false, false},
    {"volume=2", false, false, false},
    {"scale=2:2", true, false, false},
};

std::string with_outside(std::string chain, const fs::path& outside) {
  for (std::size_t at; (at = chain.find("OUT")) != std::string::npos;) chain.replace(at, 3, outside.string());
  return chain;
}

// The files FFmpeg tried to open, create, rename or remove, and whether each was for writing.
struct FileAccess {
  std::string path;
  bool write;
};

std::vector<FileAccess> run_ffmpeg_traced(const ChainCase& c, const std::string& chain, const fs::path& job) {
  const fs::path trace = job / "strace.log";
  // --seccomp-bpf: only the traced calls stop FFmpeg, not every call of its start-up.
  std::vector<std::string> args{"-f", "-qq", "--seccomp-bpf", "-o", trace.string(),
                                "-e", "trace=open,openat,creat,rename,renameat,renameat2,unlink,unlinkat,mkdir,"
                                      "mkdirat,link,linkat,symlink,symlinkat,truncate,execve",
                                "ffmpeg", "-nostdin", "-v", "quiet", "-f", "lavfi"};
  if (c.audio)
    args.insert(args.end(), {"-i", "sine=duration=0.2", "-af", chain, "-y", "out.mka"});
  else
    args.insert(args.end(), {"-i", "testsrc=size=32x32:rate=5:duration=0.4", "-vf", chain, "-y", "out.mkv"});
  process::ChildCommand cmd("strace");
  cmd.args(args).current_dir(job);
  process::run_to_completion(std::move(cmd));

  std::vector<FileAccess> out;
  static const std::regex call(R"(^\d+\s+(\w+)\((?:AT_FDCWD, |\d+, )?\"([^\"]*)\"(.*)$)");
  std::istringstream lines(read_text(trace));
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, call)) continue;
    fs::path p(m[2].str());
    if (p.is_relative()) p = job / p;
    const std::string name = m[1].str(), rest = m[3].str();
    bool write = name != "open" && name != "openat" && name != "execve";
    if (rest.find("O_WRONLY") != std::string::npos || rest.find("O_RDWR") != std::string::npos ||
        rest.find("O_CREAT") != std::string::npos)
      write = true;
    out.push_back({p.lexically_normal().string(), write});
  }
  fs::remove(trace);
  return out;
}

bool starts_with_path(const std::string& path, const fs::path& folder) {
  const std::string f = folder.string() + "/";
  return path.rfind(f, 0) == 0;
}

// Reads only of the system's own files (libraries, configuration, /proc, /dev) and of the job
// folder; writes only in the job folder.
std::vector<std::string> escapes(const std::vector<FileAccess>& accesses, const fs::path& job) {
  std::vector<std::string> bad;
  for (const auto& a : accesses) {
    if (starts_with_path(a.path, job)) continue;
    bool system = false;
    for (const char* root : {"/usr/", "/lib/", "/lib64/", "/etc/", "/proc/", "/sys/", "/dev/"})
      if (a.path.rfind(root, 0) == 0) system = true;
    if (system && !a.write) continue;
    bad.push_back((a.write ? "write " : "read ") + a.path);
  }
  return bad;
}

TEST(PipelineFilterChain, QuotingAndNestingTricksAgainstTheCheckAndFfmpeg) {
  ASSERT_EQ(::system("strace -V >/dev/null 2>&1"), 0) << "strace is needed (scripts/setup installs it)";
  TempDir tree;
  const fs::path outside = tree / "outside";
  fs::create_directories(outside);
  ASSERT_TRUE(run_tool("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "color=red:size=16x16", "-frames:v", "1",
                                  (outside / "secret.png").string()})
                  .status.success());
  // FFmpeg under strace takes about a second a chain: four run at a time.
  const std::size_t count = std::size(kChainCases);
  std::vector<std::vector<std::string>> escaped(count);
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> runners;
  for (int r = 0; r < 4; ++r)
    runners.emplace_back([&] {
      for (std::size_t i; (i = next++) < count;) {
        // A refused chain that reaches nothing outside has nothing to show under FFmpeg.
        if (!kChainCases[i].safe && !kChainCases[i].reaches_outside) continue;
        const fs::path job = tree / ("job" + std::to_string(i));
        fs::create_directories(job);
        escaped[i] = escapes(run_ffmpeg_traced(kChainCases[i], with_outside(kChainCases[i].chain, outside), job), job);
      }
    });
  for (auto& t : runners) t.join();

  for (std::size_t i = 0; i < count; ++i) {
    const ChainCase& c = kChainCases[i];
    SCOPED_TRACE(with_outside(c.chain, outside));
    EXPECT_EQ(is_safe_filter_chain(with_outside(c.chain, outside), c.audio), c.safe);
    if (c.safe) EXPECT_EQ(escaped[i], std::vector<std::string>{});
    if (c.reaches_outside) {
      bool touched_outside = false;
      for (const auto& b : escaped[i]) touched_outside |= b.find(outside.string()) != std::string::npos;
      EXPECT_TRUE(touched_outside) << "the trick no longer reaches FFmpeg's file access";
    }
  }
}

TEST(PipelineFilterChain, NulBytesAndTheParameterTextPath) {
  EXPECT_FALSE(is_safe_filter_chain(std::string("hflip\0,movie=x", 14), false));
  SanitizedParams p = sanitize_ffmpeg_params("-vf \"scale=w='iw\\'*1:h=-2,metadata=mode=print:file=/tmp/x\" -crf 20");
  EXPECT_EQ(p.args, (std::vector<std::string>{"-crf", "20"}));
  ASSERT_EQ(p.dropped.size(), 1u);
  EXPECT_EQ(p.dropped[0].rfind("[FFmpegBuilder] Dropping option with an unsafe value: -vf ", 0), 0u);
}

}  // namespace
}  // namespace tavro::pipeline::test
