/*
 * Runs the conversion of .pth models to ONNX with a real Python child process. Each test lays out
 * a source file and a script in a temporary tree, calls run_pth_to_onnx_conversion and then checks
 * the files left behind, the log on stderr or the ConversionError text. Some tests use the
 * converter script from the fixtures, others write short scripts that exit, crash or record what
 * they were given. Nearly all of them compare the complete folder listing, so a leftover temporary
 * file makes them fail.
 */
#include "core/models/pth_conversion.h"

#include "platform/process/run_to_completion.h"
#include "temp_tree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tavro::models {
namespace {

namespace fs = std::filesystem;
using testing::TempTree;

// Debian's interpreter with its own prefix as Python home; the converter and the checks need its
// torch and onnx packages.
const fs::path kPython = "/usr/bin/python3";
const fs::path kPythonHome = "/usr";

// Without the environment variable the path is relative, so the tests must then be started from
// the folder that contains tests/fixtures.
fs::path fixture(const std::string& name) {
  const char* root = std::getenv("TAVRO_TEST_FIXTURES");
  return fs::path(root ? root : "tests/fixtures") / "models" / name;
}

// A file that cannot be opened reads as an empty string, which then shows up as a failed
// comparison in the caller.
std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

process::ChildOutput run_python(const std::vector<std::string>& args) {
  process::ChildCommand command(kPython.native());
  command.args(args);
  return process::run_to_completion(std::move(command));
}

// Sorted, because a directory listing has no fixed order and the callers compare whole lists.
std::vector<fs::path> folder_entries(const fs::path& folder) {
  std::vector<fs::path> entries;
  for (const auto& entry : fs::directory_iterator(folder)) entries.push_back(entry.path().filename());
  std::sort(entries.begin(), entries.end());
  return entries;
}

class ModelsPthConversion : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running.
    if (!fs::exists(kPython)) GTEST_SKIP() << "no /usr/bin/python3";
  }

  // A tiny TorchScript network, built on first use.
  fs::path tiny_model() {
    fs::path model = tree / "tiny.pth";
    if (!fs::exists(model)) {
      auto made = run_python({fixture("make_tiny_model.py").native(), model.native()});
      // An ASSERT cannot be used here, because it returns without a value and this function must
      // return a path.
      EXPECT_TRUE(made.status.success()) << made.err;
    }
    return model;
  }

  PthConversion conversion(const fs::path& script, const fs::path& source, bool fp16) const {
    // The extension is replaced on a copy of the path, so the source keeps its name and the target
    // lies beside it: m/x.pth gives m/x.onnx.
    return {kPython, kPythonHome, script, source, fs::path(source).replace_extension("onnx"), fp16, nullptr};
  }

  TempTree tree;
};

TEST_F(ModelsPthConversion, ConvertsATinyModelInFullAndHalfPrecision) {
  for (bool fp16 : {false, true}) {
    // Each precision gets its own folder, so the listing below shows the files of one run only.
    fs::path source = tree.dir(fp16 ? "half" : "full") / "net.pth";
    fs::copy_file(tiny_model(), source);
    ::testing::internal::CaptureStderr();
    run_pth_to_onnx_conversion(conversion(fixture("convert_model_esrgan.py"), source, fp16));
    const std::string log = ::testing::internal::GetCapturedStderr();

    // A second script reads the result and prints its element type and shape, which proves that
    // the fp16 flag reached the exported model.
    auto checked = run_python({fixture("check_onnx.py").native(), (source.parent_path() / "net.onnx").native()});
    ASSERT_TRUE(checked.status.success()) << checked.err;
    EXPECT_EQ(checked.out, fp16 ? "FLOAT16 1x3x16x16\n" : "FLOAT 1x3x16x16\n");
    EXPECT_EQ(folder_entries(source.parent_path()), (std::vector<fs::path>{"net.onnx", "net.pth"}));
    EXPECT_NE(log.find("[ModelConversion] Running conversion command...\n"), std::string::npos);
    // What the script prints is passed on to the log under its own tag, apart from the runner's
    // "[ModelConversion]" lines.
    EXPECT_NE(log.find("[Conversion] exporting\n"), std::string::npos);
    EXPECT_NE(log.find("[ModelConversion] Successfully converted to ONNX: " + (source.parent_path() / "net.onnx").string()),
              std::string::npos);
  }
}

TEST_F(ModelsPthConversion, ACorruptModelFailsAndLeavesNoOnnxFile) {
  fs::path source = tree.file("m/broken.pth", "this is not a model");
  ::testing::internal::CaptureStderr();
  try {
    run_pth_to_onnx_conversion(conversion(fixture("convert_model_esrgan.py"), source, false));
    FAIL() << "conversion of a corrupt file succeeded";
  } catch (const ConversionError& error) {
    EXPECT_STREQ(error.what(), "Model conversion failed with status: exit code: 1");
  }
  const std::string log = ::testing::internal::GetCapturedStderr();
  // The script's own explanation appears in the log only; the exception carries just the exit
  // status.
  EXPECT_NE(log.find("[Conversion] cannot load "), std::string::npos);
  EXPECT_EQ(folder_entries(tree / "m"), std::vector<fs::path>{"broken.pth"});
}

TEST_F(ModelsPthConversion, ScriptOutcomesBecomeTheirTexts) {
  fs::path source = tree.file("m/x.pth");
  struct Case {
    const char* body;
    std::string error;
  };
  // Four ways to fail: a plain exit code, success without any output file, an exit code after a
  // partial output, and death by a signal, which is reported by number and name instead of as an
  // exit code.
  const Case cases[] = {
      {"import sys; sys.exit(3)", "Model conversion failed with status: exit code: 3"},
      {"pass", "Conversion completed but ONNX file not found: " + (tree / "m/x.onnx").string()},
      // A partial output of a failing script does not stay behind.
      {"import sys\nopen(sys.argv[sys.argv.index('--output') + 1], 'w').write('half')\nsys.exit(2)",
       "Model conversion failed with status: exit code: 2"},
      {"import os; os.kill(os.getpid(), 9)", "Model conversion failed with status: killed by signal 9 (SIGKILL)"},
  };
  for (const Case& c : cases) {
    // Each round overwrites the same script file, while the source stays in another folder so that
    // the listing below is not disturbed.
    fs::path script = tree.file("scripts/convert.py", c.body);
    ::testing::internal::CaptureStderr();
    try {
      run_pth_to_onnx_conversion(conversion(script, source, false));
      // This records the failure and carries on, so the remaining cases still run.
      ADD_FAILURE() << c.body;
    } catch (const ConversionError& error) {
      EXPECT_EQ(error.what(), c.error) << c.body;
    }
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(folder_entries(tree / "m"), std::vector<fs::path>{"x.pth"}) << c.body;
  }
}

TEST_F(ModelsPthConversion, ChildGetsArgumentVectorAndPythonEnvironment) {
  // As text "python3.9" sorts after "python3.11", so the expected choice of 3.11 further down
  // shows that the versions are compared as numbers.
  tree.dir("home/lib/python3.9");
  tree.dir("home/lib/python3.11");
  tree.dir("home/lib/python3.10");
  // A shell would split this name at the blanks and the semicolon. It arrives whole only when the
  // arguments are passed as a vector.
  fs::path source = tree.file("m/my model; rm -rf x.pth");
  fs::path record = tree / "record.txt";
  fs::path script = tree.file("scripts/convert.py",
                              "import os, sys\n"
                              "out = sys.argv[sys.argv.index('--output') + 1]\n"
                              "with open(" + std::string("'") + record.string() + "', 'w') as f:\n"
                              "    f.write('\\n'.join(sys.argv[1:]) + '\\n')\n"
                              "    for k in ('PYTHONHOME', 'PYTHONNOUSERSITE', 'PYTHONPATH'):\n"
                              "        f.write(k + '=' + os.environ.get(k, '') + '\\n')\n"
                              "    f.write('PATH=' + os.environ['PATH'].split(':' + os.environ.get('TAVRO_OWN_PATH', '?'))[0] + '\\n')\n"
                              "open(out, 'w').write('onnx')\n");
  // The interpreter must still run with a home that is not its own: point only the record at it.
  PthConversion c{kPython, kPythonHome, script, source, fs::path(source).replace_extension("onnx"), true, nullptr};
  ::setenv("TAVRO_OWN_PATH", std::getenv("PATH"), 1);
  ::testing::internal::CaptureStderr();
  run_pth_to_onnx_conversion(c);
  ::testing::internal::GetCapturedStderr();

  std::istringstream lines(read_file(record));
  std::vector<std::string> got;
  for (std::string line; std::getline(lines, line);) got.push_back(line);
  // Six arguments, three Python variables and one PATH line make ten.
  ASSERT_EQ(got.size(), 10u);
  EXPECT_EQ(got[0], "--input");
  EXPECT_EQ(got[1], source.string());
  EXPECT_EQ(got[2], "--output");
  // Only the folder and the extension are checked, since the name the child writes to need not be
  // the target's.
  EXPECT_EQ(fs::path(got[3]).parent_path(), tree / "m") << "the child writes beside the target";
  EXPECT_TRUE(got[3].ends_with(".onnx"));
  EXPECT_EQ(got[4], "--fp16");
  EXPECT_EQ(got[5], "true");
  EXPECT_EQ(got[6], "PYTHONHOME=/usr");
  EXPECT_EQ(got[7], "PYTHONNOUSERSITE=1");
  // This holds where python3.11 is the library folder chosen under /usr, so the expected text
  // depends on the installed Python.
  EXPECT_EQ(got[8], "PYTHONPATH=/usr/lib/python3.11/site-packages:/usr/lib/python3.11:/usr");
  EXPECT_EQ(got[9], "PATH=/usr:/usr/Scripts:/usr/Library/bin:/usr/bin");
  // Whatever name the child was given, its content must end up at the target.
  EXPECT_EQ(read_file(c.target), "onnx");

  EXPECT_EQ(conversion_python_lib_dir(tree / "home"), tree / "home/lib/python3.11");
  // With no library folder to choose from, the answer is a fixed python3.12 path, returned
  // although it does not exist.
  EXPECT_EQ(conversion_python_lib_dir(tree / "nowhere"), tree / "nowhere/lib/python3.12");
}

TEST_F(ModelsPthConversion, AMissingInterpreterIsASpawnFailure) {
  fs::path source = tree.file("m/x.pth");
  // The script is missing as well, but starting the interpreter fails first, so the error speaks
  // of the spawn.
  PthConversion c{tree / "no-python", kPythonHome, tree / "s.py", source, tree / "m/x.onnx", false, nullptr};
  ::testing::internal::CaptureStderr();
  try {
    run_pth_to_onnx_conversion(c);
    FAIL();
  } catch (const ConversionError& error) {
    EXPECT_STREQ(error.what(), "Failed to spawn conversion process: No such file or directory");
  }
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(folder_entries(tree / "m"), std::vector<fs::path>{"x.pth"});
}

}  // namespace
}  // namespace tavro::models
