import { describe, expect, it } from 'vitest';
import { markNotDownloaded, modelNamesToAsk, type ModelsOnDisk } from './modelLabels';

const entry = (value: string, label = value) => ({ value, label });
const marked = (label: string) => `${label} — not downloaded`;

describe('markNotDownloaded', () => {
  // The back end's search found "denoise" and the file "drunet_color.onnx" (in whichever model folder
  // or the marketplace folder), found neither "deblock" nor "drunet_gray.onnx", and cannot tell for
  // "fmnet" (its script finds its own weights) or for a file a PyTorch backend resolves itself.
  const onDisk: ModelsOnDisk = {
    denoise: true,
    deblock: false,
    fmnet: null,
    'drunet_color.onnx': true,
    'drunet_gray.onnx': false,
    'x4.pth': null,
  };

  it.each([
    ['a model file the search found', entry('drunet_color.onnx'), onDisk, 'drunet_color.onnx'],
    ['a model file the search did not find', entry('drunet_gray.onnx'), onDisk, marked('drunet_gray.onnx')],
    ['a model file whose engine resolves it itself', entry('x4.pth'), onDisk, 'x4.pth'],
    ['a model id whose file was found', entry('denoise', 'Denoise'), onDisk, 'Denoise'],
    ['a model id whose file was not found', entry('deblock', 'Deblock'), onDisk, marked('Deblock')],
    ['a model id its engine resolves itself', entry('fmnet', 'FMNet'), onDisk, 'FMNet'],
    ['a name the back end was not asked about', entry('strength-25', 'Strength: 25%'), onDisk, 'Strength: 25%'],
    ['a path', entry('/models/drunet_gray.onnx', 'Mine'), onDisk, 'Mine'],
    ['a bundled file', entry('drunet_gray.onnx', 'Gray (Bundled)'), onDisk, 'Gray (Bundled)'],
    ['a marketplace model id', entry('deblock', 'Deblock (Marketplace)'), onDisk, 'Deblock (Marketplace)'],
    ['anything while the answer is unknown', entry('deblock', 'Deblock'), null, 'Deblock'],
  ] as const)('%s', (_what, option, known, label) => {
    expect(markNotDownloaded([option], known).map((shown) => shown.label)).toEqual([label]);
  });

  it('marks a grouped entry only when none of its files is on disk', () => {
    const group = (value: string) => [value, value.replace('_fp16', '')];
    const known: ModelsOnDisk = { 'a_fp16.onnx': false, 'a.onnx': true, 'b_fp16.onnx': false, 'b.onnx': false };
    expect(markNotDownloaded([entry('a_fp16.onnx', 'A'), entry('b_fp16.onnx', 'B')], known, group).map((shown) => shown.label)).toEqual([
      'A',
      marked('B'),
    ]);
  });
});

describe('modelNamesToAsk', () => {
  it('asks once for every model id and model file name, with the files a grouped entry stands for', () => {
    const options = [
      entry('denoise'),
      entry('drunet_color_fp16.onnx'),
      entry('x.pth'),
      entry('/m/a.onnx'),
      entry(''),
      entry('denoise'),
      entry('y.onnx', 'Y (Marketplace)'),
    ];
    const group = (value: string) => (value.endsWith('_fp16.onnx') ? [value, value.replace('_fp16', '')] : [value]);
    expect(modelNamesToAsk(options, group)).toEqual(['denoise', 'drunet_color_fp16.onnx', 'drunet_color.onnx', 'x.pth']);
  });
});
