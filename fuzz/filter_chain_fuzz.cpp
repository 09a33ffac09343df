// libFuzzer target over the user's filter-chain check, with chains built from pieces that matter
// to FFmpeg's filter-graph syntax: an input byte below 0x80 is that character, any other byte is
// one piece of the list below (filter names, file options, quotes, backslashes, labels,
// separators, expansions). The first byte chooses a video or an audio chain.
//
// Faults: a crash, a leak, a hang, or an accepted chain that libavfilter reads as anything but a
// plain chain of filters that open no file.
#include "core/pipeline/ffmpeg_params_sanitizer.h"

extern "C" {
#include <libavfilter/avfilter.h>
}

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kPieces[] = {
    "scale",     "hflip",      "null",     "volume",       "format",      "select",    "geq",       "aresample",
    "pan",       "eq",         "movie",    "amovie",       "metadata",    "ametadata", "sendcmd",   "drawtext",
    "subtitles", "frei0r",     "overlay",  "split",        "asplit",      "=",         ":",         ",",
    ";",         "'",          "\"",       "\\",           "\\'",         "\\\\'",     "[a]",       "[in]",
    "@x",        "%{pts}",     "file=",    "f=",           "filename=",   "textfile=", "enable=",   "w=iw",
    "h=-2",      "eq(n\\,0)",  "/tmp/x",   "sws_flags=",   "threads=2",   "sws_dither=ed", "iw\\'*1", " ",
};

// Filters that open, write or load something; none may be in an accepted chain.
const std::set<std::string, std::less<>> kFileFilters{"movie", "amovie", "metadata", "ametadata", "sendcmd",
                                                      "asendcmd", "drawtext", "subtitles", "ass", "frei0r",
                                                      "frei0r_src", "ladspa", "lv2", "zmq", "azmq"};

bool plain_chain_of_safe_filters(const std::string& chain) {
  AVFilterGraph* graph = avfilter_graph_alloc();
  AVFilterInOut* inputs = nullptr;
  AVFilterInOut* outputs = nullptr;
  bool ok = avfilter_graph_parse2(graph, chain.c_str(), &inputs, &outputs) >= 0;
  for (unsigned i = 0; ok && i < graph->nb_filters; ++i)
    if (kFileFilters.count(graph->filters[i]->filter->name)) ok = false;
  for (AVFilterInOut* ends : {inputs, outputs}) {
    int count = 0;
    for (AVFilterInOut* e = ends; e; e = e->next, ++count)
      if (e->name) ok = false;
    if (count > 1) ok = false;
  }
  avfilter_inout_free(&inputs);
  avfilter_inout_free(&outputs);
  avfilter_graph_free(&graph);
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 512) return 0;
  const bool audio = data[0] & 1;
  std::string chain;
  for (std::size_t i = 1; i < size; ++i) {
    if (data[i] < 0x80)
      chain.push_back(static_cast<char>(data[i]));
    else
      chain.append(kPieces[(data[i] - 0x80) % std::size(kPieces)]);
  }
  if (!tavro::pipeline::is_safe_filter_chain(chain, audio)) return 0;
  // Accepted: libavfilter must read a plain chain of harmless filters (only accepted chains are
  // built here, since building a refused one could open files).
  if (chain.find('\0') != std::string::npos || !plain_chain_of_safe_filters(chain)) std::abort();
  // The whole parameter text through the sanitiser, for its faults alone.
  tavro::pipeline::sanitize_ffmpeg_params(std::string(audio ? "-af " : "-vf ") + chain + " -crf 20");
  return 0;
}
