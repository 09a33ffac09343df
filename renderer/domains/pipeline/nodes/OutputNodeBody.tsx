/** The output node's encoding (codec, container, audio, raw options) and its folder. */

import { Button, SegmentedControl, Text, TextInput } from '@mantine/core';
import { ALL_CODECS, getValidContainers } from '../../processing/encoding/encoderCompat';
import type { ConfigPatch, NodeViewData } from './nodeViewData';
import { PlainNativeSelect } from '../../../shared/plainKit';

export function OutputNodeBody({ data, change }: { data: NodeViewData; change: ConfigPatch }) {
  const config = data.config ?? {};
  const codec = String(config.codec ?? 'x264');
  const containers = [...getValidContainers(codec), 'gif', 'frames'];
  return (
    <>
      <PlainNativeSelect
        label="Codec"
        value={codec}
        data={ALL_CODECS.map(({ value, label }) => ({ value, label }))}
        onChange={(event) => {
          const next = event.currentTarget.value;
          const valid = [...getValidContainers(next), 'gif', 'frames'];
          const container = String(config.container ?? 'mp4');
          change({ codec: next, ...(valid.includes(container) ? {} : { container: valid[0] }) });
        }}
      />
      <PlainNativeSelect label="Container" value={String(config.container ?? 'mp4')} data={[...new Set(containers)]} onChange={(event) => change({ container: event.currentTarget.value })} />
      <SegmentedControl
        size="xs"
        className="nodrag"
        value={String(config.audioMode ?? 'copy')}
        data={[
          { value: 'copy', label: 'Copy' },
          { value: 'transcode', label: 'AAC' },
          { value: 'discard', label: 'None' },
        ]}
        onChange={(value) => change({ audioMode: value })}
      />
      <TextInput size="xs" label="Raw FFmpeg Params (optional)" placeholder="-c:v hevc_nvenc -preset p7 -cq 18" value={String(config.rawOverride ?? '')} onChange={(event) => change({ rawOverride: event.currentTarget.value })} />
      <Button size="compact-xs" onClick={data.onPickOutput}>
        Output Directory
      </Button>
      {typeof config.outputPath === 'string' && config.outputPath && (
        <Text size="xs" style={{ wordBreak: 'break-all' }} data-testid="output-folder">
          {config.outputPath}
        </Text>
      )}
    </>
  );
}
