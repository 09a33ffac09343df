// @vitest-environment jsdom
import { act, renderHook, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeInternals, installFakeShellApi } from '../../../../test/fakeShell';
import { modelDownloadService } from '../../../models/modelDownloadService';
import { getModelById } from '../../../models/modelRegistry';
import { listDependencyPackages, resetDependencyStore } from '../../../dependencies/dependencyStore';
import { useModelsOnDisk } from './modelFilesOnDisk';

const dpir = getModelById('dpir-denoise-color')!;
const onnx = dpir.variants.find((variant) => variant.filename === 'drunet_color.onnx')!;

// The back end: "denoise" is on disk while `present` says so; each question is recorded.
function fakeBackEnd(present: boolean) {
  const state = { present, questions: [] as unknown[] };
  installFakeInternals(async (cmd, args) => {
    if (cmd === 'find_models_on_disk') {
      state.questions.push(args);
      return (args!.models as string[]).map((name) => (name === 'denoise' ? state.present : false));
    }
    if (cmd === 'list_packages') return [{ id: 'models-dpir', installed: true }];
    if (cmd === 'check_marketplace_models_installed')
      return state.present ? [{ filename: onnx.filename, path: `/m/${onnx.filename}`, size_bytes: 1 }] : [];
    return null;
  });
  return state;
}

const progress = (phase: string) => ({
  model_id: dpir.id,
  variant_id: onnx.id,
  filename: onnx.filename,
  progress: phase === 'complete' ? 100 : 40,
  bytes_downloaded: 40,
  total_bytes: 100,
  phase,
});

beforeEach(() => localStorage.clear());
afterEach(() => {
  modelDownloadService.destroy();
  modelDownloadService.state.reset();
  resetDependencyStore();
});

describe('the marks of an open picker follow the models on disk', () => {
  async function openPicker(present = false) {
    const backEnd = fakeBackEnd(present);
    const shell = installFakeShellApi();
    await modelDownloadService.init();
    const hook = renderHook(() => useModelsOnDisk('restoration', 'dpir', null, ['denoise', 'drunet_gray.onnx']));
    await waitFor(() => expect(hook.result.current).toEqual({ denoise: present, 'drunet_gray.onnx': false }));
    return { backEnd, shell, hook };
  }

  it.each([
    ['a marketplace download completes (its progress event)', ({ shell }: Picker) => shell.fire('marketplace-download-progress', progress('complete'))],
    ['a runtime package is installed', () => void listDependencyPackages()],
  ])('asks again when %s', async (_what, change) => {
    const picker = await openPicker();
    picker.backEnd.present = true;
    act(() => change(picker));
    await waitFor(() => expect(picker.hook.result.current).toEqual({ denoise: true, 'drunet_gray.onnx': false }));
    expect(picker.backEnd.questions).toHaveLength(2);
  });

  it('asks again when a marketplace model is removed, and not on a progress report', async () => {
    const picker = await openPicker(true);
    const asked = picker.backEnd.questions.length;
    act(() => picker.shell.fire('marketplace-download-progress', progress('downloading')));
    picker.backEnd.present = false;
    await act(() => modelDownloadService.deleteVariant(dpir, onnx));
    await waitFor(() => expect(picker.hook.result.current).toEqual({ denoise: false, 'drunet_gray.onnx': false }));
    expect(picker.backEnd.questions).toHaveLength(asked + 1);
  });
});

interface Picker {
  shell: ReturnType<typeof installFakeShellApi>;
}
