// The three checks before a cloud job launch: the script allow-list, the interpreter that can
// import the Modal client, and where the launcher script lies.
#include "core/cloud_launcher/cloud_script_location.h"
#include "core/cloud_launcher/cloud_script_name.h"
#include "core/cloud_launcher/launch_error.h"
#include "core/cloud_launcher/modal_python.h"
#include "launcher_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

using namespace tavro;
using namespace tavro::cloud_launcher;
using namespace tavro::cloudtest;

namespace {

// Runs f and returns the text of its launch error, or a marker when it does not throw. Other
// exception types pass through and fail the test.
template <typename F>
std::string launch_failure(F&& f) {
  try {
    f();
  } catch (const CloudLaunchError& e) {
    return e.what();
  }
  return "(no failure)";
}

TEST(CloudScriptName, NormalisesThenChecksTheAllowList) {
  struct Case {
    std::string given;
    std::string answer;  // the name, or the failure text
  };
  // White space around the name is trimmed, including the no-break space, and letters are lowered,
  // so " RIFE.PY" with a tab becomes "rife.py". Either slash is refused before the list is
  // consulted. The allow-list refusal quotes the name as given, which is why " nope.py" shows two
  // spaces after the colon.
  for (const Case& c : std::vector<Case>{
           {" RIFE.PY\t", "rife.py"},
           {"Line_Dar\u212Aen.py", "line_darken.py"},  // the Kelvin sign lowers to k
           {"warp_sharpen.py", "warp_sharpen.py"},
           {"rife", "script_name is not allowlisted: rife"},
           {" nope.py", "script_name is not allowlisted:  nope.py"},
           {"x/rife.py", "script_name must not contain path separators"},
           {"x\\rife.py", "script_name must not contain path separators"},
           {"../rife.py", "script_name must not contain path separators"},
           {" \u00a0\t", "script_name is required"},
           {"", "script_name is required"},
       }) {
    // Takes either the returned name or the error text, so one comparison serves both kinds of
    // case.
    std::string got;
    try {
      got = validate_cloud_script_name(c.given);
    } catch (const CloudLaunchError& e) {
      got = e.what();
    }
    EXPECT_EQ(got, c.answer) << c.given;
  }
}

// The copies are created from the lowest rank to the highest, so each new one has to win over
// those already there: beside the executable, then under _up_ in the resource folder, then
// directly in the resource folder.
TEST(CloudScriptLocation, OnlyTheApplicationsOwnFoldersUnlessDevelopment) {
  ScratchFolder tmp("cloud-location");
  const fs::path project = tmp.path / "project";
  const fs::path dev = put_script(project / "src" / "cloud" / kCloudLauncherName, "#dev\n");
  python_runtime::HostFolders f;
  f.current_dir = project / "src";  // the back end's folder: the lookup steps up to the project
  f.resource_dir = tmp.path / "res";
  f.executable_dir = tmp.path / "bin";
  std::ostringstream log;

  // No copy in the application's folders: a release build refuses even with the working folder's copy.
  EXPECT_EQ(launch_failure([&] { find_cloud_script(f, log, false); }),
            "Could not find call_modal_function.py. Ensure the cloud scripts are bundled with the application.");
  EXPECT_EQ(find_cloud_script(f, log, true), dev);
  // The whole log is compared, which also shows that the refused lookup before it wrote nothing.
  EXPECT_EQ(log.str(), "[Cloud] Using dev cloud script: " + dev.string() + "\n");

  const fs::path beside = put_script(tmp.path / "bin" / "cloud" / kCloudLauncherName, "#exe\n");
  log.str("");
  EXPECT_EQ(find_cloud_script(f, log, false), beside);
  // A copy beside the executable is used without a log line.
  EXPECT_EQ(log.str(), "");
  const fs::path up = put_script(tmp.path / "res" / "_up_" / "src" / "cloud" / kCloudLauncherName, "#up\n");
  EXPECT_EQ(find_cloud_script(f, log, false), up);
  const fs::path bundled = put_script(tmp.path / "res" / "cloud" / kCloudLauncherName, "#res\n");
  // Drops whatever the _up_ lookup wrote, so the next comparison sees only the bundled copy's
  // line.
  log.str("");
  EXPECT_EQ(find_cloud_script(f, log, false), bundled);
  EXPECT_EQ(log.str(), "[Cloud] Using bundled cloud script: " + bundled.string() + "\n");
  // A development build prefers the source tree's copy.
  EXPECT_EQ(find_cloud_script(f, log, true), dev);
}

class ModalPython : public ::testing::Test {
 protected:
  // Builds a search whose runtime folder lies in the scratch folder and whose system folders come
  // only from the given colon-separated path. The limit of 2000 ms ends a probe that hangs.
  ModalPythonSearch search_with(const std::string& path) {
    ModalPythonSearch s;
    s.folders.local_data_dir = tmp.path / "data";
    s.search_path = path;
    s.probe_limit = std::chrono::milliseconds(2000);
    return s;
  }
  std::string failure(const ModalPythonSearch& s) {
    std::ostringstream log;
    return launch_failure([&] { find_modal_python(s, log); });
  }
  ScratchFolder tmp{"modal-python"};
  std::ostringstream log;
};

TEST_F(ModalPython, TheRuntimesInterpreterDecidesAlone) {
  const fs::path sys = tmp.path / "sys";
  // A capable system interpreter is on the search path throughout. The failures below therefore
  // show that a runtime that is present but unfit is never passed over for a system one.
  put_script(sys / "python3", fake_python("ok"));
  const fs::path runtime = runtime_python_under(tmp.path / "data");
  const std::string missing = "Bundled Python does not have Modal SDK installed (" + runtime.string() +
                              "). Install dependencies to include the 'modal' package.";
  struct Case {
    std::string body;
    bool passes;
  };
  // The probe's output must be exactly "ok" once outer white space is trimmed: "  ok " passes,
  // while "OK" and "ok then more" do not. The last body sleeps past the probe limit and gets the
  // same message as a missing SDK.
  for (const Case& c : std::vector<Case>{{fake_python("ok\n"), true},
                                         {fake_python("  ok \n"), true},
                                         {fake_python("OK"), false},
                                         {fake_python("ok then more"), false},
                                         {fake_python("ok", 1), false},
                                         {"#!/bin/sh\nsleep 30\n", false}}) {
    put_script(runtime, c.body);
    std::ostringstream out;
    if (c.passes) {
      EXPECT_EQ(find_modal_python(search_with(sys.string()), out), runtime) << c.body;
      EXPECT_EQ(out.str(), "[Cloud] Using bundled Python with Modal SDK: " + runtime.string() + "\n");
    } else {
      const auto t0 = std::chrono::steady_clock::now();
      EXPECT_EQ(failure(search_with(sys.string())), missing) << c.body;
      // The sleeping interpreter would take 30 seconds, so staying under 20 proves that the probe
      // was cut off and not waited for.
      EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
    }
  }
  // An interpreter that cannot start.
  put_script(runtime, "#!/nonexistent/interpreter\n");
  // Failing to start has its own message, apart from the missing SDK one. Only its beginning is
  // compared.
  EXPECT_EQ(failure(search_with(sys.string())).rfind("Failed to probe Modal SDK in bundled Python: ", 0), 0u);
}

// No runtime is written under data in this test, so the search falls through to the system
// folders.
TEST_F(ModalPython, WithoutARuntimeTheFirstCapableSystemNameOnAbsoluteFoldersWins) {
  const fs::path a = tmp.path / "a";
  const fs::path b = tmp.path / "b";
  put_script(a / "python", fake_python("no"));
  put_script(b / "python3", fake_python("ok", 3));
  const fs::path py = put_script(b / "py", fake_python("ok"));
  std::ostringstream out;
  // An interpreter that fails the probe does not end the search: python in a answers "no", python3
  // in b is refused although it is given "ok", and py in b is the one returned.
  EXPECT_EQ(find_modal_python(search_with(a.string() + ":" + b.string()), out), py);
  EXPECT_EQ(out.str(), "[Cloud] Using fallback system Python with Modal SDK: " + py.string() + "\n");

  // A relative or empty entry (the working folder) is never searched.
  const fs::path before = fs::current_path();
  // This interpreter would pass the probe, so the search would succeed if the working folder were
  // ever looked at.
  put_script(tmp.path / "cwd" / "python", fake_python("ok"));
  fs::current_path(tmp.path / "cwd");
  // The path holds a relative entry, an empty entry and folder a, whose only interpreter answers
  // "no". The text is kept and compared after the working folder is restored, so a failed check
  // cannot leave the process in the scratch folder.
  const std::string text = failure(search_with(".::" + a.string()));
  fs::current_path(before);
  EXPECT_EQ(text, "Could not find a Python installation with the Modal SDK. Install it in Tavro bundled runtime via Dependencies "
                  "or run: <bundled-python> -m pip install modal");
}

}  // namespace
