// @vitest-environment jsdom
import { fireEvent, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { renderWithKit } from '../taskForm/renderWithKit';
import { lineDarkenPresetOf, lineDarkenPresetValues, readDescaleCoefficient, readDescaleHeight, readDescaleTaps } from './effectControlRules';
import { EffectSettings } from './EffectSettings';
import { DEFAULT_EFFECT_VALUES, type EffectValues } from './effectValues';

describe('line darken presets', () => {
  it.each<[number, number, number, string]>([
    [64, 191, 0, 'fastlinedarken'],
    [64, 190, 0, 'custom'],
    [48, 191, 160, 'linethinner'],
    [48, 191, 0, 'custom'],
  ])('%d/%d/%d shows %s', (strength, cap, thinning, preset) => {
    expect(lineDarkenPresetOf(strength, cap, thinning)).toBe(preset);
  });

  it('sets the three values of a preset and nothing for custom', () => {
    expect(lineDarkenPresetValues('linethinner')).toEqual({ lineDarkenStrength: 48, lineDarkenCap: 191, lineDarkenThinning: 160 });
    expect(lineDarkenPresetValues('custom')).toBeNull();
  });
});

describe('descale readings', () => {
  it.each<[(text: string) => number, string, number]>([
    [readDescaleHeight, '1080', 1080],
    [readDescaleHeight, '0', 144],
    [readDescaleHeight, 'tall', 144],
    [readDescaleCoefficient, '0', 0.3333],
    [readDescaleCoefficient, '0.5', 0.5],
    [readDescaleCoefficient, '', 0.3333],
    [readDescaleTaps, '4', 4],
    [readDescaleTaps, 'x', 3],
  ])('%o of %j is %d', (read, text, expected) => {
    expect(read(text)).toBe(expected);
  });
});

function Harness({ type, initial, onPatch }: { type: string; initial: Partial<EffectValues>; onPatch: (patch: Partial<EffectValues>) => void }) {
  const [values, setValues] = useState<EffectValues>({ ...DEFAULT_EFFECT_VALUES, ...initial });
  return (
    <EffectSettings
      operationType={type}
      values={values}
      onChange={(patch) => {
        onPatch(patch);
        setValues((current) => ({ ...current, ...patch }));
      }}
    />
  );
}

describe('EffectSettings', () => {
  it('shows the line darken preset of the values and applies a chosen one', () => {
    const onPatch = vi.fn();
    renderWithKit(<Harness type="line_darken" initial={{ lineDarkenStrength: 64, lineDarkenCap: 191, lineDarkenThinning: 0 }} onPatch={onPatch} />);
    const preset = screen.getByLabelText('Preset');
    expect(preset).toHaveValue('fastlinedarken');
    fireEvent.keyDown(screen.getByRole('slider', { name: 'Luma Cap' }), { key: 'ArrowLeft' });
    expect(onPatch).toHaveBeenLastCalledWith({ lineDarkenCap: 190 });
    expect(preset).toHaveValue('custom');
    fireEvent.change(preset, { target: { value: 'linethinner' } });
    expect(onPatch).toHaveBeenLastCalledWith({ lineDarkenStrength: 48, lineDarkenCap: 191, lineDarkenThinning: 160 });
  });

  it('reads descale fields and shows the kernel-specific fields', () => {
    const onPatch = vi.fn();
    renderWithKit(<Harness type="descale" initial={{}} onPatch={onPatch} />);
    fireEvent.change(screen.getByLabelText('B (Blur)'), { target: { value: '0' } });
    expect(onPatch).toHaveBeenLastCalledWith({ descaleB: 0.3333 });
    fireEvent.change(screen.getByLabelText('B (Blur)'), { target: { value: '0.5' } });
    expect(onPatch).toHaveBeenLastCalledWith({ descaleB: 0.5 });
    expect(screen.queryByLabelText('Taps')).toBeNull();
    fireEvent.change(screen.getByLabelText('Kernel'), { target: { value: 'lanczos' } });
    expect(screen.getByLabelText('Taps')).toHaveValue('3');
    expect(screen.queryByLabelText('B (Blur)')).toBeNull();
  });

  it('stores warp blur type and chroma as numbers', () => {
    const onPatch = vi.fn();
    renderWithKit(<Harness type="warp_sharpen" initial={{}} onPatch={onPatch} />);
    fireEvent.change(screen.getByLabelText('Blur Type'), { target: { value: '0' } });
    expect(onPatch).toHaveBeenLastCalledWith({ warpBlurType: 0 });
    fireEvent.click(screen.getByLabelText('Luma + Chroma'));
    expect(onPatch).toHaveBeenLastCalledWith({ warpChroma: 1 });
  });
});
