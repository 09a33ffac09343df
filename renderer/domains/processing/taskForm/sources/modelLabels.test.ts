import { describe, expect, it } from 'vitest';
import { markNotDownloaded, modelIdValues, type ModelsOnDisk } from './modelLabels';

const entry = (value: string, label = value) => ({ value, label });
const marked = (label: string) => `${label} — not downloaded`;

describe('markNotDownloaded', () => {
  // The model folder holds one file; the back end found "denoise", did not find "deblock", and
  // cannot tell for "fmnet" (its script finds its own weights).
  const onDisk: ModelsOnDisk = { files: ['DRUNet_Color.onnx'], ids: { denoise: true, deblock: false, fmnet: null } };

  it.each([
    ['a model file in the folder (any case)', entry('drunet_color.onnx'), onDisk, 'drunet_color.onnx'],
    ['a model file not in the folder', entry('drunet_gray.onnx'), onDisk, marked('drunet_gray.onnx')],
    ['a model id whose file was found', entry('denoise', 'Denoise'), onDisk, 'Denoise'],
    ['a model id whose file was not found', entry('deblock', 'Deblock'), onDisk, marked('Deblock')],
    ['a model id its engine resolves itself', entry('fmnet', 'FMNet'), onDisk, 'FMNet'],
    ['a model id the back end was not asked about', entry('strength-25', 'Strength: 25%'), onDisk, 'Strength: 25%'],
    ['a model id while the answer is pending', entry('deblock', 'Deblock'), { files: [] }, 'Deblock'],
    ['a path', entry('/models/mine.onnx', 'Mine'), onDisk, 'Mine'],
    ['a bundled file', entry('other.onnx', 'Other (Bundled)'), onDisk, 'Other (Bundled)'],
    ['a marketplace model id', entry('deblock', 'Deblock (Marketplace)'), onDisk, 'Deblock (Marketplace)'],
    ['anything while the folder is unknown', entry('deblock', 'Deblock'), null, 'Deblock'],
  ] as const)('%s', (_what, option, known, label) => {
    expect(markNotDownloaded([option], known).map((shown) => shown.label)).toEqual([label]);
  });

  it('keeps a grouped entry when any of its files is in the folder', () => {
    const grouped = markNotDownloaded([entry('a_fp16.onnx', 'A')], { files: ['a.onnx'] }, (value) => [value, 'a.onnx']);
    expect(grouped[0]!.label).toBe('A');
  });
});

describe('modelIdValues', () => {
  it('lists the entries named by a model id, not by a file or path', () => {
    expect(modelIdValues([entry('denoise'), entry('drunet_color.onnx'), entry('x.pth'), entry('/m/a'), entry(''), entry('rife-426')])).toEqual([
      'denoise',
      'rife-426',
    ]);
  });
});
