// @vitest-environment jsdom
import { fireEvent, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { renderWithKit } from '../taskForm/renderWithKit';
import type { EncoderSettings } from './encoderSettings';
import { EncodingTabContent } from './EncodingTabContent';
import { chooseAudioMode, chooseProResProfile, containerOptionsFor, readNits, setHdrMode, switchCodec } from './encodingPanelRules';

const settings = (patch: Partial<EncoderSettings>): EncoderSettings => ({
  codec: 'x264',
  container: 'mp4',
  preset: 'medium',
  crf: 18,
  pixelFormat: 'yuv420p',
  audioMode: 'copy',
  ...patch,
});

describe('switching the codec', () => {
  it('x264 in mkv to VP9 keeps mkv and rebuilds the parameters', () => {
    const change = switchCodec(settings({ container: 'mkv', rawOverride: '-c:v foo' }), 'vp9');
    expect(change.settings).toMatchObject({ codec: 'vp9', container: 'mkv', crf: 30, pixelFormat: 'yuv420p' });
    expect(change.settings).not.toHaveProperty('preset');
    expect(change.settings).not.toHaveProperty('rawOverride');
    expect(change).toMatchObject({
      codecName: 'VP9',
      ffmpegParams: '-c:v libvpx-vp9 -crf 30 -b:v 0 -pix_fmt yuv420p',
      containerText: '.mkv',
      rawSwitchOff: true,
    });
  });

  it.each<[string, Partial<EncoderSettings>, string, Partial<EncoderSettings>, string]>([
    ['avi is not valid for x265', { container: 'avi', preset: 'slow' }, 'x265', { container: 'mp4', preset: 'slow', pixelFormat: 'yuv420p10le' }, '.mp4'],
    ['a frame sequence is not a codec container', { container: 'frames' }, 'prores', { container: 'mov', crf: 0, pixelFormat: 'yuv422p10le' }, '.mov'],
    ['ffv1 has no mp4', {}, 'ffv1', { container: 'mkv' }, '.mkv'],
    ['an unknown preset becomes medium', { preset: 'turbo' }, 'x265', { preset: 'medium' }, '.mp4'],
  ])('%s', (_name, start, codec, expected, containerText) => {
    const change = switchCodec(settings(start), codec);
    expect(change.settings).toMatchObject(expected);
    expect(change.containerText).toBe(containerText);
  });

  it('offers the codec containers plus gif and frames', () => {
    expect(containerOptionsFor('vp9').map((option) => option.label)).toEqual(['.mkv', '.webm', '.gif', 'Frame Sequence']);
  });
});

describe('other controls', () => {
  it('ProRes profiles pick their pixel format', () => {
    expect(chooseProResProfile(settings({ codec: 'prores' }), 4).settings.pixelFormat).toBe('yuva444p10le');
    expect(chooseProResProfile(settings({ codec: 'prores' }), 2).settings.pixelFormat).toBe('yuv422p10le');
  });

  it('HDR10 on x265 keeps the pixel format and adds the HDR parameters', () => {
    const x265 = switchCodec(settings({}), 'x265').settings;
    const change = setHdrMode(x265, 'hdr10');
    expect(change.settings.hdrMastering).toEqual({ mode: 'hdr10', maxCll: 1000, maxFall: 400, sdrExpand: false });
    expect(change.settings.pixelFormat).toBe('yuv420p10le');
    expect(change.ffmpegParams).toContain('-colorspace bt2020nc -x265-params hdr10=1');
    expect(setHdrMode(change.settings, 'off').settings.hdrMastering).toEqual({ mode: 'off' });
  });

  it.each([
    ['0', 1000],
    ['-5', 1],
    ['abc', 1000],
    ['800', 800],
  ])('MaxCLL text %j reads %d', (text, expected) => {
    expect(readNits(text, 1000)).toBe(expected);
  });

  it('the audio mode keeps a raw override and the parameter text', () => {
    const change = chooseAudioMode(settings({ rawOverride: '-c:v h264_nvenc' }), 'discard');
    expect(change).toEqual({ settings: settings({ rawOverride: '-c:v h264_nvenc', audioMode: 'discard' }) });
  });
});

describe('EncodingTabContent', () => {
  function renderPanel(start: EncoderSettings) {
    const callbacks = {
      onEncoderSettingsChange: vi.fn(),
      onCodecChange: vi.fn(),
      onContainerChange: vi.fn(),
      onFfmpegParamsChange: vi.fn(),
      onUseRawParamsChange: vi.fn(),
      onOutputFileNameChange: vi.fn(),
    };
    renderWithKit(<EncodingTabContent encoderSettings={start} outputFileName="" {...callbacks} />);
    return callbacks;
  }

  it('reports a codec switch to the owner fields', () => {
    const callbacks = renderPanel(settings({ container: 'mkv' }));
    fireEvent.click(screen.getByLabelText('VP9'));
    expect(callbacks.onCodecChange).toHaveBeenCalledWith('VP9');
    expect(callbacks.onContainerChange).toHaveBeenCalledWith('.mkv');
    expect(callbacks.onFfmpegParamsChange).toHaveBeenCalledWith('-c:v libvpx-vp9 -crf 30 -b:v 0 -pix_fmt yuv420p');
    expect(callbacks.onUseRawParamsChange).toHaveBeenCalledWith(false);
  });

  it('reduces a typed name to its last segment and shows the warnings', () => {
    const callbacks = renderPanel(settings({ codec: 'vp9', container: 'mp4' }));
    fireEvent.change(screen.getByLabelText('Output filename'), { target: { value: '../../evil' } });
    expect(callbacks.onOutputFileNameChange).toHaveBeenCalledWith('evil');
    expect(screen.getByTestId('encoding-warning')).toHaveTextContent('VP9 is not compatible with .mp4. Valid containers: .webm, .mkv');
    expect(screen.queryByLabelText('Encoding Preset')).toBeNull();
  });

  it('changing the container does not rebuild the parameters', () => {
    const callbacks = renderPanel(settings({}));
    fireEvent.change(screen.getByLabelText('Container'), { target: { value: 'frames' } });
    expect(callbacks.onContainerChange).toHaveBeenCalledWith('frames');
    expect(callbacks.onEncoderSettingsChange).toHaveBeenCalledWith(expect.objectContaining({ container: 'frames' }));
    expect(callbacks.onFfmpegParamsChange).not.toHaveBeenCalled();
  });
});
