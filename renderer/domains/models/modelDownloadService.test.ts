import { beforeEach, describe, expect, it } from 'vitest';
import { installFakeInternals, installFakeShellApi } from '../../test/fakeShell';
import { ModelDownloadService, INSTALLED_STORAGE_KEY } from './modelDownloadService';
import { getModelById } from './modelRegistry';

const vfss = getModelById('vfss')!;
const [vfssOnnx, umssOnnx] = vfss.variants;

function setup(onDisk: string[], download: (args: Record<string, unknown>) => Promise<unknown> = async () => '/m/x') {
  const calls: { cmd: string; args?: Record<string, unknown> }[] = [];
  installFakeInternals(async (cmd, args) => {
    calls.push({ cmd, ...(args ? { args } : {}) });
    if (cmd === 'check_marketplace_models_installed') {
      const names = (args?.filenames as string[]) ?? [];
      return names.filter((name) => onDisk.includes(name)).map((filename) => ({ filename, path: `/m/${filename}`, size_bytes: 1 }));
    }
    if (cmd === 'download_marketplace_model') return download(args!);
    return null;
  });
  const shell = installFakeShellApi();
  return { calls, shell, service: new ModelDownloadService() };
}

beforeEach(() => localStorage.clear());

describe('marketplace download service', () => {
  it('aligns stored variants with the disk: gone files are dropped, files found count', async () => {
    localStorage.setItem(INSTALLED_STORAGE_KEY, JSON.stringify({ vfss: [vfssOnnx!.id], 'not-in-registry': ['x'] }));
    const { service } = setup(['drunet_color.onnx']);
    await service.init();
    expect(service.getStatus('vfss')).toBe('available');
    expect(service.getStatus('dpir-denoise-color')).toBe('installed');
    expect(service.getStatus('not-in-registry')).toBe('installed');
    expect(JSON.parse(localStorage.getItem(INSTALLED_STORAGE_KEY)!)).toEqual({ 'dpir-denoise-color': ['drunet-color-onnx'], 'not-in-registry': ['x'] });
  });

  it('follows progress events to installed, and a cancelled event falls back to what is installed', async () => {
    const { service, shell } = setup([umssOnnx!.filename]);
    await service.init();
    const event = (phase: string, progress = 0) => ({
      model_id: 'vfss',
      variant_id: vfssOnnx!.id,
      filename: vfssOnnx!.filename,
      progress,
      bytes_downloaded: 10,
      total_bytes: 20,
      phase,
    });
    shell.fire('marketplace-download-progress', event('downloading', 50));
    expect(service.getState('vfss')).toMatchObject({ status: 'downloading', activeDownload: { progress: 50, totalBytes: 20 } });
    shell.fire('marketplace-download-progress', event('cancelled'));
    expect(service.getStatus('vfss')).toBe('installed');
    shell.fire('marketplace-download-progress', event('complete', 100));
    expect([...service.getState('vfss').installedVariants]).toEqual([umssOnnx!.id, vfssOnnx!.id]);
  });

  it('a failed download shows its error and keeps what was installed; a cancelled one is no failure', async () => {
    let answer: Promise<unknown> = Promise.reject(new Error('Download failed with status: 404 Not Found'));
    const { service, calls } = setup([], () => answer);
    await service.init();
    await service.downloadModel(vfss, vfssOnnx!);
    expect(service.getState('vfss')).toMatchObject({ status: 'error', error: 'Download failed with status: 404 Not Found' });
    expect(calls.find((call) => call.cmd === 'download_marketplace_model')?.args).toEqual({
      modelId: 'vfss',
      variantId: vfssOnnx!.id,
      filename: 'vfss.onnx',
      downloadUrl: vfssOnnx!.downloadUrl,
      checksumSha256: null,
    });
    answer = Promise.reject(new Error('Download cancelled'));
    await service.downloadModel(vfss, vfssOnnx!);
    expect(service.getState('vfss').status).toBe('available');
    expect(service.getState('vfss').error).toBeUndefined();
  });

  it('a disk check that finds the files as recorded changes no record and tells no follower', async () => {
    const { service } = setup(['vfss.onnx']);
    await service.init();
    const before = service.state.get().states;
    let told = 0;
    service.subscribe(() => told++);
    await service.syncWithDisk();
    expect([told, service.state.get().states]).toEqual([0, before]);
    expect(service.state.get().states).toBe(before);
  });

  it('lists installed variants of an engine for the pickers', async () => {
    const { service } = setup(['vfss.onnx']);
    await service.init();
    expect(service.getInstalledModelsForEngine('vfss').map((option) => option.value)).toEqual(['vfss.onnx']);
    expect(service.getInstalledModelsForEngine('rife')).toEqual([]);
  });
});
