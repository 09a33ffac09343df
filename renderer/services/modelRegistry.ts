/**
 * The marketplace: downloadable model files, each model with its variants.
 * The built-in table is part of the front end; hub listings add models at
 * run time through `setDynamicMarketplaceModels`.
 */

export type ModelCategory = 'upscaling' | 'interpolation' | 'restoration' | 'scene-detection';

export interface ModelVariant {
  id: string;
  label: string;
  filename: string;
  format: 'onnx' | 'pth' | 'pkl';
  sizeMb: number;
  downloadUrl: string;
  fp16: boolean;
  recommended: boolean;
  checksumSha256?: string;
}

export interface MarketplaceModel {
  id: string;
  name: string;
  category: ModelCategory;
  architecture: string;
  scale: number;
  description: string;
  compatible: boolean;
  tags: string[];
  variants: ModelVariant[];
}

const DEFAULT_RELEASE_BASE = 'https://models.tavro.app/releases/download/models-v1';
/** Web storage key of a release base that replaces the default (a setting). */
export const MODEL_RELEASE_BASE_KEY = 'tavro-model-release-base';

/** Where the built-in files are downloaded from: the setting, else the default release. */
export function modelReleaseBase(): string {
  try {
    const stored = typeof localStorage === 'undefined' ? null : localStorage.getItem(MODEL_RELEASE_BASE_KEY);
    if (stored && stored.trim()) return stored.trim().replace(/\/+$/, '');
  } catch {
    // storage unavailable: the default
  }
  return DEFAULT_RELEASE_BASE;
}

export function buildModelVariant(filename: string, label: string, sizeMb: number, fp16 = false, recommended = false): ModelVariant {
  const dot = filename.lastIndexOf('.');
  return {
    id: filename.replace(/[^A-Za-z0-9]/g, '-').toLowerCase(),
    label,
    filename,
    format: filename.slice(dot + 1) as ModelVariant['format'],
    sizeMb,
    get downloadUrl() {
      return `${modelReleaseBase()}/${filename}`;
    },
    fp16,
    recommended,
  } as ModelVariant;
}

const v = buildModelVariant;

export const MARKETPLACE_MODELS: readonly MarketplaceModel[] = [
  {
    id: 'animejanai-hd-v3-sharp1-suc',
    name: 'AnimeJaNai HD V3 Sharp1 (SuperUltraCompact)',
    category: 'upscaling',
    architecture: 'animejanai',
    scale: 2,
    description: 'Sharp HD anime upscaler in its smallest and fastest form.',
    compatible: true,
    tags: ['anime', 'hd', 'sharp', 'lightweight'],
    variants: [
      v('2x_AnimeJaNai_HD_V3Sharp1_SuperUltraCompact_25k.pth', 'PyTorch', 0.2),
      v('2x_AnimeJaNai_HD_V3Sharp1_SuperUltraCompact_25k_clamp_fp16_op18.onnx', 'ONNX FP16', 0.1, true, true),
      v('2x_AnimeJaNai_HD_V3Sharp1_SuperUltraCompact_25k_clamp_op18.onnx', 'ONNX FP32', 0.2),
      v('2x_AnimeJaNai_HD_V3Sharp1_SuperUltraCompact_25k_clamp_fp16_op18_onnxslim.onnx', 'ONNX FP16 Slim', 0.1, true),
      v('2x_AnimeJaNai_HD_V3Sharp1_SuperUltraCompact_25k_clamp_op18_onnxslim.onnx', 'ONNX FP32 Slim', 0.2),
    ],
  },
  {
    id: 'animejanai-hd-v3-compact',
    name: 'AnimeJaNai HD V3 (Compact)',
    category: 'upscaling',
    architecture: 'animejanai',
    scale: 2,
    description: 'Balanced quality and speed for HD anime.',
    compatible: true,
    tags: ['anime', 'hd', 'balanced'],
    variants: [
      v('2x_AnimeJaNai_HD_V3_Compact_583k.pth', 'PyTorch', 2.4),
      v('2x_AnimeJaNai_HD_V3_Compact_583k_op18_fp16_clamp.onnx', 'ONNX FP16', 1.2, true, true),
      v('2x_AnimeJaNai_HD_V3_Compact_583k_op18_clamp.onnx', 'ONNX FP32', 2.4),
    ],
  },
  {
    id: 'realesr-animevideov3',
    name: 'RealESR AnimeVideo v3',
    category: 'upscaling',
    architecture: 'esrgan',
    scale: 2,
    description: 'Fast general-purpose anime video upscaler.',
    compatible: true,
    tags: ['anime', 'video', 'fast'],
    variants: [v('realesr-animevideov3.onnx', 'ONNX FP32', 2.4, false, true), v('realesr-animevideov3_fp16.onnx', 'ONNX FP16', 1.2, true)],
  },
  {
    id: 'realesrgan-x4plus-anime',
    name: 'RealESRGAN x4plus Anime',
    category: 'upscaling',
    architecture: 'esrgan',
    scale: 4,
    description: 'Four-times anime upscaler from the RealESRGAN family.',
    compatible: true,
    tags: ['anime', '4x'],
    variants: [v('RealESRGAN_x4plus_anime_6B.pth', 'PyTorch', 17.9), v('RealESRGAN_x4plus_anime_6B_fp16.onnx', 'ONNX FP16', 9.0, true, true)],
  },
  {
    id: 'dravik-shufflecugan',
    name: 'ShuffleCUGAN (Dravik)',
    category: 'upscaling',
    architecture: 'shufflecugan',
    scale: 2,
    description: 'Pixel-shuffle CUGAN variant tuned for speed.',
    compatible: true,
    tags: ['anime', 'fast'],
    variants: [v('dravik_shufflecugan.onnx', 'ONNX FP32', 1.6), v('dravik_shufflecugan_fp16.onnx', 'ONNX FP16', 0.8, true, true)],
  },
  {
    id: 'safmn-x2',
    name: 'SAFMN L Real LSDIR x2',
    category: 'upscaling',
    architecture: 'safmn',
    scale: 2,
    description: 'Real-world photo upscaler; the ONNX files are bound to a resolution.',
    compatible: false,
    tags: ['photo', 'real'],
    variants: [
      v('SAFMN_L_Real_LSDIR_x2.pth', 'PyTorch', 21.3),
      v('SAFMN_L_Real_LSDIR_x2_op18_fp16_720p_clamp.onnx', 'ONNX FP16 720p', 10.8, true, true),
      v('SAFMN_L_Real_LSDIR_x2_op18_720p_clamp.onnx', 'ONNX FP32 720p', 21.4),
      v('SAFMN_L_Real_LSDIR_x2_op18_fp16_1080p_clamp.onnx', 'ONNX FP16 1080p', 10.8, true),
      v('SAFMN_L_Real_LSDIR_x2_op18_1080p_clamp.onnx', 'ONNX FP32 1080p', 21.4),
    ],
  },
  {
    id: 'waifu2x-anime-denoise',
    name: 'Waifu2x Anime Style Art Denoise',
    category: 'upscaling',
    architecture: 'waifu2x',
    scale: 1,
    description: 'Noise removal for anime artwork at its own size.',
    compatible: false,
    tags: ['anime', 'denoise'],
    variants: [
      v('waifu2x_anime_style_art_noise1_model.onnx', 'Noise Level 1', 1.1),
      v('waifu2x_anime_style_art_noise2_model.onnx', 'Noise Level 2', 1.1, false, true),
      v('waifu2x_anime_style_art_noise3_model.onnx', 'Noise Level 3', 1.1),
      v('waifu2x_anime_style_art_rgb_noise0_model.onnx', 'RGB Noise 0', 1.1),
      v('waifu2x_anime_style_art_rgb_noise1_model.onnx', 'RGB Noise 1', 1.1),
      v('waifu2x_anime_style_art_rgb_noise2_model.onnx', 'RGB Noise 2', 1.1),
      v('waifu2x_anime_style_art_rgb_noise3_model.onnx', 'RGB Noise 3', 1.1),
    ],
  },
  {
    id: 'rife-v4.26',
    name: 'RIFE v4.26',
    category: 'interpolation',
    architecture: 'rife',
    scale: 2,
    description: 'The recommended RIFE model for frame interpolation.',
    compatible: true,
    tags: ['interpolation', 'flow'],
    variants: [v('rife426.pth', 'PyTorch', 23.0), v('rife426_fp16.onnx', 'ONNX FP16', 11.5, true, true), v('rife426.onnx', 'ONNX FP32', 23.0)],
  },
  {
    id: 'gmfss-fortuna',
    name: 'GMFSS Fortuna',
    category: 'interpolation',
    architecture: 'gmfss',
    scale: 2,
    description: 'GMFlow-based interpolation for anime, as a weight set of four files.',
    compatible: true,
    tags: ['anime', 'interpolation'],
    variants: [
      v('GMFSS_fortuna_feat.pkl', 'Feature Extractor', 3.1),
      v('GMFSS_fortuna_flownet.pkl', 'Flow Network', 18.0, false, true),
      v('GMFSS_fortuna_fusionnet.pkl', 'Fusion Network', 30.0),
      v('GMFSS_fortuna_metric.pkl', 'Metric Network', 0.5),
    ],
  },
  {
    id: 'vfss',
    name: 'VFSS',
    category: 'interpolation',
    architecture: 'vfss',
    scale: 2,
    description: 'Video frame synthesis for anime and real-world footage.',
    compatible: true,
    tags: ['interpolation'],
    variants: [v('vfss.onnx', 'ONNX FP32', 20.0, false, true), v('umss.onnx', 'ONNX FP32 (UMSS)', 20.0)],
  },
  {
    id: 'dpir-denoise-color',
    name: 'DPIR Denoise (Color)',
    category: 'restoration',
    architecture: 'dpir',
    scale: 1,
    description: 'Deep plug-and-play denoiser for colour video.',
    compatible: true,
    tags: ['denoise'],
    variants: [v('drunet_color.onnx', 'ONNX FP32', 130.0, false, true)],
  },
  {
    id: 'scunet-color-25',
    name: 'SCUNet Color 25',
    category: 'restoration',
    architecture: 'scunet',
    scale: 1,
    description: 'Medium-strength SCUNet denoiser.',
    compatible: true,
    tags: ['denoise'],
    variants: [v('scunet_color_25_clamp_op18_720p.onnx', 'ONNX FP32 720p', 72.0, false, true)],
  },
  {
    id: 'sc-davit',
    name: 'DaViT Scene Detection',
    category: 'scene-detection',
    architecture: 'davit',
    scale: 1,
    description: 'Scene-change classifier on a DaViT backbone.',
    compatible: true,
    tags: ['scene'],
    variants: [
      v('sc_davit_small.msft_in1k_256px_b100_30k_coloraug0.4.pth', 'PyTorch 30K', 187.0),
      v('sc_davit_small.msft_in1k_256px_b100_40k_coloraug0.4.pth', 'PyTorch 40K', 187.0),
    ],
  },
];

let dynamicModels: MarketplaceModel[] = [];

export function setDynamicMarketplaceModels(models: readonly MarketplaceModel[]): void {
  dynamicModels = [...models];
}

export function getDynamicMarketplaceModels(): MarketplaceModel[] {
  return [...dynamicModels];
}

export function getAllMarketplaceModels(): MarketplaceModel[] {
  const builtIn = new Set(MARKETPLACE_MODELS.map((model) => model.id));
  return [...MARKETPLACE_MODELS, ...dynamicModels.filter((model) => !builtIn.has(model.id))];
}

export function getModelById(id: string): MarketplaceModel | undefined {
  return getAllMarketplaceModels().find((model) => model.id === id);
}

export function getModelsByCategory(category: ModelCategory): MarketplaceModel[] {
  return getAllMarketplaceModels().filter((model) => model.category === category);
}

export function getCompatibleModels(): MarketplaceModel[] {
  return getAllMarketplaceModels().filter((model) => model.compatible);
}

/** Name, architecture or description containing the query (any case), or a tag, as stored, containing it lower-cased. */
export function modelMatchesQuery(model: MarketplaceModel, query: string): boolean {
  const needle = query.toLowerCase();
  return (
    model.name.toLowerCase().includes(needle) ||
    model.architecture.toLowerCase().includes(needle) ||
    model.description.toLowerCase().includes(needle) ||
    model.tags.some((tag) => tag.includes(needle))
  );
}

export function searchModels(query: string): MarketplaceModel[] {
  return getAllMarketplaceModels().filter((model) => modelMatchesQuery(model, query));
}
