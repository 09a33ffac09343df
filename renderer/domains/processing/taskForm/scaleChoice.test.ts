import { describe, expect, it } from 'vitest';
import { offeredScales, scaleNote } from './scaleChoice';
import { distinctModelLabels } from './sources/modelLabels';

const m = (value: string, label: string, scales?: string[]) => ({ value, label, ...(scales ? { supportedScales: scales } : {}) });

describe('scales against the model', () => {
  it('offers the scales whole passes reach and says what a scale of another factor does', () => {
    const two = m('a-2x.onnx', 'A (2x)', ['2x']);
    const three = m('c-3x.onnx', 'C (3x)', ['3x']);
    const four = m('h_4x.onnx', 'H (4x)', ['4x']);
    expect(offeredScales([two])).toEqual(['2x', '4x']);
    expect(offeredScales([two, three])).toEqual(['2x', '3x', '4x']);
    expect(offeredScales([four])).toEqual(['4x']);
    const cases: [string, string, string | null][] = [
      ['a-2x.onnx', '2x', null],
      ['a-2x.onnx', '4x', 'A (2x) makes 2x per pass: 4x runs it twice, 2x each time.'],
      ['a-2x.onnx', '3x', 'A (2x) makes 2x per pass, which cannot reach 3x: choose another scale or model.'],
      ['h_4x.onnx', '2x', 'H (4x) makes 4x per pass, which cannot reach 2x: choose another scale or model.'],
      ['', '4x', null],
    ];
    for (const [model, scale, note] of cases) expect(scaleNote(model, scale, [two, four]), `${model} at ${scale}`).toBe(note);
  });

  it('tells same-named entries apart by precision or format, else by file name', () => {
    const labels = distinctModelLabels([
      m('x_fp16.onnx', 'X'),
      m('x_fp32.onnx', 'X'),
      m('x.pth', 'X'),
      m('y_a.onnx', 'Y'),
      m('y_b.onnx', 'Y'),
      m('z', 'Z'),
    ]).map((option) => option.label);
    expect(labels).toEqual(['X (FP16)', 'X (FP32)', 'X (PyTorch .pth)', 'Y (y_a.onnx)', 'Y (y_b.onnx)', 'Z']);
  });
});
