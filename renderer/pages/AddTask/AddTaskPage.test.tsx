// @vitest-environment jsdom
import { fireEvent, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { getQueueState, updateQueueState } from '../../domains/processing/queue/queueStore';
import { renderWithKit } from '../../domains/processing/taskForm/renderWithKit';
import { completeHandoff } from '../../domains/processing/taskForm/sources/editorHandoff';
import { resetGpuState } from '../../domains/gpu/gpuStore';
import { getTaskFormState, resetTaskForm, updateTaskForm } from '../../domains/processing/taskForm/taskFormStore';
import { getNavigationState, navigateTo } from '../../stores/navigationStore';
import { installFakeInternals, installFakeShellApi } from '../../test/fakeShell';
import { AddTaskPage } from './AddTaskPage';

const MEDIA = {
  resolution: '1920x1080',
  frameRate: '24.00 fps',
  duration: '00:00:02',
  codec: 'h264',
  bitrate: '1000 kb/s',
  fileSize: '1 MB',
  container: 'mov,mp4,m4a,3gp,3g2,mj2',
  raw: { width: 1920, height: 1080, fps: 24, duration_seconds: 2, codec_name: 'h264', pixel_format: 'yuv420p' },
};

function backEnd(overrides: Record<string, (args?: Record<string, unknown>) => unknown> = {}) {
  const handlers: Record<string, (args?: Record<string, unknown>) => unknown> = {
    get_hardware_info: () => ({ gpu: [] }),
    get_inference_backend: () => 'ncnn',
    get_media_info: () => MEDIA,
    generate_thumbnail: (args) => `/data/.tavro/thumbnails/thumb_${String(args?.filePath).length}.jpg`,
    // Every file the page asks about exists except the outputs, so the item keeps its own name.
    'plugin:fs|exists': (args) => !String(args?.path).startsWith('/out/'),
    ...overrides,
  };
  return installFakeInternals(async (command, args) => {
    const handler = handlers[command];
    if (!handler) throw `Command ${command} not found`;
    return handler(args);
  });
}

beforeEach(() => {
  resetTaskForm();
  resetGpuState();
  updateQueueState({ items: [] });
  navigateTo('addtask');
});

describe('AddTaskPage', () => {
  it('restores the stored form, analyses the input and queues an upscaling item', async () => {
    const { invoke } = backEnd();
    updateTaskForm({ input: '/videos/clip.final.mp4', output: '/out', operationType: 'upscaling', upscalingScale: '3x' });
    renderWithKit(<AddTaskPage />);
    expect(await screen.findByText('1920×1080 → 5760×3240 (3×)')).toBeInTheDocument();
    expect(invoke).toHaveBeenCalledWith('get_media_info', { filePath: '/videos/clip.final.mp4' });
    await waitFor(() => expect(getTaskFormState().thumbnail).toMatch(/thumb_/));
    fireEvent.click(screen.getByRole('button', { name: 'Add to Queue' }));
    await waitFor(() => expect(getQueueState().items).toHaveLength(1));
    const [item] = getQueueState().items;
    expect(item).toMatchObject({
      type: 'upscaling',
      status: 'pending',
      inputVideo: '/videos/clip.final.mp4',
      outputPath: '/out',
      scale: '3x',
      engine: 'shufflecugan',
      outputFileName: 'clip.final_shufflecugan_3x',
      duration: 2,
      fps: 24,
      dimensions: '1920x1080',
    });
    expect(getNavigationState().currentTab).toBe('queue');
  });

  it('asks for a link before fetching and shows the ingest failure', async () => {
    const { invoke } = backEnd({
      download_media_from_url: () => {
        throw "Unsupported URL scheme 'ftp'";
      },
    });
    renderWithKit(<AddTaskPage />);
    fireEvent.mouseEnter(screen.getByRole('button', { name: 'Import Link' }));
    const field = await screen.findByLabelText('URL');
    fireEvent.change(field, { target: { value: '   ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Fetch', hidden: true }));
    expect(screen.getByTestId('form-error')).toHaveTextContent('Paste a URL to continue.');
    expect(invoke).not.toHaveBeenCalledWith('download_media_from_url', expect.anything());
    fireEvent.change(field, { target: { value: 'ftp://example.com/a.mp4' } });
    fireEvent.click(screen.getByRole('button', { name: 'Fetch', hidden: true }));
    await waitFor(() => expect(screen.getByTestId('form-error')).toHaveTextContent("Unsupported URL scheme 'ftp'"));
  });

  it('takes a downloaded link as the input', async () => {
    backEnd({ download_media_from_url: () => '/data/cache/ingest/clip.mp4' });
    renderWithKit(<AddTaskPage />);
    fireEvent.mouseEnter(screen.getByRole('button', { name: 'Import Link' }));
    fireEvent.change(await screen.findByLabelText('URL'), { target: { value: ' https://example.com/v ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Fetch', hidden: true }));
    await waitFor(() => expect(getTaskFormState().input).toBe('/data/cache/ingest/clip.mp4'));
  });

  it('starts a pipeline with one step of the operation and processes it at once', async () => {
    backEnd();
    const { api } = installFakeShellApi();
    updateQueueState({ items: [{ id: 'old', isPipeline: false, status: 'pending', progress: 0, createdAt: '', inputVideo: '/a.mp4', outputPath: '/o' }] });
    updateTaskForm({ input: '/videos/clip.mp4', output: '/out', operationType: 'restoration' });
    renderWithKit(<AddTaskPage />);
    fireEvent.click(screen.getByLabelText('Pipeline Mode'));
    expect(await screen.findByTestId('pipeline-step-0')).toBeInTheDocument();
    expect(screen.getAllByLabelText('Operation Type')[0]).toHaveValue('restoration');
    fireEvent.click(screen.getByRole('button', { name: 'Add Step' }));
    fireEvent.click(screen.getByRole('button', { name: 'Process Pipeline Now' }));
    await waitFor(() => expect(getQueueState().items).toHaveLength(2));
    const [item] = getQueueState().items;
    expect(item).toMatchObject({ isPipeline: true, currentStepIndex: 0 });
    expect(item!.pipelineSteps!.map((step) => step.type)).toEqual(['restoration', 'interpolation']);
    expect(api.event.emit).toHaveBeenCalledWith('start-queue-processing', undefined);
    await waitFor(() => expect(getNavigationState().currentTab).toBe('processing'));
  });

  it('takes over a finished edit from the studio editor', async () => {
    backEnd();
    renderWithKit(<AddTaskPage />);
    completeHandoff({
      segments: [{ startTime: 0, endTime: 65, originalIndex: 0, clipPath: '/v/a.mp4' }],
      clips: { original: '/v/a.mp4', additional: ['/v/b.mp4', '/v/c.mp4'] },
      summary: { totalSegments: 1, totalDuration: 65, hasAdditionalClips: true, additionalClipsCount: 2 },
      studioPlan: null,
    });
    expect(await screen.findByText('✓ Edited')).toBeInTheDocument();
    expect(screen.getByText('1 segment • 1:05 +2 clips')).toBeInTheDocument();
  });

  it('refuses to open the editor for a file without a duration', async () => {
    backEnd({ get_media_info: () => ({ ...MEDIA, raw: { ...MEDIA.raw, duration_seconds: 0 } }) });
    updateTaskForm({ input: '/videos/still.mp4' });
    renderWithKit(<AddTaskPage />);
    fireEvent.click(await screen.findByRole('button', { name: 'Edit Video' }));
    expect(await screen.findByText('Could not determine video duration. Make sure the selected file is a valid video.')).toBeInTheDocument();
    expect(getNavigationState().currentTab).toBe('addtask');
  });

  it('keeps the buttons off without an input and an output folder', () => {
    backEnd();
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    renderWithKit(<AddTaskPage />);
    expect(screen.getByRole('button', { name: 'Add to Queue' })).toBeDisabled();
    expect(screen.getByRole('button', { name: 'Process Now' })).toBeDisabled();
  });
});
