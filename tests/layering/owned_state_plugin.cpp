// A clang plugin that finds, while a unit compiles, the variables of static or thread storage
// duration that can be changed, and writes them to a record beside the object (`<object>.statics`,
// or the file given by `-fplugin-arg-tavro_owned_state-out=<file>`) in the form owned_state_record.h
// describes. Namespace-scope variables, a function's or a lambda's `static` and `thread_local`
// variables and static data members count, also when a macro declares them, at the line of their
// definition (of the macro's use). A variable is immutable when it is const and so is everything
// it reaches through a pointer, a reference or a smart pointer in its type. The system headers and
// what the unit loads from a precompiled header are not read.
#include "owned_state_record.h"

#include <clang/AST/ASTConsumer.h>
#include <clang/AST/ASTContext.h>
#include <clang/AST/DeclCXX.h>
#include <clang/AST/DeclTemplate.h>
#include <clang/AST/RecursiveASTVisitor.h>
#include <clang/Basic/SourceManager.h>
#include <clang/Frontend/CompilerInstance.h>
#include <clang/Frontend/FrontendPluginRegistry.h>
#include <clang/Lex/PreprocessorOptions.h>
#include <llvm/Support/FileSystem.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/raw_ostream.h>

#include <dlfcn.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace clang;
namespace record = tavro::owned_state_record;

bool immutable(QualType t);

// Whether everything an object of type `t` reaches through a pointer or a smart pointer is
// immutable (the object itself aside).
bool reaches_only_constants(QualType t) {
  t = t.getCanonicalType();
  if (const auto* array = dyn_cast<ArrayType>(t.getTypePtr())) return reaches_only_constants(array->getElementType());
  if (const auto* pointer = dyn_cast<PointerType>(t.getTypePtr())) {
    const QualType pointee = pointer->getPointeeType().getCanonicalType();
    return pointee->isFunctionType() || immutable(pointee);
  }
  // A smart pointer owns or shares what it points to: that must be const too.
  if (const auto* spec = dyn_cast_or_null<ClassTemplateSpecializationDecl>(t->getAsCXXRecordDecl())) {
    const StringRef name = spec->getName();
    if (spec->isInStdNamespace() && (name == "unique_ptr" || name == "shared_ptr" || name == "weak_ptr") &&
        spec->getTemplateArgs().size() > 0 && spec->getTemplateArgs()[0].getKind() == TemplateArgument::Type)
      return immutable(spec->getTemplateArgs()[0].getAsType());
  }
  return true;
}

// Whether an object of type `t` can never be changed, neither itself nor what it reaches.
bool immutable(QualType t) {
  t = t.getCanonicalType();
  // A reference is bound for good; what it refers to must not change.
  if (const auto* reference = dyn_cast<ReferenceType>(t.getTypePtr())) return immutable(reference->getPointeeType());
  // An array is its elements, and its qualifiers are theirs.
  if (const auto* array = dyn_cast<ArrayType>(t.getTypePtr()))
    return immutable(array->getElementType().withCVRQualifiers(t.getCVRQualifiers()));
  return t.isConstQualified() && reaches_only_constants(t);
}

std::string real_path(StringRef name) {
  llvm::SmallString<256> out;
  if (llvm::sys::fs::real_path(name, out)) return name.str();
  return std::string(out);
}

std::string hash_of(StringRef bytes) {
  record::Hash hash;
  hash.add({bytes.data(), bytes.size()});
  return hash.hex();
}

// This plugin's own file, so that a record made by another version of it is not taken as current.
std::string plugin_path() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&plugin_path), &info) == 0 || !info.dli_fname) return {};
  return real_path(info.dli_fname);
}

class Finder : public RecursiveASTVisitor<Finder> {
 public:
  explicit Finder(const SourceManager& sources) : sources_(sources) {}

  // The standard library and the other libraries' headers hold nothing of ours.
  bool TraverseDecl(Decl* d) {
    if (d && !isa<TranslationUnitDecl>(d) && sources_.isInSystemHeader(d->getLocation())) return true;
    return RecursiveASTVisitor::TraverseDecl(d);
  }

  bool VisitVarDecl(VarDecl* v) {
    if (!v->hasGlobalStorage() || v->getDefinition() != v || immutable(v->getType())) return true;
    // Where the declaration is expanded: a macro's use, not its definition.
    const SourceLocation at = sources_.getExpansionLoc(v->getLocation());
    const FileEntry* file = sources_.getFileEntryForID(sources_.getFileID(at));
    if (!file) return true;
    auto [it, fresh] = paths_.try_emplace(file);
    if (fresh) it->second = real_path(file->getName());
    found_.insert("static " + std::to_string(sources_.getExpansionLineNumber(at)) + " " + v->getNameAsString() + " " + it->second);
    return true;
  }

  const std::set<std::string>& found() const { return found_; }

 private:
  const SourceManager& sources_;
  std::map<const FileEntry*, std::string> paths_;
  std::set<std::string> found_;
};

class Recorder : public ASTConsumer {
 public:
  Recorder(const CompilerInstance& compiler, std::string out) : compiler_(compiler), out_(std::move(out)) {}

  bool HandleTopLevelDecl(DeclGroupRef group) override {
    declarations_.insert(declarations_.end(), group.begin(), group.end());
    return true;
  }
  // What a precompiled header hands over is another library's.
  void HandleInterestingDecl(DeclGroupRef) override {}

  void HandleTranslationUnit(ASTContext& context) override {
    DiagnosticsEngine& diagnostics = compiler_.getDiagnostics();
    // A unit read in part could hide a variable: no record then.
    if (diagnostics.hasErrorOccurred()) return;
    const SourceManager& sources = context.getSourceManager();
    Finder finder(sources);
    for (Decl* d : declarations_) finder.TraverseDecl(d);

    std::string text = std::string(record::kHeader) + "\n";
    record::Hash definitions;
    for (const auto& [definition, undefine] : compiler_.getPreprocessorOpts().Macros)
      record::add_definition(definitions, definition, undefine);
    text += "defines " + definitions.hex() + "\n";
    std::set<const FileEntry*> read;
    for (unsigned i = 0, n = sources.local_sloc_entry_size(); i < n; ++i) {
      const SrcMgr::SLocEntry& entry = sources.getLocalSLocEntry(i);
      if (!entry.isFile() || entry.getFile().getFileCharacteristic() != SrcMgr::C_User) continue;
      const SrcMgr::ContentCache& content = entry.getFile().getContentCache();
      if (!content.OrigEntry || !read.insert(content.OrigEntry).second) continue;
      const auto bytes = content.getBufferDataIfLoaded();
      if (!bytes) continue;
      text += "read " + hash_of(*bytes) + " " + real_path(content.OrigEntry->getName()) + "\n";
    }
    const std::string plugin = plugin_path();
    auto plugin_bytes = llvm::MemoryBuffer::getFile(plugin);
    if (!plugin_bytes) return fail("cannot read the plugin's own file " + plugin);
    text += "read " + hash_of((*plugin_bytes)->getBuffer()) + " " + plugin + "\n";
    for (const auto& line : finder.found()) text += line + "\n";
    text += "end\n";

    // Written whole or not at all: a reader never sees half a record.
    const std::string part = out_ + ".part" + std::to_string(::getpid());
    {
      std::error_code error;
      llvm::raw_fd_ostream file(part, error);
      if (error) return fail("cannot write " + part + ": " + error.message());
      file << text;
      file.close();
      if (file.has_error()) return fail("cannot write " + part);
    }
    if (const auto error = llvm::sys::fs::rename(part, out_)) return fail("cannot write " + out_ + ": " + error.message());
  }

 private:
  void fail(const std::string& why) {
    DiagnosticsEngine& diagnostics = compiler_.getDiagnostics();
    diagnostics.Report(diagnostics.getCustomDiagID(DiagnosticsEngine::Error, "owned-state record: %0")) << why;
  }

  const CompilerInstance& compiler_;
  std::string out_;
  std::vector<Decl*> declarations_;
};

class Action : public PluginASTAction {
 public:
  std::unique_ptr<ASTConsumer> CreateASTConsumer(CompilerInstance& compiler, StringRef) override {
    std::string out = out_;
    const std::string& object = compiler.getFrontendOpts().OutputFile;
    if (out.empty() && !object.empty() && object != "-") out = object + ".statics";
    if (out.empty()) {
      DiagnosticsEngine& diagnostics = compiler.getDiagnostics();
      diagnostics.Report(diagnostics.getCustomDiagID(DiagnosticsEngine::Error,
                                                     "owned-state record: no object to write it beside; give -fplugin-arg-%0-out=<file>"))
          << std::string(record::kPluginName);
      return std::make_unique<ASTConsumer>();
    }
    return std::make_unique<Recorder>(compiler, out);
  }

  bool ParseArgs(const CompilerInstance& compiler, const std::vector<std::string>& args) override {
    for (const auto& arg : args) {
      if (arg.rfind("out=", 0) == 0) {
        out_ = arg.substr(4);
      } else {
        DiagnosticsEngine& diagnostics = compiler.getDiagnostics();
        diagnostics.Report(diagnostics.getCustomDiagID(DiagnosticsEngine::Error, "owned-state plugin: unknown argument '%0'")) << arg;
        return false;
      }
    }
    return true;
  }

  // The compile runs as ever; the record is made from the unit it parsed.
  ActionType getActionType() override { return AddAfterMainAction; }

 private:
  std::string out_;
};

}  // namespace

static FrontendPluginRegistry::Add<Action> registration(record::kPluginName.data(), "records the mutable variables of static storage");
