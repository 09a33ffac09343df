import { useEffect, useState } from 'react';
import { Alert, Group, NativeSelect, SegmentedControl, Slider, Stack, Switch, Text, TextInput } from '@mantine/core';
import { IconAlertTriangle } from '@tabler/icons-react';
import { sanitizeOutputFileNameInput } from '../builders/outputNaming';
import { ALL_CODECS, getCodecSpec, getCompatibilityWarnings, proresProfileOptions } from './encoderCompat';
import type { ContainerId, EncoderSettings } from './encoderSettings';
import {
  chooseAudioMode,
  chooseContainer,
  chooseProResProfile,
  containerOptionsFor,
  readNits,
  rebuild,
  setHdrMode,
  switchCodec,
  type EncodingChange,
} from './encodingPanelRules';

export interface EncodingTabContentProps {
  encoderSettings: EncoderSettings;
  onEncoderSettingsChange: (settings: EncoderSettings) => void;
  onCodecChange: (codecName: string) => void;
  onContainerChange: (containerText: string) => void;
  onFfmpegParamsChange: (params: string) => void;
  onUseRawParamsChange: (on: boolean) => void;
  /** The name field shows only when both the name and its callback are given. */
  outputFileName?: string;
  onOutputFileNameChange?: (name: string) => void;
}

const PREVIEW_MODES = [
  { value: 'off', label: 'Default (SDR MJPEG)' },
  { value: 'tonemap', label: 'Tonemap HDR→SDR' },
  { value: 'native', label: 'Native HDR (exp.)' },
];

const AUDIO_MODES = [
  { value: 'copy', label: 'Copy' },
  { value: 'transcode', label: 'Transcode (AAC)' },
  { value: 'discard', label: 'Discard' },
];

/** The output encoding of a job: a stateless form over the encoder settings. */
export function EncodingTabContent(props: EncodingTabContentProps) {
  const { encoderSettings: settings, outputFileName, onOutputFileNameChange } = props;
  const spec = getCodecSpec(settings.codec);
  const hdr = settings.hdrMastering ?? { mode: 'off' as const };

  const report = (change: EncodingChange) => {
    props.onEncoderSettingsChange(change.settings);
    if (change.codecName !== undefined) props.onCodecChange(change.codecName);
    if (change.ffmpegParams !== undefined) props.onFfmpegParamsChange(change.ffmpegParams);
    if (change.containerText !== undefined) props.onContainerChange(change.containerText);
    if (change.rawSwitchOff) props.onUseRawParamsChange(false);
  };
  const rebuildWith = (patch: Partial<EncoderSettings>) => report(rebuild({ ...settings, ...patch }));
  const setMastering = (patch: Partial<typeof hdr>) => rebuildWith({ hdrMastering: { ...hdr, ...patch } });

  return (
    <Stack gap="md" data-testid="encoding-tab">
      {outputFileName !== undefined && onOutputFileNameChange && (
        <TextInput
          label="Output filename"
          placeholder="Auto (from input + operation)"
          value={outputFileName}
          onChange={(event) => onOutputFileNameChange(sanitizeOutputFileNameInput(event.currentTarget.value))}
        />
      )}

      <Stack gap={4}>
        <Text size="sm" fw={500}>
          Codec
        </Text>
        <SegmentedControl
          fullWidth
          data={ALL_CODECS.map((option) => ({ value: option.value, label: option.label }))}
          value={settings.codec}
          onChange={(codec) => report(switchCodec(settings, codec))}
        />
      </Stack>

      <NativeSelect
        label="Container"
        data={containerOptionsFor(settings.codec)}
        value={settings.container}
        onChange={(event) => report(chooseContainer(settings, event.currentTarget.value as ContainerId))}
      />

      {spec.presets.length > 0 && (
        <NativeSelect
          label="Encoding Preset"
          data={[...spec.presets]}
          value={settings.preset ?? 'medium'}
          onChange={(event) => rebuildWith({ preset: event.currentTarget.value })}
        />
      )}

      {spec.crfRange.max > 0 && (
        <Stack gap={4}>
          <Group justify="space-between">
            <Text size="sm" fw={500}>
              Quality (CRF)
            </Text>
            <Text size="sm">{settings.crf ?? spec.crfDefault}</Text>
          </Group>
          <Slider
            thumbLabel="Quality (CRF)"
            min={spec.crfRange.min}
            max={spec.crfRange.max}
            step={1}
            value={settings.crf ?? spec.crfDefault}
            onChange={(crf) => rebuildWith({ crf })}
          />
          <Text size="xs" c="dimmed">
            Lower = higher quality, larger files
          </Text>
        </Stack>
      )}

      <NativeSelect
        label="Pixel Format"
        data={[...spec.pixelFormats]}
        value={settings.pixelFormat ?? spec.defaultPixelFormat}
        onChange={(event) => rebuildWith({ pixelFormat: event.currentTarget.value })}
      />

      {settings.codec === 'prores' && (
        <NativeSelect
          label="ProRes profile"
          data={proresProfileOptions().map((option) => ({ value: String(option.value), label: option.label }))}
          value={String(settings.proresProfile ?? 3)}
          onChange={(event) => report(chooseProResProfile(settings, Number(event.currentTarget.value)))}
        />
      )}

      <Stack gap={4}>
        <Text size="sm" fw={500}>
          HDR mastering (HDR10)
        </Text>
        <SegmentedControl
          data={[
            { value: 'off', label: 'Off' },
            { value: 'hdr10', label: 'HDR10' },
          ]}
          value={hdr.mode}
          onChange={(mode) => report(setHdrMode(settings, mode as 'off' | 'hdr10'))}
        />
        {hdr.mode === 'hdr10' && (
          <Stack gap="xs">
            <Group grow>
              <NitsField label="MaxCLL (nit)" value={hdr.maxCll ?? 1000} fallback={1000} onChange={(maxCll) => setMastering({ maxCll })} />
              <NitsField label="MaxFALL (nit)" value={hdr.maxFall ?? 400} fallback={400} onChange={(maxFall) => setMastering({ maxFall })} />
            </Group>
            <Switch
              label="SDR → HDR10 expand (VapourSynth PQ / BT.2020)"
              checked={hdr.sdrExpand === true}
              onChange={() => setMastering({ sdrExpand: !hdr.sdrExpand })}
            />
            <Text size="xs" c="dimmed">
              Tags the encode for HDR10 (HEVC x265 metadata when applicable). Expansion remaps SDR to 10-bit PQ before encode — not a
              substitute for professional grading.
            </Text>
          </Stack>
        )}
      </Stack>

      <Stack gap={4}>
        <NativeSelect
          label="Live preview (queue)"
          data={PREVIEW_MODES}
          value={settings.previewHdrMode ?? 'off'}
          onChange={(event) => rebuildWith({ previewHdrMode: event.currentTarget.value as EncoderSettings['previewHdrMode'] })}
        />
        <Text size="xs" c="dimmed">
          MJPEG preview is always 8-bit; tonemap approximates HDR masters on SDR displays. Native in-app HDR is experimental on Windows (see
          documentation).
        </Text>
      </Stack>

      <Stack gap={4}>
        <Text size="sm" fw={500}>
          Audio
        </Text>
        <SegmentedControl
          data={AUDIO_MODES}
          value={settings.audioMode ?? 'copy'}
          onChange={(mode) => report(chooseAudioMode(settings, mode as EncoderSettings['audioMode']))}
        />
      </Stack>

      {getCompatibilityWarnings(settings).map((warning) => (
        <Alert key={warning} color="yellow" variant="light" icon={<IconAlertTriangle size={16} />} data-testid="encoding-warning">
          {warning}
        </Alert>
      ))}
    </Stack>
  );
}

interface NitsFieldProps {
  label: string;
  value: number;
  fallback: number;
  onChange: (value: number) => void;
}

/** A number field that keeps what is typed while reporting its whole-number reading. */
function NitsField({ label, value, fallback, onChange }: NitsFieldProps) {
  const [text, setText] = useState(String(value));
  useEffect(() => {
    setText((current) => (readNits(current, fallback) === value ? current : String(value)));
  }, [value, fallback]);
  return (
    <TextInput
      label={label}
      type="number"
      value={text}
      onChange={(event) => {
        const typed = event.currentTarget.value;
        setText(typed);
        onChange(readNits(typed, fallback));
      }}
    />
  );
}
