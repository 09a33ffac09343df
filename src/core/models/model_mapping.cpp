/*
 * Turns an engine id and a model name into a file or folder name by constant tables alone, without
 * touching the disk. Both inputs are lower-cased first; an engine id containing "rife" goes to the
 * version rule, and other ids are tested against the words of each family in table order. The
 * first family with a matching word supplies the alias table, and the lookup there is final. A
 * call writes one diagnostic line for its input and one for its outcome. A name that nothing maps
 * comes back in its original spelling, not lower-cased.
 */
#include "core/models/model_mapping.h"

#include "core/models/diagnostics.h"
#include "core/models/text_case.h"

#include <array>
#include <utility>

namespace tavro::models {
namespace {

using W = std::string_view;

// Keys in the alias tables are compared whole with the lower-cased model name, and separators are
// not stripped. A key must therefore be written in lower case, and each accepted spelling needs a
// row of its own.
constexpr std::array<ModelAlias, 4> kShufflecugan{{
    {"shufflecugan", "dravik_shufflecugan.onnx"},
    {"shufflecuganfp16", "dravik_shufflecugan_fp16.onnx"},
    {"dravikshufflecugan", "dravik_shufflecugan.onnx"},
    {"dravikshufflecuganfp16", "dravik_shufflecugan_fp16.onnx"},
}};
constexpr std::array<ModelAlias, 4> kEsrgan{{
    {"esrgan", "animevideov3.onnx"},
    {"animevideov3", "animevideov3.onnx"},
    {"animevideov3fp16", "animevideov3_fp16.onnx"},
    {"2xanimesharpv3fp16", "2x-AnimeSharpV3-fp16.onnx"},
}};
// The bare family name acts as a default here: "cugan" gives the 2x file, while the 3x and 4x
// files need their full keys.
constexpr std::array<ModelAlias, 4> kCugan{{
    {"cugan", "up2x-latest-conservative.onnx"},
    {"up2xlatestconservative", "up2x-latest-conservative.onnx"},
    {"up3xlatestconservative", "up3x-latest-conservative.onnx"},
    {"up4xlatestconservative", "up4x-latest-conservative.onnx"},
}};
constexpr std::array<ModelAlias, 1> kSpan{{{"span", "2x_ModernSpanimationV2_clamp_op20_fp16.onnx"}}};
constexpr std::array<ModelAlias, 1> kSafmn{{{"safmn", "SAFMN_L_Real_LSDIR_x2_op18_fp16_720p_clamp.onnx"}}};
constexpr std::array<ModelAlias, 1> kApisr{{{"apisr", "apisr_grl_4x_clamp_op18.onnx"}}};
constexpr std::array<ModelAlias, 1> kAniscale{{{"aniscale", "2x_AniScale2_Omni_i16_40K_clamp_fp16_op18.onnx"}}};
constexpr std::array<ModelAlias, 1> kAnimejanai{
    {{"animejanai", "2x_AnimeJaNai_HD_V3Sharp1_SuperUltraCompact_25k_clamp_fp16_op18.onnx"}}};
constexpr std::array<ModelAlias, 1> kWaifu2x{{{"waifu2x", "waifu2x_anime_style_art_scale2.0x_model.onnx"}}};
constexpr std::array<ModelAlias, 3> kCain{{
    {"rvp-v1", "rvpv1.onnx"},
    {"rvp-v2", "rvpv2.onnx"},
    {"cvp-v6", "cvpv6.onnx"},
}};
// These values carry no file extension, unlike those of most tables, so code using the answer
// cannot count on finding one.
constexpr std::array<ModelAlias, 3> kGmfss{{
    {"gmf-union", "GMFSS - Union"},
    {"gmf-fortuna", "GMFSS - Fortuna"},
    {"gmf-fortuna-union", "GMFSS - Fortuna Union"},
}};
constexpr std::array<ModelAlias, 2> kVfimamba{{
    {"vfimamba", "VFIMamba"},
    {"vfimamba-s", "VFIMamba_S"},
}};
constexpr std::array<ModelAlias, 2> kVfss{{
    {"vfss", "vfss.onnx"},
    {"umss", "umss.onnx"},
}};
constexpr std::array<ModelAlias, 1> kIfrnet{{{"ifrnet", "ifrnet.onnx"}}};
constexpr std::array<ModelAlias, 1> kIfunet{{{"ifunet", "ifunet.onnx"}}};
constexpr std::array<ModelAlias, 2> kEma{{
    {"ema-vfi", "ema_vfi.onnx"},
    {"ema", "ema_vfi.onnx"},
}};
constexpr std::array<ModelAlias, 1> kDain{{{"dain", "dain.onnx"}}};
constexpr std::array<ModelAlias, 1> kAnime4k{{{"anime4k", "anime4k.onnx"}}};
// The same file is reachable by a short task name and by a prefixed one: "denoise" and
// "dpir-denoise" both give drunet_color.onnx. The last four rows strip the "dpir_" prefix from
// full file names.
constexpr std::array<ModelAlias, 8> kDpir{{
    {"denoise", "drunet_color.onnx"},
    {"deblock", "drunet_deblocking_color.onnx"},
    {"dpir-denoise", "drunet_color.onnx"},
    {"dpir-deblock", "drunet_deblocking_color.onnx"},
    {"dpir_drunet_color.onnx", "drunet_color.onnx"},
    {"dpir_drunet_gray.onnx", "drunet_gray.onnx"},
    {"dpir_drunet_deblocking_color.onnx", "drunet_deblocking_color.onnx"},
    {"dpir_drunet_deblocking_grayscale.onnx", "drunet_deblocking_grayscale.onnx"},
}};
constexpr std::array<ModelAlias, 6> kScunet{{
    {"denoise-sharpen", "Rided_H264_SCUNet.onnx"},
    {"denoisesharpen", "Rided_H264_SCUNet.onnx"},
    {"scunet", "Rided_H264_SCUNet.onnx"},
    {"scunetfp16", "Rided_H264_SCUNet_FP16.onnx"},
    {"prismh264scunet", "Rided_H264_SCUNet.onnx"},
    {"prismh264scunetfp16", "Rided_H264_SCUNet_FP16.onnx"},
}};
constexpr std::array<ModelAlias, 1> kRealbasicvsr{{{"realbasicvsr", "realbasicvsr.pth"}}};
constexpr std::array<ModelAlias, 1> kBasicvsrpp{{{"basicvsrpp", "basicvsrpp.pth"}}};
constexpr std::array<ModelAlias, 1> kFtvsr{{{"ftvsr", "ftvsr.pth"}}};
// Hyphen and underscore spellings are separate rows because the lookup treats them as different
// names.
constexpr std::array<ModelAlias, 2> kMaxine{{
    {"maxine-vfx", "maxine_vfx.onnx"},
    {"maxine_vfx", "maxine_vfx.onnx"},
}};
constexpr std::array<ModelAlias, 1> kFmnet{{{"fmnet", "fmnet.onnx"}}};
constexpr std::array<ModelAlias, 1> kDeepdeband{{{"deepdeband", "deepdeband.onnx"}}};
// Key and file are equal, yet the row still matters: "HGGT_4x.onnx" is lower-cased, matches, and
// returns in the spelling stored here.
constexpr std::array<ModelAlias, 1> kHggt{{{"hggt_4x.onnx", "hggt_4x.onnx"}}};
// Names ending in .onnx are redirected to .pth files here, so the extension of the answer can
// differ from that of the request.
constexpr std::array<ModelAlias, 4> kMiavsr{{
    {"miavsr_reds_x4.pth", "MIAVSR_REDS_x4.pth"},
    {"miavsr_reds.onnx", "MIAVSR_REDS_x4.pth"},
    {"miavsr_vid4_x4.pth", "MIAVSR_Vid4_x4.pth"},
    {"miavsr_vid4.onnx", "MIAVSR_Vid4_x4.pth"},
}};

// Words are searched as substrings of the lower-cased engine id, so they must be lower case too.
// Keep each array size equal to its number of words: a surplus slot would hold an empty word,
// which is found in every engine id and would end the search at that family.
constexpr std::array<W, 1> wShufflecugan{"shufflecugan"};
constexpr std::array<W, 2> wEsrgan{"realesrgan", "esrgan"};
constexpr std::array<W, 2> wCugan{"realcugan", "cugan"};
constexpr std::array<W, 1> wSpan{"span"};
constexpr std::array<W, 1> wSafmn{"safmn"};
constexpr std::array<W, 1> wApisr{"apisr"};
constexpr std::array<W, 1> wAniscale{"aniscale"};
constexpr std::array<W, 1> wAnimejanai{"animejanai"};
constexpr std::array<W, 1> wWaifu2x{"waifu2x"};
constexpr std::array<W, 1> wCain{"cain"};
constexpr std::array<W, 1> wGmfss{"gmfss"};
constexpr std::array<W, 2> wVfimamba{"vfimamba", "state space"};
constexpr std::array<W, 2> wVfss{"vfss", "umss"};
constexpr std::array<W, 1> wIfrnet{"ifrnet"};
constexpr std::array<W, 1> wIfunet{"ifunet"};
// Three letters match anywhere in an engine id, so a new id containing "ema" lands in this family
// unless an earlier one claims it.
constexpr std::array<W, 1> wEma{"ema"};
constexpr std::array<W, 1> wDain{"dain"};
constexpr std::array<W, 1> wAnime4k{"anime4k"};
constexpr std::array<W, 1> wDpir{"dpir"};
constexpr std::array<W, 1> wScunet{"scunet"};
constexpr std::array<W, 1> wRealbasicvsr{"realbasicvsr"};
constexpr std::array<W, 1> wBasicvsrpp{"basicvsrpp"};
constexpr std::array<W, 1> wFtvsr{"ftvsr"};
constexpr std::array<W, 1> wMaxine{"maxine"};
constexpr std::array<W, 1> wFmnet{"fmnet"};
constexpr std::array<W, 1> wDeepdeband{"deepdeband"};
constexpr std::array<W, 1> wHggt{"hggt"};
constexpr std::array<W, 2> wMiavsr{"miavsr", "mia-vsr"};

// Order decides when an id contains words of several families. "shufflecugan" also contains
// "cugan", so its row must stay ahead of the cugan row, or its models would be looked up in the
// wrong table. The rows hold spans into the arrays above, which must remain objects of static
// lifetime.
constexpr std::array<ModelFamily, 28> kFamilies{{
    {"shufflecugan", wShufflecugan, kShufflecugan},
    {"esrgan", wEsrgan, kEsrgan},
    {"cugan", wCugan, kCugan},
    {"span", wSpan, kSpan},
    {"safmn", wSafmn, kSafmn},
    {"apisr", wApisr, kApisr},
    {"aniscale", wAniscale, kAniscale},
    {"animejanai", wAnimejanai, kAnimejanai},
    {"waifu2x", wWaifu2x, kWaifu2x},
    {"cain", wCain, kCain},
    {"gmfss", wGmfss, kGmfss},
    {"vfimamba", wVfimamba, kVfimamba},
    {"vfss", wVfss, kVfss},
    {"ifrnet", wIfrnet, kIfrnet},
    {"ifunet", wIfunet, kIfunet},
    {"ema", wEma, kEma},
    {"dain", wDain, kDain},
    {"anime4k", wAnime4k, kAnime4k},
    {"dpir", wDpir, kDpir},
    {"scunet", wScunet, kScunet},
    {"realbasicvsr", wRealbasicvsr, kRealbasicvsr},
    {"basicvsrpp", wBasicvsrpp, kBasicvsrpp},
    {"ftvsr", wFtvsr, kFtvsr},
    {"maxine", wMaxine, kMaxine},
    {"fmnet", wFmnet, kFmnet},
    {"deepdeband", wDeepdeband, kDeepdeband},
    {"hggt", wHggt, kHggt},
    {"miavsr", wMiavsr, kMiavsr},
}};

// Versions whose file name the general "rife_v4.<version>.onnx" pattern would get wrong. Without
// its row "46" would become rife_v4.46.onnx instead of rife_v4.6.onnx, and "23" would land in the
// 4 series.
constexpr std::array<std::pair<W, W>, 9> kRifeVersions{{
    {"4", "rife_v4.0.onnx"},
    {"23", "rife_v2.3.onnx"},
    {"46", "rife_v4.6.onnx"},
    {"415", "rife_v4.15.onnx"},
    {"418", "rife_v4.18.onnx"},
    {"422", "rife_v4.22.onnx"},
    {"425", "rife_v4.25.onnx"},
    {"426", "rife_v4.26.onnx"},
    {"426-heavy", "rife_v4.26_heavy.onnx"},
}};

std::string rife_file(std::string_view version) {
  for (const auto& [text, file] : kRifeVersions) {
    if (text == version) return std::string(file);
  }
  // An unlisted version is taken as the part behind "4.": "17" gives rife_v4.17.onnx. The text is
  // not checked, so the result may name a file that does not exist.
  return "rife_v4." + std::string(version) + ".onnx";
}

}  // namespace

std::span<const ModelFamily> model_families() { return kFamilies; }

// The caller passes both forms of the name: the lower-cased one is compared with the keys, the
// original is returned on a miss. The first equal key wins, so a duplicate further down a table
// would never be reached.
std::string lookup_model_alias(std::string_view lower_name, std::string_view name, std::span<const ModelAlias> table,
                               std::string_view family_label) {
  for (const ModelAlias& alias : table) {
    if (alias.key == lower_name) {
      diagnostic_line("[tavro][model-mapping] mapped " + std::string(family_label) + ": " + std::string(lower_name) +
                      " -> " + std::string(alias.file));
      return std::string(alias.file);
    }
  }
  diagnostic_line("[tavro][model-mapping] " + std::string(family_label) + " passthrough: " + std::string(name));
  return std::string(name);
}

std::string map_model_to_file(std::string_view engine_id, std::string_view model_name) {
  const std::string engine = unicode_lower(engine_id);
  const std::string lower = unicode_lower(model_name);
  diagnostic_line("[tavro][model-mapping] engine: " + engine + ", model_name: " + std::string(model_name));

  // Tested before the families, and both paths inside return, so an id containing "rife" never
  // reaches a family table.
  if (engine.find("rife") != std::string::npos) {
    constexpr std::string_view prefix = "rife-";
    if (lower.starts_with(prefix)) {
      // Cut from the lower-cased text, whose prefix was just checked, so "RIFE-426-Heavy" yields
      // "426-heavy" and finds its row.
      std::string version = lower.substr(prefix.size());
      std::string file = rife_file(version);
      diagnostic_line("[tavro][model-mapping] mapped rife version: " + version + " -> " + file);
      return file;
    }
    // Names without the "rife-" prefix, such as a complete file name, are left as they are.
    diagnostic_line("[tavro][model-mapping] mapped rife fallback: " + lower + " -> " + std::string(model_name));
    return std::string(model_name);
  }

  for (const ModelFamily& family : kFamilies) {
    for (std::string_view word : family.words) {
      if (engine.find(word) != std::string::npos) {
        // Returns even when the table has no entry for the name; later families are not tried.
        return lookup_model_alias(lower, model_name, family.aliases, family.label);
      }
    }
  }
  diagnostic_line("[tavro][model-mapping] passthrough: " + std::string(model_name));
  return std::string(model_name);
}

}  // namespace tavro::models
