// build_tensorrt_engine through the command table's handler with the trtexec stand-in in the fake
// runtime tree: the fixed command line, the line events, confined output paths, refused extra
// arguments and the failure texts.
#include "core/jobs/trtexec_args.h"
#include "core/pipeline/active_pipelines.h"
#include "jobs_test_support.h"
#include "platform/process/job_group.h"
#include "platform/process/run_to_completion.h"
#include "support/eventually.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace tavro;
using namespace tavro::jobstest;

namespace {

class JobsEngineBuild : public JobsTest {
 protected:
  void SetUp() override {
    // The base class is set up first, before this fixture writes into its tree.
    JobsTest::SetUp();
    onnx = root() / "models" / "realesr.onnx";
    write_text(onnx, Json{{"record_to", record.string()}}.dump());
  }
  // The handler expects its arguments under the key "options"; the failure test leaves that key
  // out on purpose.
  Answer build(Json options) { return call("build_tensorrt_engine", {{"options", std::move(options)}}); }
  // Extra fields replace the defaults of the same name, so {"fp16", false} turns off the precision
  // set here.
  Json options(Json extra = Json::object()) {
    Json o{{"onnx_path", onnx.string()}, {"width", 1920}, {"height", 1080}, {"fp16", true}};
    o.update(extra);
    return o;
  }
  // The engine folder as the build resolves it.
  fs::path engine_root() { return fs::weakly_canonical(app_data() / ".tavro" / "models" / "engine"); }
  std::vector<std::string> recorded_argv() {
    // Parsing without exceptions turns unreadable text into a value that is no object, and the
    // result is then an empty list, so a comparison fails instead of the test throwing.
    Json r = Json::parse(read_text(record), nullptr, false);
    return r.is_object() ? r["argv"].get<std::vector<std::string>>() : std::vector<std::string>{};
  }

  fs::path onnx;
  // Set while the fixture is constructed, so it is ready when SetUp writes it into the model file.
  fs::path record = root() / "trtexec-record.json";
};

}  // namespace

TEST_F(JobsEngineBuild, BuildsWithTheFixedArgumentsAndSendsEveryLine) {
  // This replaces the whole document, so record_to has to be given again.
  write_text(onnx, Json{{"record_to", record.string()}, {"invalid_utf8", true}}.dump());
  Answer a = build(options());
  ASSERT_TRUE(a.ok) << a.text();
  EXPECT_EQ(a.value, "Engine built successfully");

  // The default name joins the model's stem, the precision and the size: realesr, fp16 and
  // 1920x1080.
  const fs::path engine = engine_root() / "realesr-fp16_1920x1080.engine";
  EXPECT_TRUE(fs::exists(engine));
  EXPECT_TRUE(fs::exists(engine.string() + ".cache"));
  std::vector<std::string> expected{(python_home() / "bin" / "trtexec.exe").string(),
                                    "--onnx=" + fs::canonical(onnx).string(),
                                    "--saveEngine=" + engine.string(),
                                    "--timingCacheFile=" + engine.string() + ".cache"};
  // Order counts in the comparison: program, the three paths, the fixed arguments, and the
  // precision flag last.
  for (const auto& arg : jobs::fixed_trtexec_args()) expected.push_back(arg);
  expected.push_back("--fp16");
  EXPECT_EQ(recorded_argv(), expected);
  const std::string path = Json::parse(read_text(record))["PATH"];
  // Only the start of PATH is fixed: the bin folder, then the runtime's root. What follows is left
  // open.
  EXPECT_EQ(path.rfind((python_home() / "bin").string() + ":" + python_home().string() + ":", 0), 0u) << path;

  const auto out = app.texts("engine-build-stdout");
  // front() and back() on an empty vector are undefined, so the test must stop here if no line
  // came.
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.front().rfind("&&&& RUNNING TensorRT.trtexec", 0), 0u);
  EXPECT_EQ(out.back().rfind("&&&& PASSED TensorRT.trtexec", 0), 0u);
  for (const auto& line : out) EXPECT_EQ(line.find("bad"), std::string::npos) << "invalid UTF-8 is skipped";
  const auto err = app.texts("engine-build-stderr");
  ASSERT_EQ(err.size(), 1u);
  EXPECT_EQ(err[0].rfind("[W] [TRT] ", 0), 0u);
}

TEST_F(JobsEngineBuild, OutputsStayInTheEngineFolder) {
  // Relative names land below the folder; blanks count as absent.
  ASSERT_TRUE(build(options({{"engine_path", "sub/x.engine"}, {"fp16", false}})).ok);
  EXPECT_TRUE(fs::exists(engine_root() / "sub" / "x.engine"));
  EXPECT_TRUE(fs::exists(engine_root() / "sub" / "x.engine.cache"));
  const std::vector<std::string> argv = recorded_argv();
  // With fp16 off no precision flag is passed at all; the default file name below says fp32
  // instead.
  EXPECT_EQ(std::count(argv.begin(), argv.end(), "--fp16"), 0);
  ASSERT_TRUE(build(options({{"engine_path", "  "}, {"timing_cache", "caches/t.cache"}, {"fp16", false}})).ok);
  EXPECT_TRUE(fs::exists(engine_root() / "realesr-fp32_1920x1080.engine"));
  EXPECT_TRUE(fs::exists(engine_root() / "caches" / "t.cache"));

  // The link needs an existing engine folder, which the two builds above have created. Its path
  // reads as inside the folder, so only resolving it shows that it leads out.
  const fs::path outside = root() / "outside";
  fs::create_directories(outside);
  fs::create_directory_symlink(outside, engine_root() / "link");
  const std::string within = "TensorRT outputs must stay within " + engine_root().string() + ": ";
  // "../../escape.engine" climbs from .tavro/models/engine to .tavro, and the message shows that
  // shortened path. For the link it shows the path before resolving. "sub/" stays inside but names
  // no file, so it gets a text of its own.
  const std::vector<std::pair<Json, std::string>> refused = {
      {{{"engine_path", (outside / "new" / "x.engine").string()}}, within + (outside / "new" / "x.engine").string()},
      {{{"engine_path", "../../escape.engine"}}, within + (engine_root().parent_path().parent_path() / "escape.engine").string()},
      {{{"engine_path", "link/x.engine"}}, within + (engine_root() / "link" / "x.engine").string()},
      {{{"timing_cache", (outside / "t.cache").string()}}, within + (outside / "t.cache").string()},
      {{{"engine_path", "sub/"}}, "TensorRT output path must include a filename: " + (engine_root() / "sub/").string()},
  };
  // The earlier builds have left a record; without removing it, the check that trtexec never
  // started would mean nothing.
  fs::remove(record);
  for (const auto& [fields, text] : refused) EXPECT_EQ(build(options(fields)).error(), text) << fields;
  EXPECT_FALSE(fs::exists(record)) << "trtexec never started";
  // A refused path must not have its parent folders created either, which "new/x.engine" would
  // reveal.
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_FALSE(fs::exists(outside / "new"));
}

TEST_F(JobsEngineBuild, ExtraArgumentsMaySetShapesAndPrecisionOnly) {
  // The list mixes options the build sets itself, options that load files, and a bare word.
  // --minShapes is an allowed option, but here its value is a path and not a shape, so values are
  // checked as well as names.
  const std::vector<std::string> refused = {"--saveEngine=/tmp/other.engine", "--timingCacheFile=/tmp/t.cache",
                                            "--plugins=/tmp/libevil.so",      "--staticPlugins=libx.so",
                                            "--dynamicPlugins=libx.so",       "--loadEngine=a.engine",
                                            "--minShapes=input:../../etc",    "--onnx=/tmp/other.onnx",
                                            "evil.engine"};
  for (const auto& arg : refused) {
    // The inner braces make a JSON array with one string, which is the form the command expects.
    Answer a = build(options({{"extra_args", {arg}}}));
    EXPECT_EQ(a.error(), "trtexec argument not allowed: " + arg +
                             " (extra arguments may only set input shapes, precision and builder options)");
  }
  // The arguments are checked before the model folder is made and before trtexec starts.
  EXPECT_FALSE(fs::exists(record));
  EXPECT_FALSE(fs::exists(app_data() / ".tavro" / "models")) << "nothing was created";

  const std::vector<std::string> allowed{"--minShapes=input:1x3x64x64", "--optShapes=input:1x3x720x1280", "--bf16",
                                         "--builderOptimizationLevel=5", "--memPoolSize=workspace:2048M"};
  ASSERT_TRUE(build(options({{"extra_args", allowed}})).ok);
  std::vector<std::string> argv = recorded_argv();
  // Extra arguments come last and in the order given. The 5 is the size of the allowed list and
  // must change with it.
  EXPECT_EQ(std::vector<std::string>(argv.end() - 5, argv.end()), allowed);

  // The stand-in itself refuses an argument the build would never give.
  process::ChildCommand direct(TAVRO_TRTEXEC_STANDIN);
  // The rest of this command line is what a build would pass, so the added --plugins is the one
  // reason for exit code 2.
  std::vector<std::string> args{"--onnx=" + onnx.string(), "--saveEngine=" + (root() / "e").string(),
                                "--timingCacheFile=" + (root() / "c").string()};
  for (const auto& arg : jobs::fixed_trtexec_args()) args.push_back(arg);
  args.push_back("--plugins=/tmp/libevil.so");
  direct.args(args);
  auto out = process::run_to_completion(std::move(direct));
  EXPECT_EQ(out.status.code, 2);
  EXPECT_NE(out.err.find("Refused argument: --plugins=/tmp/libevil.so"), std::string::npos);
  EXPECT_FALSE(fs::exists(root() / "e"));
}

TEST_F(JobsEngineBuild, FailuresAnswerTheirText) {
  write_text(onnx, Json{{"fail", "Network has dynamic or shape inputs, but no optimization profile"}}.dump());
  EXPECT_EQ(build(options()).error(), "trtexec failed with exit code: 1");
  const auto err = app.texts("engine-build-stderr");
  EXPECT_NE(std::find(err.begin(), err.end(),
                      "[E] Error[4]: Network has dynamic or shape inputs, but no optimization profile"),
            err.end());
  write_text(onnx, Json{{"fail", "x"}, {"exit_code", 3}}.dump());
  EXPECT_EQ(build(options()).error(), "trtexec failed with exit code: 3");
  // A process ended by a signal has no exit code, so the answer names the signal instead.
  write_text(onnx, Json{{"signal", 9}}.dump());
  EXPECT_EQ(build(options()).error(), "trtexec failed: killed by signal 9 (SIGKILL)");

  const fs::path missing = root() / "missing.onnx";
  EXPECT_EQ(build(options({{"onnx_path", missing.string()}})).error(),
            "Failed to resolve ONNX path " + missing.string() + ": No such file or directory");

  // A missing "options" and a string in place of a list are both refused while the arguments are
  // decoded, with the command's name in the text.
  EXPECT_EQ(call("build_tensorrt_engine", Json::object()).error(),
            "invalid args `options` for command `build_tensorrt_engine`: command build_tensorrt_engine missing required key options");
  EXPECT_EQ(build(options({{"extra_args", "--fp16"}})).error(),
            "invalid args `options` for command `build_tensorrt_engine`: invalid type: string \"--fp16\", expected a sequence");

  // Kept to the end, as the builds above need the program. The message lists both places in the
  // order they are searched.
  fs::remove(python_home() / "bin" / "trtexec.exe");
  EXPECT_EQ(build(options()).error(), "trtexec.exe not found at " +
                                          (python_home() / "vapoursynth64" / "plugins" / "vsmlrt-cuda" / "trtexec.exe").string() +
                                          " or " + (python_home() / "bin" / "trtexec.exe").string());
}

TEST_F(JobsEngineBuild, TrtexecInThePluginFolderComesFirstAndLeadsThePath) {
  const fs::path plugin_dir = python_home() / "vapoursynth64" / "plugins" / "vsmlrt-cuda";
  fs::create_directories(plugin_dir);
  // The plug-in folder now has a trtexec beside the one in bin, so the recorded program path shows
  // which is preferred.
  fs::create_symlink(TAVRO_TRTEXEC_STANDIN, plugin_dir / "trtexec.exe");
  fs::create_directories(python_home() / "Scripts");
  ASSERT_TRUE(build(options()).ok);
  EXPECT_EQ(recorded_argv().front(), (plugin_dir / "trtexec.exe").string());
  const std::string path = Json::parse(read_text(record))["PATH"];
  // The program's own folder leads, then bin, the runtime's root and Scripts, which was created
  // above.
  EXPECT_EQ(path.rfind(plugin_dir.string() + ":" + (python_home() / "bin").string() + ":" + python_home().string() + ":" +
                           (python_home() / "Scripts").string() + ":",
                       0),
            0u)
      << path;
}

TEST_F(JobsEngineBuild, AStopRequestEndsARunningBuild) {
  write_text(onnx, Json{{"delay_ms", 60000}}.dump());
  // The call blocks until trtexec ends, so it runs on a thread of its own while this one sends the
  // stop.
  auto answer = std::async(std::launch::async, [&] { return build(options()); });
  // Covers an early return from a failed ASSERT. The future of std::async waits for its task when
  // destroyed; this object is declared after it and so destroyed first, ending the child before
  // that wait begins.
  struct StopOnExit {
    pipeline::RunningPipelines& pipelines;
    ~StopOnExit() { pipelines.stop_all(); }
  } stop_on_exit{app.fresh.pipelines};
  bool running = false;
  // Waits at most about 20 seconds, 2000 rounds of 10 ms, for the child to be registered; a stop
  // sent sooner would find nothing to signal.
  for (int i = 0; i < 2000 && !running; ++i) {
    running = app.fresh.pipelines.has_children();
    if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(running);
  EXPECT_EQ(app.fresh.pipelines.stop_all().signalled.size(), 1u);
  // get() waits for the build to return, so the registry is looked at only after the build is done
  // with its child.
  EXPECT_EQ(answer.get().error(), "trtexec failed: killed by signal 9 (SIGKILL)");
  EXPECT_FALSE(app.fresh.pipelines.has_children());
}

TEST_F(JobsEngineBuild, CancellingTheBuildsJobEndsTrtexec) {
  write_text(onnx, Json{{"delay_ms", 60000}}.dump());
  auto answer = std::async(std::launch::async, [&] { return build(options()); });
  // Same guard as in the test above, but it goes through the job registry, the path under test
  // here.
  struct StopOnExit {
    process::RunningJobs& jobs;
    ~StopOnExit() { jobs.cancel_all(); }
  } stop_on_exit{app.fresh.jobs};
  // Waits for the child and not just the job, so the cancel has a process to signal. The full
  // qualification keeps the name apart from gtest's own testing namespace.
  ASSERT_TRUE(::tavro::testing::eventually([&] { return app.fresh.pipelines.has_children(); }));
  ASSERT_EQ(app.fresh.jobs.running(), 1u) << "the build is a job of its own";
  const process::TreeKillReport report = app.fresh.jobs.cancel_all();
  // Must hold before the first entry is read below.
  ASSERT_EQ(report.signalled.size(), 1u);
  EXPECT_EQ(report.signalled[0].name, "trtexec.exe");
  EXPECT_EQ(answer.get().error(), "trtexec failed: killed by signal 9 (SIGKILL)");
  EXPECT_FALSE(app.fresh.pipelines.has_children());
}
