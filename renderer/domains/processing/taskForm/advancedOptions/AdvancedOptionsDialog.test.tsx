// @vitest-environment jsdom
import { fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { getSettings, updateSettings } from '../../../settings/settingsStore';
import { installFakeInternals } from '../../../../test/fakeShell';
import { renderWithKit } from '../renderWithKit';
import { bundledModelState } from '../../../models/bundledModels';
import { PROFILES_STORAGE_KEY } from '../sources/profileManager';
import { AdvancedOptionsDialog, forgetDefaultProfiles } from './AdvancedOptionsDialog';

afterEach(() => {
  bundledModelState.update({ modelsByEngine: {}, modelScalesByEngine: {} });
  forgetDefaultProfiles();
});

function shell() {
  return installFakeInternals(async (command) => {
    if (command === 'get_hardware_info') return { gpu: [{ name: 'A', vendor: 'NVIDIA', vram_mb: 8192 }, { name: 'B', vendor: 'NVIDIA' }] };
    throw `Command ${command} not found`;
  });
}

describe('AdvancedOptionsDialog', () => {
  it('loads a profile model in the precision the profile names and saves it', async () => {
    shell();
    updateSettings({ fp16: true });
    bundledModelState.update({ modelsByEngine: { esrgan: ['animevideov3.onnx', 'animevideov3_fp16.onnx'] }, modelScalesByEngine: {} });
    const profile = {
      id: 'upscaling-custom-1',
      name: 'Mine',
      type: 'upscaling',
      engine: 'esrgan-cpu',
      backend: 'cpu',
      model: 'animevideov3_fp16.onnx',
      codec: 'x264',
      container: '.mp4',
      scale: '2x',
      ffmpegParams: '-c:v libx264 -preset medium -pix_fmt yuv420p -crf 18',
      fp16: false,
      includeAdvancedOptions: false,
    };
    window.localStorage.setItem(PROFILES_STORAGE_KEY, JSON.stringify([profile]));
    const onSave = vi.fn();
    renderWithKit(<AdvancedOptionsDialog opened onClose={() => undefined} operationType="upscaling" currentProfileId={profile.id} onSave={onSave} />);
    await waitFor(() => expect(getSettings().fp16).toBe(false));
    fireEvent.click(screen.getByRole('button', { name: 'Save Options' }));
    expect(onSave).toHaveBeenCalledWith(
      expect.objectContaining({ type: 'upscaling', engine: 'esrgan-cpu', backend: 'cpu', model: 'animevideov3.onnx', fp16: false, scale: '2x' }),
    );
    expect(onSave.mock.calls[0]![0]).not.toHaveProperty('profileId');
  });

  it('splits the item engine, shows the settings values and saves only the type fields', async () => {
    shell();
    updateSettings({ fp16: false, sc: true });
    const onSave = vi.fn();
    renderWithKit(
      <AdvancedOptionsDialog
        opened
        onClose={() => undefined}
        operationType="sharpening"
        initialValues={{ engine: 'sharpening', backend: 'cpu', sharpness: 0.8, interpolationMultiplier: 4, sceneDetection: false }}
        onSave={onSave}
      />,
    );
    expect(screen.getByText('Configure sharpening settings')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('tab', { name: 'Advanced' }));
    expect(await screen.findByText('Multi-GPU')).toBeInTheDocument();
    expect(screen.getByLabelText('Scene Detection')).toBeChecked();
    fireEvent.click(screen.getByRole('button', { name: 'Save Options' }));
    const saved = onSave.mock.calls[0]![0];
    expect(saved).toMatchObject({ type: 'sharpening', engine: 'sharpening-cpu', sharpness: 0.8, sceneDetection: true, fp16: false });
    expect(saved).not.toHaveProperty('interpolationMultiplier');
  });

  it('cannot save a profile with a blank name', async () => {
    shell();
    renderWithKit(<AdvancedOptionsDialog opened onClose={() => undefined} operationType="interpolation" onSave={() => undefined} />);
    fireEvent.click(screen.getByRole('button', { name: 'Add Profile' }));
    const name = await screen.findByLabelText('Profile name');
    expect(name).toHaveValue('Interpolation Profile');
    fireEvent.change(name, { target: { value: '   ' } });
    const buttons = screen.getAllByRole('button', { name: 'Add Profile' });
    expect(buttons.at(-1)).toBeDisabled();
    fireEvent.change(name, { target: { value: 'Night' } });
    fireEvent.click(screen.getAllByRole('button', { name: 'Add Profile' }).at(-1)!);
    const stored = JSON.parse(window.localStorage.getItem(PROFILES_STORAGE_KEY) ?? '[]');
    expect(stored).toEqual([expect.objectContaining({ name: 'Night', type: 'interpolation', interpolationMultiplier: 2 })]);
  });
});
