#include "layering/static_storage_scan.h"

#include "layering/file_text.h"

#include <clang-c/CXCompilationDatabase.h>
#include <clang-c/Index.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <stdexcept>
#include <thread>

namespace tavro::layering {
namespace {

namespace fs = std::filesystem;

std::string text_of(CXString s) {
  const char* c = clang_getCString(s);
  std::string out = c ? c : "";
  clang_disposeString(s);
  return out;
}

bool under(const fs::path& file, const fs::path& root) {
  const auto rel = file.lexically_relative(root);
  return !rel.empty() && *rel.begin() != "..";
}

bool immutable(CXType t);

// Whether everything an object of type `t` reaches through a pointer or a smart pointer is
// immutable (the object itself aside).
bool reaches_only_constants(CXType t) {
  t = clang_getCanonicalType(t);
  switch (t.kind) {
    case CXType_ConstantArray:
    case CXType_IncompleteArray:
    case CXType_VariableArray:
    case CXType_DependentSizedArray:
      return reaches_only_constants(clang_getArrayElementType(t));
    case CXType_Pointer: {
      const CXType pointee = clang_getCanonicalType(clang_getPointeeType(t));
      return pointee.kind == CXType_FunctionProto || pointee.kind == CXType_FunctionNoProto || immutable(pointee);
    }
    case CXType_Record: {
      // A smart pointer owns or shares what it points to: that must be const too.
      static const std::regex smart_pointer(R"(^(const\s+)?(volatile\s+)?std::(__\d+::)?(unique_ptr|shared_ptr|weak_ptr)<)");
      if (clang_Type_getNumTemplateArguments(t) > 0 && std::regex_search(text_of(clang_getTypeSpelling(t)), smart_pointer))
        return immutable(clang_Type_getTemplateArgumentAsType(t, 0));
      return true;
    }
    default:
      return true;
  }
}

// Whether an object of type `t` can never be changed, neither itself nor what it reaches.
bool immutable(CXType t) {
  t = clang_getCanonicalType(t);
  if (t.kind == CXType_LValueReference || t.kind == CXType_RValueReference)
    // A reference is bound for good; what it refers to must not change.
    return immutable(clang_getPointeeType(t));
  // libclang answers an array's element type without its qualifiers; the array's own answer is its
  // elements'.
  return clang_isConstQualifiedType(t) && reaches_only_constants(t);
}

struct Visit {
  const fs::path& root;
  std::map<CXFile, std::optional<std::string>> files;  // the file's path under root, if it is there
  std::vector<MutableStatic> found;

  // The file under root that `location` is expanded in (a macro's use, not its definition).
  const std::optional<std::string>& file_of(CXSourceLocation location, unsigned* line) {
    CXFile file = nullptr;
    clang_getExpansionLocation(location, &file, line, nullptr, nullptr);
    auto [it, fresh] = files.try_emplace(file);
    if (fresh && file) {
      const fs::path path = fs::weakly_canonical(text_of(clang_getFileName(file)));
      if (under(path, root)) it->second = path.lexically_relative(root).string();
    }
    return it->second;
  }
};

CXChildVisitResult visit(CXCursor cursor, CXCursor, CXClientData data) {
  auto& v = *static_cast<Visit*>(data);
  const CXSourceLocation location = clang_getCursorLocation(cursor);
  // The standard library and the other libraries' headers hold nothing of ours.
  if (clang_Location_isInSystemHeader(location)) return CXChildVisit_Continue;
  if (clang_getCursorKind(cursor) == CXCursor_VarDecl && clang_Cursor_hasVarDeclGlobalStorage(cursor) == 1 &&
      clang_isCursorDefinition(cursor) && !immutable(clang_getCursorType(cursor))) {
    unsigned line = 0;
    if (const auto& file = v.file_of(location, &line))
      v.found.push_back({*file, static_cast<int>(line), text_of(clang_getCursorSpelling(cursor))});
  }
  return CXChildVisit_Recurse;
}

std::vector<MutableStatic> scan(CXIndex index, const CompileUnit& unit, const fs::path& root) {
  std::vector<const char*> argv;
  for (const auto& a : unit.args) argv.push_back(a.c_str());
  // Errors are what the scan needs to hear of; the warnings' analyses of every function were about
  // a sixth of its time.
  argv.push_back("-w");
  CXTranslationUnit tu = nullptr;
  const auto code = clang_parseTranslationUnit2(index, unit.file.c_str(), argv.data(), static_cast<int>(argv.size()), nullptr, 0,
                                                CXTranslationUnit_None, &tu);
  if (code != CXError_Success || !tu) throw std::runtime_error("libclang could not parse " + unit.file.string());
  std::string errors;
  for (unsigned i = 0, n = clang_getNumDiagnostics(tu); i < n; ++i) {
    CXDiagnostic d = clang_getDiagnostic(tu, i);
    if (clang_getDiagnosticSeverity(d) >= CXDiagnostic_Error)
      errors += text_of(clang_formatDiagnostic(d, clang_defaultDiagnosticDisplayOptions())) + "\n";
    clang_disposeDiagnostic(d);
  }
  Visit v{root, {}, {}};
  if (errors.empty()) clang_visitChildren(clang_getTranslationUnitCursor(tu), visit, &v);
  clang_disposeTranslationUnit(tu);
  if (!errors.empty()) throw std::runtime_error(unit.file.string() + " does not compile:\n" + errors);
  return v.found;
}

// The files a unity batch includes.
std::vector<fs::path> included_by(const fs::path& batch) {
  static const std::regex include(R"(^#include\s+"([^"]+)\")", std::regex::multiline);
  std::vector<fs::path> out;
  const std::string text = file_text(batch);
  for (std::sregex_iterator m(text.begin(), text.end(), include), end; m != end; ++m)
    out.push_back(fs::weakly_canonical((*m)[1].str()));
  return out;
}

// The scan leaves out what a unit loads from its precompiled header, so the header may hold none
// of the files under root: each header it is made of (CMake's list beside it) is another library's.
void check_precompiled_header(const fs::path& pch, const fs::path& root) {
  fs::path list = pch;
  list.replace_extension();
  if (!fs::exists(list)) throw std::runtime_error("no list of headers beside the precompiled header " + pch.string());
  static const std::regex include(R"(^#include\s*[<"]([^>"]+)[>"])", std::regex::multiline);
  const std::string text = file_text(list);
  for (std::sregex_iterator m(text.begin(), text.end(), include), end; m != end; ++m) {
    const fs::path header = (*m)[1].str();
    if (fs::exists(root / header) || (header.is_absolute() && under(fs::weakly_canonical(header), root)))
      throw std::runtime_error("the precompiled header " + pch.string() + " holds " + header.string() +
                               ", a file of the scanned tree: its variables would go unread");
  }
}

}  // namespace

CompileUnit unit_for(const CompileUnit& like, const fs::path& file) { return {file, like.args}; }

std::vector<CompileUnit> compile_units_under(const fs::path& build_dir, const fs::path& root_in) {
  const fs::path root = fs::weakly_canonical(root_in);
  CXCompilationDatabase_Error error = CXCompilationDatabase_NoError;
  CXCompilationDatabase db = clang_CompilationDatabase_fromDirectory(build_dir.c_str(), &error);
  if (error != CXCompilationDatabase_NoError) throw std::runtime_error("no compile_commands.json in " + build_dir.string());
  CXCompileCommands commands = clang_CompilationDatabase_getAllCompileCommands(db);
  std::vector<CompileUnit> units;
  std::set<fs::path> covered;
  std::set<std::string> headers_checked;
  for (unsigned i = 0, n = clang_CompileCommands_getSize(commands); i < n; ++i) {
    CXCompileCommand command = clang_CompileCommands_getCommand(commands, i);
    const fs::path dir = text_of(clang_CompileCommand_getDirectory(command));
    fs::path file = text_of(clang_CompileCommand_getFilename(command));
    if (file.is_relative()) file = dir / file;
    file = fs::weakly_canonical(file);
    std::vector<fs::path> files{file};
    if (!under(file, root)) {
      // A unity batch of a library under root is in the build tree, beside the library's objects.
      if (file.extension() != ".cxx" || file.filename().string().rfind("unity_", 0) != 0) continue;
      files = included_by(file);
      if (std::none_of(files.begin(), files.end(), [&](const fs::path& f) { return under(f, root); })) continue;
    }
    // A file that two targets compile (the fuzz targets' own copy of a library's files, say) is
    // read once.
    if (std::all_of(files.begin(), files.end(), [&](const fs::path& f) { return covered.count(f) > 0; })) continue;
    covered.insert(files.begin(), files.end());
    CompileUnit unit{file, {}};
    const unsigned argc = clang_CompileCommand_getNumArgs(command);
    for (unsigned a = 1; a < argc; ++a) {
      std::string arg = text_of(clang_CompileCommand_getArg(command, a));
      if (arg == "-o") {
        ++a;
        continue;
      }
      if (arg == "-c" || fs::weakly_canonical(dir / arg) == file) continue;
      if (arg == "-include-pch" && a + 1 < argc) {
        const std::string pch = text_of(clang_CompileCommand_getArg(command, a + 1));
        if (headers_checked.insert(pch).second) check_precompiled_header(dir / pch, root);
      }
      unit.args.push_back(std::move(arg));
    }
    units.push_back(std::move(unit));
  }
  clang_CompileCommands_dispose(commands);
  clang_CompilationDatabase_dispose(db);
  if (units.empty()) throw std::runtime_error("no unit of " + build_dir.string() + " compiles a file under " + root.string());
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const auto ext = entry.path().extension();
    if (entry.is_regular_file() && (ext == ".cpp" || ext == ".cc") && !covered.count(fs::weakly_canonical(entry.path())))
      units.push_back(unit_for(units.front(), entry.path()));
  }
  return units;
}

std::vector<MutableStatic> mutable_statics(const std::vector<CompileUnit>& units, const fs::path& root_in) {
  const fs::path root = fs::weakly_canonical(root_in);
  std::set<MutableStatic> found;
  std::vector<std::string> failures;
  std::mutex mutex;
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    // The declarations a unit loads from its precompiled header (the standard library's and the
    // other libraries' headers, nothing of ours) are left out of the visit: visiting them read the
    // whole header back for every unit, most of the scan's time.
    CXIndex index = clang_createIndex(/*excludeDeclarationsFromPCH=*/1, /*displayDiagnostics=*/0);
    for (std::size_t i; (i = next++) < units.size();) {
      try {
        auto here = scan(index, units[i], root);
        std::lock_guard lock(mutex);
        found.insert(here.begin(), here.end());
      } catch (const std::exception& e) {
        std::lock_guard lock(mutex);
        failures.push_back(e.what());
      }
    }
    clang_disposeIndex(index);
  };
  // Two parses at a time: more share the memory bus and the caches and take more processor time in
  // all (about 160 CPU-s with eight threads against 115 with one or two), while one alone would
  // make this the longest test by far.
  const std::size_t workers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, std::min<std::size_t>(2, units.size()));
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < workers; ++i) threads.emplace_back(work);
  for (auto& t : threads) t.join();
  if (!failures.empty()) {
    std::string all;
    for (const auto& f : failures) all += f + "\n";
    throw std::runtime_error(all);
  }
  return {found.begin(), found.end()};
}

}  // namespace tavro::layering
