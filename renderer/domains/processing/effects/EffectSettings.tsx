import { Group, NativeSelect, SegmentedControl, Stack, Text, TextInput } from '@mantine/core';
import {
  CHROMA_KEY_PRESET_OPTIONS,
  DESCALE_KERNEL_OPTIONS,
  EFFECT_SLIDER_META,
  QTGMC_PRESET_OPTIONS,
  SCENE_DETECT_MODEL_OPTIONS,
  WARP_BLUR_TYPE_OPTIONS,
  type SliderMeta,
} from './effectControlSchema';
import {
  LINE_DARKEN_PRESET_OPTIONS,
  lineDarkenPresetOf,
  lineDarkenPresetValues,
  readDescaleCoefficient,
  readDescaleHeight,
  readDescaleTaps,
  type LineDarkenPreset,
} from './effectControlRules';
import type { EffectValues } from './effectValues';
import { LabelledSlider } from './LabelledSlider';
import { ParsedNumberField } from './ParsedNumberField';

export interface EffectSettingsProps {
  operationType: string;
  values: EffectValues;
  onChange: (patch: Partial<EffectValues>) => void;
}

function EffectSlider({ label, meta, value, onChange }: { label: string; meta: SliderMeta; value: number; onChange: (value: number) => void }) {
  return <LabelledSlider label={label} min={meta.min} max={meta.max} step={meta.step} value={value} onChange={onChange} />;
}

const Note = ({ children }: { children: string }) => (
  <Text size="xs" c="dimmed">
    {children}
  </Text>
);

const UNIT = EFFECT_SLIDER_META.sharpness;

/** The controls of one built-in effect type. */
export function EffectSettings({ operationType, values, onChange }: EffectSettingsProps) {
  switch (operationType) {
    case 'color_fix':
      return (
        <Stack gap="sm">
          <EffectSlider label="Wavelet Levels" meta={EFFECT_SLIDER_META.waveletLevels} value={values.waveletLevels} onChange={(waveletLevels) => onChange({ waveletLevels })} />
          <EffectSlider label="Color Strength" meta={UNIT} value={values.colorStrength} onChange={(colorStrength) => onChange({ colorStrength })} />
          <Note>Wavelet-based color transfer from a reference clip.</Note>
        </Stack>
      );
    case 'chroma_key': {
      const preset = CHROMA_KEY_PRESET_OPTIONS.find((option) => option.value.toLowerCase() === values.keyColor.toLowerCase());
      return (
        <Stack gap="sm">
          <NativeSelect
            label="Key Preset"
            data={[...(preset ? [] : [{ value: '', label: 'Custom' }]), ...CHROMA_KEY_PRESET_OPTIONS]}
            value={preset?.value ?? ''}
            onChange={(event) => event.currentTarget.value && onChange({ keyColor: event.currentTarget.value })}
          />
          <TextInput label="Key Color" value={values.keyColor} onChange={(event) => onChange({ keyColor: event.currentTarget.value })} />
          <EffectSlider label="Tolerance" meta={UNIT} value={values.tolerance} onChange={(tolerance) => onChange({ tolerance })} />
          <EffectSlider label="Softness" meta={UNIT} value={values.softness} onChange={(softness) => onChange({ softness })} />
          <SegmentedControl
            data={[
              { value: 'off', label: 'Spill: Off' },
              { value: 'on', label: 'Spill: On' },
            ]}
            value={values.spillSuppression ? 'on' : 'off'}
            onChange={(value) => onChange({ spillSuppression: value === 'on' })}
          />
        </Stack>
      );
    }
    case 'scene_detect':
      return (
        <Stack gap="sm">
          <NativeSelect label="Model" data={[...SCENE_DETECT_MODEL_OPTIONS]} value={values.sceneModel} onChange={(event) => onChange({ sceneModel: event.currentTarget.value })} />
          <EffectSlider label="Threshold" meta={UNIT} value={values.sceneThreshold} onChange={(sceneThreshold) => onChange({ sceneThreshold })} />
        </Stack>
      );
    case 'sharpening':
      return (
        <Stack gap="sm">
          <EffectSlider label="Sharpness" meta={UNIT} value={values.sharpness} onChange={(sharpness) => onChange({ sharpness })} />
          <Note>AMD FidelityFX CAS — adaptive sharpening without ringing.</Note>
        </Stack>
      );
    case 'warp_sharpen':
      return (
        <Stack gap="sm">
          <EffectSlider label="Depth (Strength)" meta={EFFECT_SLIDER_META.warpDepth} value={values.warpDepth} onChange={(warpDepth) => onChange({ warpDepth })} />
          <EffectSlider label="Edge Threshold" meta={EFFECT_SLIDER_META.warpThresh} value={values.warpThresh} onChange={(warpThresh) => onChange({ warpThresh })} />
          <NativeSelect
            label="Blur Type"
            data={[...WARP_BLUR_TYPE_OPTIONS]}
            value={String(values.warpBlurType)}
            onChange={(event) => onChange({ warpBlurType: Number(event.currentTarget.value) })}
          />
          <EffectSlider label="Blur Level" meta={EFFECT_SLIDER_META.warpBlur} value={values.warpBlur} onChange={(warpBlur) => onChange({ warpBlur })} />
          <SegmentedControl
            data={[
              { value: '0', label: 'Luma Only' },
              { value: '1', label: 'Luma + Chroma' },
            ]}
            value={String(values.warpChroma)}
            onChange={(value) => onChange({ warpChroma: Number(value) })}
          />
          <Note>Warp-based edge sharpening — ideal for anime line art.</Note>
        </Stack>
      );
    case 'line_darken':
      return (
        <Stack gap="sm">
          <NativeSelect
            label="Preset"
            data={[...LINE_DARKEN_PRESET_OPTIONS]}
            value={lineDarkenPresetOf(values.lineDarkenStrength, values.lineDarkenCap, values.lineDarkenThinning)}
            onChange={(event) => {
              const patch = lineDarkenPresetValues(event.currentTarget.value as LineDarkenPreset);
              if (patch) onChange(patch);
            }}
          />
          <EffectSlider label="Strength" meta={EFFECT_SLIDER_META.lineDarkenStrength} value={values.lineDarkenStrength} onChange={(lineDarkenStrength) => onChange({ lineDarkenStrength })} />
          <EffectSlider label="Luma Cap" meta={EFFECT_SLIDER_META.lineDarkenCap} value={values.lineDarkenCap} onChange={(lineDarkenCap) => onChange({ lineDarkenCap })} />
          <EffectSlider label="Thinning" meta={EFFECT_SLIDER_META.lineDarkenThinning} value={values.lineDarkenThinning} onChange={(lineDarkenThinning) => onChange({ lineDarkenThinning })} />
          <Note>FastLineDarkenMOD — darkens edges and lines for cleaner anime output.</Note>
        </Stack>
      );
    case 'temporal_fix':
      return (
        <Stack gap="sm">
          <EffectSlider label="Strength" meta={EFFECT_SLIDER_META.temporalStrength} value={values.temporalStrength} onChange={(temporalStrength) => onChange({ temporalStrength })} />
          <EffectSlider label="Radius (Frames)" meta={EFFECT_SLIDER_META.temporalRadius} value={values.temporalRadius} onChange={(temporalRadius) => onChange({ temporalRadius })} />
          <Note>Reduces temporal flickering by averaging nearby frames.</Note>
        </Stack>
      );
    case 'descale':
      return (
        <Stack gap="sm">
          <ParsedNumberField label="Target Height" value={values.descaleHeight} read={readDescaleHeight} onChange={(descaleHeight) => onChange({ descaleHeight })} />
          <NativeSelect label="Kernel" data={[...DESCALE_KERNEL_OPTIONS]} value={values.descaleKernel} onChange={(event) => onChange({ descaleKernel: event.currentTarget.value })} />
          {values.descaleKernel === 'bicubic' && (
            <Group grow>
              <ParsedNumberField label="B (Blur)" value={values.descaleB} read={readDescaleCoefficient} onChange={(descaleB) => onChange({ descaleB })} />
              <ParsedNumberField label="C (Ring)" value={values.descaleC} read={readDescaleCoefficient} onChange={(descaleC) => onChange({ descaleC })} />
            </Group>
          )}
          {values.descaleKernel === 'lanczos' && (
            <ParsedNumberField label="Taps" value={values.descaleTaps} read={readDescaleTaps} onChange={(descaleTaps) => onChange({ descaleTaps })} />
          )}
          <Note>Recovers native resolution of upscaled anime (e.g., 720p source that was bicubic-upscaled to 1080p).</Note>
        </Stack>
      );
    case 'qtgmc':
      return (
        <Stack gap="sm">
          <NativeSelect label="Preset" data={[...QTGMC_PRESET_OPTIONS]} value={values.qtgmcPreset} onChange={(event) => onChange({ qtgmcPreset: event.currentTarget.value })} />
          <SegmentedControl
            data={[
              { value: 'tff', label: 'Top Field First' },
              { value: 'bff', label: 'Bottom Field First' },
            ]}
            value={values.qtgmcTff ? 'tff' : 'bff'}
            onChange={(value) => onChange({ qtgmcTff: value === 'tff' })}
          />
          <SegmentedControl
            data={[
              { value: 'same', label: 'Same FPS' },
              { value: 'double', label: 'Double FPS' },
            ]}
            value={values.qtgmcOutputFps}
            onChange={(value) => onChange({ qtgmcOutputFps: value as 'same' | 'double' })}
          />
          <Note>QTGMC deinterlacing with a Bob fallback if the QTGMC plugin is unavailable.</Note>
        </Stack>
      );
    default:
      return null;
  }
}
