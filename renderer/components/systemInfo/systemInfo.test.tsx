// @vitest-environment jsdom
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { KitProviders } from '../../app/providers/KitProviders';
import type { AppUpdater, UpdateDownloadEvent } from '../../domains/updater/appUpdater';
import { SystemInfoPanel } from './SystemInfoPanel';
import { gpuMemoryText, ramLimitHint, vramLimitHint } from './systemInfoLabels';
import type { SystemInfoSources } from './useSettingsSystemInfo';

const GIB = 1024 * 1024 * 1024;

function sources(answers: Record<string, unknown>, extra: Partial<SystemInfoSources> = {}): SystemInfoSources {
  return {
    invoke: vi.fn(async (command: string) => {
      const answer = answers[command];
      if (answer instanceof Error) throw answer;
      return answer;
    }),
    getVersion: vi.fn(async () => '1.2.3'),
    prefersDark: () => false,
    ...extra,
  };
}

const hardware = {
  cpu: { model: 'Ryzen 7 5800X', cores: 8, threads: 16 },
  memory: { total: 16 * GIB, available: 6.25 * GIB },
  gpu: [
    { name: 'GeForce RTX 3060', vendor: 'NVIDIA', vram_mb: 4095 },
    { name: 'UHD 770', vendor: 'Intel', vram_mb: null },
  ],
};

function show(src: SystemInfoSources, theme: 'dark' | 'light' | 'system' = 'dark') {
  return render(
    <KitProviders>
      <SystemInfoPanel theme={theme} sources={src} />
    </KitProviders>,
  );
}

const rowValue = (label: string) => screen.getByText(label).nextElementSibling?.textContent;

describe('system information panel', () => {
  it('shows the labels, and the detected GPU memory over the first adapter size', async () => {
    const src = sources({
      get_hardware_info: hardware,
      get_system_info: { platform: 'linux' },
      get_gpu_memory_info: { total_mb: 8192, available_mb: 6000, vendor: 'NVIDIA' },
    });
    show(src);
    await waitFor(() => expect(rowValue('GPU Memory')).toBe('8.0 GB'));
    expect(rowValue('Operating System')).toBe('linux');
    expect(rowValue('CPU')).toBe('Ryzen 7 5800X (8C / 16T)');
    expect(rowValue('GPU')).toBe('GeForce RTX 3060, UHD 770');
    expect(rowValue('Memory')).toBe('16.0 GB total, 6.3 GB available');
    expect(rowValue('Version')).toBe('v1.2.3');
    expect(vi.mocked(src.invoke).mock.calls.map(([c]) => c)).toEqual(['get_hardware_info', 'get_system_info', 'get_gpu_memory_info']);
  });

  it('falls back to the first adapter size, and shows gaps as Unknown or Not detected', async () => {
    show(sources({ get_hardware_info: { gpu: [{ name: 'A', vendor: 'AMD', vram_mb: 1000 }] }, get_system_info: {}, get_gpu_memory_info: new Error('no NVML') }));
    await waitFor(() => expect(rowValue('GPU Memory')).toBe('1000 MB'));
    expect(rowValue('CPU')).toBe('Unknown');
    expect(rowValue('Memory')).toBe('Unknown');
    expect(rowValue('Operating System')).toBe('Unknown');
  });

  it('shows no GPU memory row when neither source knows it', async () => {
    show(sources({ get_hardware_info: { ...hardware, gpu: [] }, get_system_info: { platform: 'linux' }, get_gpu_memory_info: new Error('none') }));
    await waitFor(() => expect(rowValue('GPU')).toBe('Not detected'));
    expect(screen.queryByText('GPU Memory')).toBeNull();
  });

  it('keeps Loading... and logs when the system information cannot be read', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const src = sources({ get_hardware_info: hardware, get_system_info: new Error('boom') });
    show(src);
    await waitFor(() => expect(logged).toHaveBeenCalledWith('[Settings] Failed to load system info:', expect.any(Error)));
    expect(rowValue('CPU')).toBe('Loading...');
    expect(src.invoke).not.toHaveBeenCalledWith('get_gpu_memory_info');
  });

  it('puts the resolved theme on the document', async () => {
    const src = sources({ get_hardware_info: hardware, get_system_info: {} }, { prefersDark: () => true });
    const view = show(src, 'system');
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
    view.rerender(
      <KitProviders>
        <SystemInfoPanel theme="light" sources={src} />
      </KitProviders>,
    );
    expect(document.documentElement.getAttribute('data-theme')).toBe('light');
    await waitFor(() => expect(rowValue('Version')).toBe('v1.2.3'));
  });
});

describe('manual update', () => {
  function updater(events: UpdateDownloadEvent[], gate?: Promise<void>): AppUpdater & { relaunch: ReturnType<typeof vi.fn> } {
    return {
      check: vi.fn(async () => ({
        version: '2.0.0',
        downloadAndInstall: async (onEvent: (event: UpdateDownloadEvent) => void) => {
          for (const event of events) {
            if (event.event === 'Finished' && gate) await gate;
            onEvent(event);
          }
        },
      })),
      relaunch: vi.fn(async () => undefined),
    };
  }

  it('offers no controls without an updater', async () => {
    show(sources({ get_hardware_info: hardware, get_system_info: {} }));
    await waitFor(() => expect(rowValue('Version')).toBe('v1.2.3'));
    expect(screen.queryByText('Check for Updates')).toBeNull();
  });

  it('checks, installs with progress and relaunches', async () => {
    let release = (): void => undefined;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const up = updater([{ event: 'Started', contentLength: null }, { event: 'Progress', chunkLength: 500 }, { event: 'Finished' }], gate);
    show(sources({ get_hardware_info: hardware, get_system_info: {} }, { updater: up }));
    fireEvent.click(await screen.findByText('Check for Updates'));
    await screen.findByText('v2.0.0 available');
    fireEvent.click(screen.getByText('Install Update'));
    // No announced length: the progress stays 0 until the finish notice.
    await screen.findByText('Installing... 0%');
    await act(async () => release());
    await waitFor(() => expect(up.relaunch).toHaveBeenCalledTimes(1));
    expect(screen.getByText('Installing... 100%')).toBeInTheDocument();
  });

  it('counts progress against the announced length', async () => {
    let release = (): void => undefined;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const up = updater([{ event: 'Started', contentLength: 2000 }, { event: 'Progress', chunkLength: 500 }, { event: 'Progress', chunkLength: 170 }, { event: 'Finished' }], gate);
    show(sources({ get_hardware_info: hardware, get_system_info: {} }, { updater: up }));
    fireEvent.click(await screen.findByText('Check for Updates'));
    fireEvent.click(await screen.findByText('Install Update'));
    await screen.findByText('Installing... 34%');
    await act(async () => release());
  });

  it('reports a failure and retries with a new check', async () => {
    const up: AppUpdater = { check: vi.fn().mockRejectedValueOnce(new Error('offline')).mockResolvedValueOnce(null), relaunch: vi.fn() };
    show(sources({ get_hardware_info: hardware, get_system_info: {} }, { updater: up }));
    fireEvent.click(await screen.findByText('Check for Updates'));
    fireEvent.click(await screen.findByText('Retry'));
    expect(screen.queryByText('offline')).toBeNull();
    await screen.findByText('Up to date');
  });
});

describe('limit hints', () => {
  it.each([
    [1023, '1023 MB'],
    [1024, '1.0 GB'],
    [12288, '12.0 GB'],
  ])('%i MiB reads %s', (mb, text) => {
    expect(gpuMemoryText({ total_mb: mb, available_mb: mb, vendor: 'NVIDIA' })).toBe(text);
  });

  it('names the detected GPU or the percentage fallback, and the system total', () => {
    expect(vramLimitHint({ total_mb: 8192, available_mb: 1, vendor: 'NVIDIA' })).toBe('Detected: NVIDIA — 8192 MB');
    expect(vramLimitHint(undefined)).toBe('GPU memory information not available — limit is applied as a percentage');
    expect(ramLimitHint(16384)).toBe(' — System total: 16.0 GB');
    expect(ramLimitHint(0)).toBe('');
  });
});
