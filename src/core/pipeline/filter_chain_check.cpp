#include "core/pipeline/filter_chain_check.h"

#include "core/pipeline/filter_allow_list.h"

#include "core/pipeline/codec_owners.h"
#include "core/pipeline/ffmpeg_libraries.h"

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavro::pipeline {

namespace {

// The white space libavfilter's graph reader skips between filters.
constexpr const char* kGraphSpaces = " \n\t\r";

struct AvTextFree {
  void operator()(char* p) const { ffmpeg_api()->av_free(p); }
};
using AvText = std::unique_ptr<char, AvTextFree>;

struct ChainFilter {
  std::string name;  // without an "@instance" suffix
  std::string args;
};

// Reads the chain the way avfilter_graph_parse2 does, with the same tokeniser (av_get_token) and
// the same terminators in the same order, without creating any filter: a filter is created with
// its options, and creating some (movie, frei0r, sendcmd...) opens files or loads code, so the
// names and options are judged before libavfilter builds anything. Answers nothing for anything
// beyond one plain chain: a label, a second chain, graph-wide flags, a stray character.
std::optional<std::vector<ChainFilter>> read_plain_chain(const std::string& text) {
  const char* p = text.c_str();
  p += std::strspn(p, kGraphSpaces);
  if (std::strncmp(p, "sws_flags=", 10) == 0) return std::nullopt;
  std::vector<ChainFilter> filters;
  for (;;) {
    p += std::strspn(p, kGraphSpaces);
    if (*p == '[') return std::nullopt;
    AvText name(ffmpeg_api()->av_get_token(&p, "=,;["));
    if (!name) return std::nullopt;
    ChainFilter f;
    f.name = name.get();
    f.name = f.name.substr(0, f.name.find('@'));
    if (*p == '=') {
      ++p;
      AvText args(ffmpeg_api()->av_get_token(&p, "[],;"));
      if (!args) return std::nullopt;
      f.args = args.get();
    }
    filters.push_back(std::move(f));
    if (*p == '[') return std::nullopt;
    p += std::strspn(p, kGraphSpaces);
    const char next = *p;
    if (next == '\0') return filters;
    if (next != ',') return std::nullopt;
    ++p;
  }
}

bool option_allowed(std::string_view name, const std::set<std::string_view>& allowed) {
  return name == "enable" || allowed.count(name) != 0;
}

// Resolves the option names of a filter's argument text as libavfilter does when it creates the
// filter (positional values take the filter's options in declaration order until the first
// "key=value"), with libavutil's own key/value reader, and checks each against the list.
bool arguments_allowed(const AVFilter& filter, const std::string& args, const std::set<std::string_view>& allowed) {
  if (args.empty()) return true;
  if (!filter.priv_class) return false;  // libavfilter refuses options for such a filter
  const AVClass* cls = filter.priv_class;
  void* obj = &cls;  // the option functions only read the class through the object's first field
  const AVOption* o = nullptr;
  int offset = -1;
  const char* p = args.c_str();
  while (*p) {
    const char* shorthand = nullptr;
    o = ffmpeg_api()->av_opt_next(obj, o);
    if (o) {
      if (o->type == AV_OPT_TYPE_CONST || o->offset == offset) continue;
      offset = o->offset;
      shorthand = o->name;
    }
    char* raw_key = nullptr;
    char* raw_value = nullptr;
    if (ffmpeg_api()->av_opt_get_key_value(&p, "=", ":", shorthand ? AV_OPT_FLAG_IMPLICIT_KEY : 0, &raw_key, &raw_value) < 0)
      return false;
    AvText key(raw_key), value(raw_value);
    if (*p) ++p;
    std::string_view name;
    if (key) {
      name = key.get();
      while ((o = ffmpeg_api()->av_opt_next(obj, o))) {
      }  // no positional value after a named one
    } else {
      name = shorthand;
    }
    if (!option_allowed(name, allowed)) return false;
  }
  return true;
}

// Every option of a created filter that differs from its default is on the filter's list.
bool set_options_allowed(const AVFilterContext& ctx, const std::set<std::string_view>& allowed) {
  if (!ctx.priv || !ctx.filter->priv_class) return true;
  for (const AVOption* o = nullptr; (o = ffmpeg_api()->av_opt_next(ctx.priv, o));) {
    if (o->type == AV_OPT_TYPE_CONST) continue;
    if (ffmpeg_api()->av_opt_is_set_to_default(ctx.priv, o) > 0) continue;
    if (!option_allowed(o->name, allowed)) return false;
  }
  return true;
}

// libavfilter builds the chain on a scratch graph (never configured, never run): it must read the
// same filters in the same order, with no label on the open ends.
bool libavfilter_reads_the_same(const std::string& text, const std::vector<ChainFilter>& filters, bool audio) {
  const FilterGraph graph = new_filter_graph(ffmpeg_api());
  if (!graph) return false;
  AVFilterInOut* inputs = nullptr;
  AVFilterInOut* outputs = nullptr;
  bool same = ffmpeg_api()->avfilter_graph_parse2(graph.get(), text.c_str(), &inputs, &outputs) >= 0 &&
              graph->nb_filters == filters.size();
  for (unsigned i = 0; same && i < graph->nb_filters; ++i) {
    const AVFilterContext& ctx = *graph->filters[i];
    const auto* allowed = allowed_filter_options(ctx.filter->name, audio);
    same = filters[i].name == ctx.filter->name && allowed && set_options_allowed(ctx, *allowed);
  }
  for (AVFilterInOut* ends : {inputs, outputs})
    for (AVFilterInOut* e = ends; e; e = e->next)
      if (e->name) same = false;
  ffmpeg_api()->avfilter_inout_free(&inputs);
  ffmpeg_api()->avfilter_inout_free(&outputs);
  return same;
}

}  // namespace

bool is_safe_filter_chain(std::string_view chain, bool audio) {
  // Without FFmpeg's filter library no chain can be checked, so none passes.
  if (!ffmpeg_api()) return false;
  quiet_library_log();  // refusals are reported by the caller
  if (chain.find('\0') != std::string_view::npos) return false;
  const std::string text(chain);
  auto filters = read_plain_chain(text);
  if (!filters) return false;
  for (const ChainFilter& f : *filters) {
    const auto* allowed = allowed_filter_options(f.name, audio);
    const AVFilter* filter = ffmpeg_api()->avfilter_get_by_name(f.name.c_str());
    if (!allowed || !filter || !arguments_allowed(*filter, f.args, *allowed)) return false;
  }
  return libavfilter_reads_the_same(text, *filters, audio);
}

}  // namespace tavro::pipeline
