/** The sections of the settings page; every control writes through the settings store at once. */

import { Button, Group, SegmentedControl, Select, Stack, Text } from '@mantine/core';
import { IconExternalLink, IconFolder } from '@tabler/icons-react';
import { DeferredField, Note, SettingsGroup, SwitchRow } from './SettingsBlocks';
import type { ReactNode } from 'react';
import { openCustomModelsFolder } from '../../frontendCommandBridge';
import { setTelemetryConsent } from './telemetryConsent';
import type { ProcessingSettings } from './settingsStore';
import { anyText, customTrtArgsPatch, decimal, dedupThreshold, integerAtLeast, ramLimitSummary } from './settingsRules';

export interface SectionProps {
  settings: ProcessingSettings;
  update: (patch: Partial<ProcessingSettings>) => void;
}

function Segmented<T extends string | number>({ label, value, options, onChange }: { label: string; value: T; options: ReadonlyArray<[string, T]>; onChange: (value: T) => void }) {
  return (
    <SegmentedControl
      aria-label={label}
      fullWidth
      value={String(value)}
      data={options.map(([text, v]) => ({ label: text, value: String(v) }))}
      onChange={(next) => {
        const hit = options.find(([, v]) => String(v) === next);
        if (hit) onChange(hit[1]);
      }}
    />
  );
}

/** The general section; the page hands in the window's colour-scheme control, which other screens share. */
export function GeneralSection({ settings, update, themeControl }: SectionProps & { themeControl: ReactNode }) {
  return (
    <Stack gap="md">
      <SettingsGroup title="Features">
        <SwitchRow label="Enable Preview" description="Show live preview during processing" checked={settings.preview} onChange={(preview) => update({ preview })} />
        {settings.preview && (
          <>
            <Segmented
              label="Preview quality"
              value={settings.previewQuality}
              options={[
                ['Performance', 'performance'],
                ['Balanced', 'balanced'],
                ['Quality', 'quality'],
              ]}
              onChange={(previewQuality) => update({ previewQuality })}
            />
            <Note>Controls live preview sharpness and frame size while processing. Higher quality is clearer but uses more CPU/GPU bandwidth.</Note>
            <Text size="sm">HDR live preview (queue)</Text>
            <Segmented
              label="HDR live preview (queue)"
              value={settings.previewHdrMode}
              options={[
                ['SDR MJPEG', 'off'],
                ['Tonemap HDR', 'tonemap'],
                ['Native (exp.)', 'native'],
              ]}
              onChange={(previewHdrMode) => update({ previewHdrMode })}
            />
            <Note>
              Default for new jobs; override under Advanced → Encoding. MJPEG preview is always 8-bit SDR; tonemap approximates HDR masters. Native in-app PQ is planned (Windows).
            </Note>
          </>
        )}
        <SwitchRow label="Discord Rich Presence" description="Show your current activity in Discord" checked={settings.discordRpc} onChange={(discordRpc) => update({ discordRpc })} />
        <SwitchRow
          label="Show unsupported engines"
          description="Display inference engines that are not compatible with your hardware"
          checked={settings.showUnsupportedEngines}
          onChange={(showUnsupportedEngines) => update({ showUnsupportedEngines })}
        />
      </SettingsGroup>
      <SettingsGroup title="Theme">
        {themeControl}
      </SettingsGroup>
      <SettingsGroup title="Telemetry">
        <SwitchRow
          label="Send performance data to Tavro"
          description="Help improve Tavro by sharing anonymous processing speed data. No file names or content are shared."
          checked={settings.sendPerformanceLogs}
          onChange={setTelemetryConsent}
        />
      </SettingsGroup>
    </Stack>
  );
}

/** The machine's facts beside the limits, as the page words them: the GPU memory found, the system's total memory. */
export interface MachineNotes {
  vram: string;
  ram: string;
}

export function PerformanceSection({ settings, update, machineNotes }: SectionProps & { machineNotes: MachineNotes }) {
  return (
    <Stack gap="md">
      <SettingsGroup title="CPU Priority">
        <Note>Controls the OS-level priority of inference processes. Lower priority keeps the system responsive while processing runs in the background.</Note>
        <Segmented
          label="CPU Priority"
          value={settings.cpuPriority}
          options={[
            ['Low', 'low'],
            ['Normal', 'normal'],
            ['High', 'high'],
          ]}
          onChange={(cpuPriority) => update({ cpuPriority })}
        />
      </SettingsGroup>
      <SettingsGroup title="VRAM Limit">
        <Note>Cap the GPU memory available to inference processes. Useful when running other GPU-heavy applications simultaneously.</Note>
        <Segmented
          label="VRAM Limit"
          value={settings.vramLimit}
          options={[
            ['Unlimited', 0],
            ['25%', 25],
            ['50%', 50],
            ['75%', 75],
          ]}
          onChange={(vramLimit) => update({ vramLimit })}
        />
        <Note>{machineNotes.vram}</Note>
      </SettingsGroup>
      <SettingsGroup title="RAM Limit">
        <DeferredField
          label="RAM Limit"
          type="number"
          suffix="MB"
          note="Maximum RAM the inference process may use. Set to 0 for unlimited."
          value={settings.ramLimit}
          commit={integerAtLeast(0)}
          rule="a whole number, 0 or more (0 = unlimited)"
          onCommit={(ramLimit) => update({ ramLimit })}
        />
        <Text size="sm" data-testid="ram-limit-summary">
          {ramLimitSummary(settings.ramLimit)}
          {machineNotes.ram}
        </Text>
      </SettingsGroup>
      <SettingsGroup title="Precision & Streams">
        <SwitchRow
          label="Warm Studio preview runner"
          description="Keep Studio output-preview runner warm between frame probes to reduce frame latency."
          checked={settings.enableWarmPreviewRunner}
          onChange={(enableWarmPreviewRunner) => update({ enableWarmPreviewRunner })}
        />
        <SwitchRow label="Use FP16 precision" description="Increases performance on GPUs with tensor cores" checked={settings.fp16} onChange={(fp16) => update({ fp16 })} />
        <DeferredField
          label="Concurrent Streams"
          type="number"
          note="Higher values speed up processing on powerful GPUs"
          value={settings.numStreams}
          commit={integerAtLeast(1)}
          rule="a whole number, 1 or more"
          onCommit={(numStreams) => update({ numStreams })}
        />
      </SettingsGroup>
      <SettingsGroup title="Resolution Cap">
        <Note>Downscale oversized videos before inference to save VRAM and speed up processing. Aspect ratio is preserved.</Note>
        <Segmented
          label="Resolution Cap"
          value={settings.maxResolution}
          options={[
            ['None', 0],
            ['1080p', 1080],
            ['1440p', 1440],
            ['4K', 2160],
            ['4K UW', 3840],
          ]}
          onChange={(maxResolution) => update({ maxResolution })}
        />
      </SettingsGroup>
    </Stack>
  );
}

export function InterpolationSection({ settings, update }: SectionProps) {
  return (
    <Stack gap="md">
      <SettingsGroup title="RIFE">
        <SwitchRow label="Enable TTA / Ensemble" description="Increases quality in exchange for speed" checked={settings.rifeTta} onChange={(rifeTta) => update({ rifeTta })} />
        <SwitchRow label="Enable UHD mode" description="Recommended for high-resolution media" checked={settings.rifeUhd} onChange={(rifeUhd) => update({ rifeUhd })} />
      </SettingsGroup>
      <SettingsGroup title="Options">
        <SwitchRow label="Scene Detection" description="Skips inference on scene change frames to mitigate artifacts" checked={settings.sc} onChange={(sc) => update({ sc })} />
        <SwitchRow
          label="Loop Interpolation"
          description="Interpolates last-to-first frame for seamless looping output"
          checked={settings.loopInterpolation}
          onChange={(loopInterpolation) => update({ loopInterpolation })}
        />
        <SwitchRow
          label="Enable Transparency"
          description="Interpolate alpha channels separately. Requires VP9/WebM or ProRes output."
          checked={settings.enableTransparency}
          onChange={(enableTransparency) => update({ enableTransparency })}
        />
      </SettingsGroup>
      <SettingsGroup title="Frame De-Duplication">
        <Note>Removes duplicate frames before interpolation. Essential for 2D animation and anime to avoid choppy output.</Note>
        <Select
          label="Mode"
          allowDeselect={false}
          value={settings.dedupMode}
          data={[
            { label: 'Off', value: 'off' },
            { label: 'Fast (PlaneStats)', value: 'fast' },
            { label: 'Accurate (correlation)', value: 'accurate' },
          ]}
          onChange={(value) => value && update({ dedupMode: value as ProcessingSettings['dedupMode'] })}
        />
        {settings.dedupMode !== 'off' && (
          <>
            <DeferredField
              label="De-Duplication Threshold"
              type="number"
              step={0.0001}
              note="Range: 0.0001 – 1.0. Higher = more aggressive removal. Values above 0.01 may discard too many frames on live-action footage. Default: 0.001 (tuned for animation)."
              value={settings.dedupThreshold}
              commit={dedupThreshold}
              rule="a number from 0.0001 to 1.0"
              onCommit={(value) => update({ dedupThreshold: value })}
            />
            {settings.dedupThreshold > 0.01 && (
              <Text size="xs" c="orange">
                High threshold — may remove most frames from live-action video. Lower to 0.001-0.005 for non-animated content.
              </Text>
            )}
          </>
        )}
      </SettingsGroup>
      <SettingsGroup title="Sensitivity">
        <DeferredField
          label="Scene Change Sensitivity"
          type="number"
          step={0.001}
          note="Lower value equals more sensitivity"
          value={settings.sensitivity}
          commit={decimal()}
          rule="a number"
          onCommit={(sensitivity) => update({ sensitivity })}
        />
        <SwitchRow label="Override default value" checked={settings.sensitivityOverride} onChange={(sensitivityOverride) => update({ sensitivityOverride })} />
      </SettingsGroup>
      <SettingsGroup title="Output Post-Processing">
        <DeferredField
          label="Max Output FPS"
          type="number"
          note="Cap the output frame rate by downsampling (0 = no cap)"
          value={settings.maxOutputFps}
          commit={integerAtLeast(0)}
          rule="a whole number, 0 or more (0 = no cap)"
          onCommit={(maxOutputFps) => update({ maxOutputFps })}
        />
        <DeferredField
          label="Minimum Duration (seconds)"
          type="number"
          note="Loop the output until it reaches this duration (0 = disabled)"
          value={settings.minDuration}
          commit={decimal(0)}
          rule="a number of seconds, 0 or more (0 = disabled)"
          onCommit={(minDuration) => update({ minDuration })}
        />
      </SettingsGroup>
    </Stack>
  );
}

export function InferenceSection({ settings, update }: SectionProps) {
  return (
    <Stack gap="md">
      <SettingsGroup title="Custom Models">
        <Note>Place custom ONNX or PTH model files in the models folder. They will appear as options when selecting an engine.</Note>
        <Group>
          <Button
            variant="default"
            leftSection={<IconFolder size={16} />}
            onClick={() => openCustomModelsFolder().catch((error: unknown) => console.error('[Settings] Failed to open models folder:', error))}
          >
            Open Models Folder
          </Button>
        </Group>
      </SettingsGroup>
      <SettingsGroup title="Tiling">
        <SwitchRow label="Enable Tiling" description="Enables processing on low-memory GPUs" checked={settings.tiling} onChange={(tiling) => update({ tiling })} />
        <DeferredField
          label="Tile Resolution"
          placeholder="512x512"
          note="Input resolution must be divisible by tile resolution"
          value={settings.tileRes}
          commit={anyText}
          onCommit={(tileRes) => update({ tileRes })}
        />
      </SettingsGroup>
      <SettingsGroup title="Engine">
        <SwitchRow label="Override engine resolution" description="Override default input resolution limit" checked={settings.shapesOverride} onChange={(shapesOverride) => update({ shapesOverride })} />
        <DeferredField
          label="Shape Resolution"
          placeholder="1080x1920"
          note="Higher values may cause increased VRAM usage"
          value={settings.shapeRes}
          commit={anyText}
          onCommit={(shapeRes) => update({ shapeRes })}
        />
      </SettingsGroup>
      <SettingsGroup title="TensorRT Engine Build">
        <Note>
          Configure how TensorRT engines are compiled. Higher optimization levels produce faster engines but take longer to build. These settings only apply to NVIDIA GPUs.
        </Note>
        <Text size="sm">Optimization Level</Text>
        <Segmented
          label="Optimization Level"
          value={settings.trtOptimizationLevel}
          options={[
            ['Fast', 1],
            ['Balanced', 3],
            ['High', 4],
            ['Maximum', 5],
          ]}
          onChange={(trtOptimizationLevel) => update({ trtOptimizationLevel })}
        />
        <Note>Higher levels explore more tactics during build, producing faster engines at the cost of longer build times</Note>
        <DeferredField
          label="Workspace Size"
          type="number"
          suffix="MB"
          note="GPU memory allocated for engine building. Increase if builds fail on large models. Minimum 256 MB."
          value={settings.trtWorkspaceSize}
          commit={integerAtLeast(256)}
          rule="a whole number of megabytes, 256 or more"
          onCommit={(trtWorkspaceSize) => update({ trtWorkspaceSize })}
        />
        <SwitchRow label="INT4 Quantization" description="Weight-only INT4 quantization for faster inference. No calibration required." checked={settings.trtInt4} onChange={(trtInt4) => update({ trtInt4 })} />
        <Text size="sm">Tactic Sources</Text>
        <Note>Select which GPU libraries TensorRT may use when searching for optimal kernels</Note>
        <SwitchRow label="cuDNN" description="NVIDIA deep learning primitives — best for convolution-heavy models" checked={settings.trtCudnn} onChange={(trtCudnn) => update({ trtCudnn })} />
        <SwitchRow label="cuBLAS" description="Matrix multiplication library" checked={settings.trtCublas} onChange={(trtCublas) => update({ trtCublas })} />
        <SwitchRow label="cuBLAS LT" description="Lightweight matrix multiplication — efficient for smaller batch sizes" checked={settings.trtCublasLt} onChange={(trtCublasLt) => update({ trtCublasLt })} />
        <SwitchRow
          label="Custom trtexec arguments"
          description="Override the generated command with a fully custom argument string"
          checked={settings.trtCustomArgsEnabled}
          onChange={(enabled) => update(customTrtArgsPatch(settings, enabled))}
        />
        {settings.trtCustomArgsEnabled && (
          <DeferredField
            label="Custom arguments"
            placeholder="--builderOptimizationLevel=4 --memPoolSize=workspace:4096M --skipInference --int4 --fp16"
            note="Full trtexec argument string. File paths (--onnx, --saveEngine, --timingCacheFile) are added automatically. Toggle off and on to reset to current settings."
            value={settings.trtCustomArgs}
            commit={anyText}
            onCommit={(trtCustomArgs) => update({ trtCustomArgs })}
          />
        )}
      </SettingsGroup>
    </Stack>
  );
}

export function AttributionGroup({ onView }: { onView: () => void }) {
  return (
    <SettingsGroup title="Attribution">
      <Note>The models shipped with Tavro come from their authors under their own licences; the attribution document lists them.</Note>
      <Group>
        <Button variant="default" leftSection={<IconExternalLink size={16} />} onClick={onView}>
          View Attribution
        </Button>
      </Group>
    </SettingsGroup>
  );
}
