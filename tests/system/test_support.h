// Temporary folders, environment changes and fake programs for the system and files tests.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace tavro::test {

namespace fs = std::filesystem;

// A folder of its own for one test, removed with its contents when the object goes. A copy would
// remove the same folder, so keep one object per folder.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "tavro-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters, so it needs the string's own writable
    // buffer.
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// Sets or unsets variables for one test and restores them afterwards.
class EnvScope {
 public:
  ~EnvScope() {
    for (const auto& [name, old] : saved_) {
      // An empty optional means that the variable did not exist before, so it is removed instead
      // of being set to an empty text.
      if (old) ::setenv(name.c_str(), old->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }
  void set(const std::string& name, const std::string& value) {
    remember(name);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  void unset(const std::string& name) {
    remember(name);
    ::unsetenv(name.c_str());
  }

 private:
  void remember(const std::string& name) {
    // Keeps the first value seen, so setting a name several times still restores what was there
    // before the test.
    if (saved_.count(name)) return;
    const char* v = std::getenv(name.c_str());
    // Copied at once, because a later setenv may invalidate the pointer from getenv.
    saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

inline void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  // The temporary stream is closed at the end of the statement, so the file is complete on return.
  std::ofstream(p, std::ios::binary) << text;
}

inline std::string read_file(const fs::path& p) {
  // A file that can't be opened reads as an empty text.
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A shell script named `name` in `dir`.
inline void write_script(const fs::path& dir, const std::string& name, const std::string& body) {
  // The interpreter is given by its full path, so the script also runs when a test has replaced
  // PATH.
  write_file(dir / name, "#!/bin/sh\n" + body + "\n");
  ::chmod((dir / name).c_str(), 0755);
}

}  // namespace tavro::test
