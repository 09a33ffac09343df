/*
 * Checks how upscaling factors are found for a model: from a list of scale strings, from hints in
 * the file name, or from the ONNX graph itself, which a Python script reads in a child process.
 * The fixture lays out a working folder with its own copies of those scripts, so a test can
 * overwrite or delete one to provoke a failure. Imported models are placed in the granted
 * temporary folder and opened through the grants, whereas an engine's bundled models are found
 * through the probe places alone. For bundled models the graph's answer comes first and the file
 * name is the fallback.
 */
#include "core/model_probes/model_probes.h"

#include "commands/surface/command_call.h"
#include "files_env.h"
#include "platform/process/run_to_completion.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tavro {
namespace {

namespace fs = std::filesystem;
using model_probes::normalize_supported_scales;
using model_probes::scale_from_model_filename;
using test::write_file;
using Scales = std::vector<std::string>;

fs::path fixture(const std::string& name) {
  const char* root = std::getenv("TAVRO_TEST_FIXTURES");
  return fs::path(root ? root : "tests/fixtures") / "models" / name;
}

TEST(ModelScales, NormalisedAndHintedByName) {
  // Spaces, case and a trailing .0 are evened out, duplicates merge and the result is sorted: " 4X
  // " gives 4x, "2.0" and "2x" give one 2x, and 8x is dropped.
  EXPECT_EQ(normalize_supported_scales({" 4X ", "2.0", "8x", "2x"}), (Scales{"2x", "4x"}));
  // 1x is dropped as well, and "2.5" adds no entry of its own.
  EXPECT_EQ(normalize_supported_scales({"2.0x", "1x", "2.5", "x2", "3"}), (Scales{"2x", "3x"}));
  EXPECT_EQ(scale_from_model_filename("anime_x4plus.onnx"), Scales{"4x"});
  // The digit may stand on either side of the x, in either case, and one name can give several
  // scales.
  EXPECT_EQ(scale_from_model_filename("2x_model_4X.pth"), (Scales{"2x", "4x"}));
  // Digits after the first do not cancel the hint, so x264 reads as 2x.
  EXPECT_EQ(scale_from_model_filename("model_x264.onnx"), Scales{"2x"});
  EXPECT_EQ(scale_from_model_filename("model.onnx"), Scales{});
}

// A working folder with the development layout: src/inference/utils holds the probe scripts and
// src/external/python is Debian's prefix, so its interpreter runs with a valid Python home.
class ModelProbes : public test::FilesEnv {
 protected:
  void SetUp() override {
    // Must come before the skip: TearDown runs for a skipped test too, and it restores the old_cwd
    // that is saved here.
    FilesEnv::SetUp();
    if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
    places.folders.current_dir = cwd;
    places.models.current_dir = cwd;
    places.time_limit = std::chrono::seconds(60);
    fs::create_directories(cwd / "src/inference/utils");
    fs::create_directories(cwd / "src/external");
    fs::create_directory_symlink("/usr", cwd / "src/external/python");
    for (const char* script : {"onnx_import_probe.py", "onnx_scale_probe.py", "onnx_model_facts.py"})
      fs::copy_file(fixture(script), cwd / "src/inference/utils" / script);
    fs::create_directories(engine_dir());
    // Granted as a folder, so that grants.read accepts the models each test writes into it.
    grants.grant(system_temp, true);
  }
  fs::path engine_dir() const { return cwd / "src/external/models/esrgan"; }
  void tiny_onnx(const fs::path& out, int scale) {
    fs::create_directories(out.parent_path());
    process::ChildCommand command("/usr/bin/python3");
    command.args({fixture("make_tiny_onnx.py").string(), out.string(), std::to_string(scale)});
    auto made = process::run_to_completion(std::move(command));
    // ASSERT_TRUE needs a function returning void, and on failure it leaves this helper, not the
    // calling test.
    ASSERT_TRUE(made.status.success()) << made.err;
  }
  void script(const std::string& name, const std::string& body) { write_file(cwd / "src/inference/utils" / name, body); }
  // Returns the message of the refusal, or a fixed text that matches no expected message when
  // nothing is thrown. Exceptions not derived from std::runtime_error pass through and fail the
  // test.
  std::string rejection(const fs::path& model) {
    try {
      model_probes::probe_custom_model_import(grants.read(model.string()), places);
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "no rejection";
  }

  model_probes::ProbePlaces places;
  files::FileAccess grants;
};

TEST_F(ModelProbes, ImportProbeReadsATinyOnnxGraph) {
  // The name carries no x hint, so the 3x expected below can only come from the graph; the
  // upper-case ending must still count as onnx.
  tiny_onnx(system_temp / "tiny-3.ONNX", 3);
  auto probe = model_probes::probe_custom_model_import(grants.read((system_temp / "tiny-3.ONNX").string()), places);
  EXPECT_EQ(probe.file_kind, "onnx");
  EXPECT_EQ(probe.onnx_ok, true);
  EXPECT_EQ(probe.supported_scales, Scales{"3x"});
  ASSERT_EQ(probe.inputs.size(), 1u);
  EXPECT_EQ(types::write_onnx_io_desc(probe.inputs[0]).dump(), R"({"name":"input","shape":[1,3,8,8]})");
  EXPECT_EQ(probe.initializer_count, 1u);

  // A graph that cannot be read is reported inside the result, through onnx_ok and onnx_error, and
  // not thrown.
  write_file(system_temp / "broken.onnx", "not a graph");
  auto broken = model_probes::probe_custom_model_import(grants.read((system_temp / "broken.onnx").string()), places);
  EXPECT_EQ(broken.onnx_ok, false);
  EXPECT_TRUE(broken.onnx_error && !broken.onnx_error->empty());
}

TEST_F(ModelProbes, PthGetsTheNoteWithoutAChildAndOtherFilesAreRefused) {
  write_file(system_temp / "m.pth", "x");
  // Removes only the symbolic link, not /usr behind it. It stays gone for the rest of the test,
  // which is what makes the m.onnx case at the end fail.
  fs::remove(cwd / "src/external/python");  // no interpreter is needed
  auto probe = types::write_custom_model_import_probe(
      model_probes::probe_custom_model_import(grants.read((system_temp / "m.pth").string()), places));
  // Comparing the dumped text pins the key order too, and shows that the ONNX-only fields are left
  // out for a .pth file.
  EXPECT_EQ(probe.dump(), nlohmann::ordered_json({{"fileKind", "pth"},
                                                  {"supportedScales", nlohmann::json::array()},
                                                  {"inputs", nlohmann::json::array()},
                                                  {"outputs", nlohmann::json::array()},
                                                  {"note", model_probes::kPthPortabilityNote}})
                              .dump());
  write_file(system_temp / "m.bin", "x");
  write_file(system_temp / "noext", "x");
  // The file kind is judged before the interpreter is looked for; otherwise these would get the
  // message about the Python environment.
  EXPECT_EQ(rejection(system_temp / "m.bin"), "Probe only supports .onnx and .pth files");
  EXPECT_EQ(rejection(system_temp / "noext"), "Probe only supports .onnx and .pth files");
  write_file(system_temp / "m.onnx", "x");
  EXPECT_EQ(rejection(system_temp / "m.onnx"), "Could not locate bundled Python environment");
}

TEST_F(ModelProbes, ImportProbeFailuresAreWordedAndAHangingScriptIsStopped) {
  write_file(system_temp / "m.onnx", "x");
  const std::string long_out(300, 'a');
  // Each pair is a script body and the start of the message it must lead to. The first shows that
  // stderr is trimmed: ' boom \n' becomes "boom".
  const std::pair<std::string, std::string> cases[] = {
      {"import sys\nsys.stderr.write(' boom \\n')\nsys.exit(1)\n", "ONNX import probe failed: boom"},
      {"import sys\nsys.exit(1)\n", "ONNX import probe exited with non-zero status"},
      {"print('{\"supportedScales\": [], \"inputs\": [], \"outputs\": []}')\n",
       "Failed to parse ONNX import probe output: missing field `fileKind`"},
      {"print('" + long_out + "')\n", "Failed to parse ONNX import probe output: "},
      {"import time\ntime.sleep(30)\n", "ONNX import probe did not finish within 1 s"},
  };
  // Short enough to cut off the 30-second sleep, and also the time each of the other scripts has
  // to start and finish.
  places.time_limit = std::chrono::seconds(1);
  for (const auto& [body, text] : cases) {
    script("onnx_import_probe.py", body);
    // rfind with position 0 tests for a prefix, since a parser's own wording may follow the
    // expected text.
    EXPECT_EQ(rejection(system_temp / "m.onnx").rfind(text, 0), 0u) << rejection(system_temp / "m.onnx");
  }
  script("onnx_import_probe.py", "print('" + long_out + "')\n");
  const std::string said = rejection(system_temp / "m.onnx");
  // The script prints 300 letters; the bracket straight after the 200th proves that the quoted
  // output is cut there.
  EXPECT_NE(said.find(" (stdout: " + std::string(200, 'a') + ")"), std::string::npos) << said;
  fs::remove(cwd / "src/inference/utils/onnx_import_probe.py");
  EXPECT_EQ(rejection(system_temp / "m.onnx"),
            "ONNX import probe script not found: " + (cwd / "src/inference/utils/onnx_import_probe.py").string());
}

TEST_F(ModelProbes, EngineFolderListsAndProbesEveryModelFile) {
  tiny_onnx(engine_dir() / "a" / "tiny_x4.onnx", 2);  // the graph says 2x, the name 4x: the graph wins
  tiny_onnx(engine_dir() / "b" / "tiny_x4.onnx", 2);  // the same name again: listed and probed once
  write_file(engine_dir() / "up2x_a.pth", "x");
  write_file(engine_dir() / "b.param", "x");
  write_file(engine_dir() / "notes.txt", "x");
  // This file and the next are left out of the listing: one has nothing before its ending, the
  // other starts with "._". The ._cache folder below is not searched for the same reason.
  write_file(engine_dir() / ".onnx", "x");
  write_file(engine_dir() / "._x.onnx", "x");
  write_file(engine_dir() / "broken_x4.onnx", "x");  // the probe cannot read it: the name decides
  fs::create_directories(engine_dir() / "._cache");
  write_file(engine_dir() / "._cache" / "c.onnx", "x");
  // A link back to the folder being walked: following it would lead into the same tree again and
  // again.
  fs::create_directory_symlink(engine_dir(), engine_dir() / "loop");

  // The engine name is trimmed and lower-cased to find the esrgan folder. Files in subfolders
  // appear by bare name, in sorted order.
  EXPECT_EQ(model_probes::list_bundled_models_for_engine(" ESRGAN ", places),
            (Scales{"b.param", "broken_x4.onnx", "tiny_x4.onnx", "up2x_a.pth"}));
  auto text = [](const std::vector<types::OnnxScaleProbeResult>& results) {
    std::string out;
    for (const auto& r : results) out += types::write_onnx_scale_probe_result(r).dump() + "\n";
    return out;
  };
  const std::string probed = text(model_probes::probe_bundled_models_for_engine("esrgan", places));
  // b.param has no graph to probe and no hint in its name, so it stays listed with no scales.
  EXPECT_EQ(probed,
            "{\"filename\":\"b.param\",\"supported_scales\":[]}\n"
            "{\"filename\":\"broken_x4.onnx\",\"supported_scales\":[\"4x\"]}\n"
            "{\"filename\":\"tiny_x4.onnx\",\"supported_scales\":[\"2x\"]}\n"
            "{\"filename\":\"up2x_a.pth\",\"supported_scales\":[\"2x\"]}\n");

  // A probe that fails leaves every file to its name.
  script("onnx_scale_probe.py", "import sys\nsys.exit(1)\n");
  // Only tiny_x4.onnx changes, from the graph's 2x to the 4x of its name; the other three had no
  // graph answer to lose.
  EXPECT_EQ(text(model_probes::probe_bundled_models_for_engine("esrgan", places)),
            "{\"filename\":\"b.param\",\"supported_scales\":[]}\n"
            "{\"filename\":\"broken_x4.onnx\",\"supported_scales\":[\"4x\"]}\n"
            "{\"filename\":\"tiny_x4.onnx\",\"supported_scales\":[\"4x\"]}\n"
            "{\"filename\":\"up2x_a.pth\",\"supported_scales\":[\"2x\"]}\n");

  // A blank engine name or one without a folder gives an empty result, but a plain file where the
  // folder should be is an error.
  EXPECT_EQ(model_probes::list_bundled_models_for_engine("   ", places), Scales{});
  EXPECT_TRUE(model_probes::probe_bundled_models_for_engine("nosuch", places).empty());
  write_file(cwd / "src/external/models/file", "x");
  try {
    model_probes::list_bundled_models_for_engine("file", places);
    ADD_FAILURE() << "no rejection";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Failed to read model directory: ", 0), 0u) << e.what();
  }
}

}  // namespace
}  // namespace tavro
