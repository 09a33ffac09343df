// @vitest-environment jsdom
import { fireEvent, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { renderWithKit } from '../../processing/taskForm/renderWithKit';
import { clearHandoff, getVideoEditorState, setEditorOrigin } from '../../processing/taskForm/sources/editorHandoff';
import { getQueueState, updateQueueState } from '../../processing/queue/queueStore';
import { getNavigationState } from '../../../stores/navigationStore';
import { installFakeInternals } from '../../../test/fakeShell';
import * as engine from '../engine/TimelineEngine';
import { getEditorStore, resetEditorStore, setProject } from '../store/editorStore';
import { createThrottle } from '../hooks/throttle';
import { Editor } from './Editor';

function twoClipProject(mode: 'trim' | 'full') {
  let p = engine.initFullProject();
  p = engine.addAsset(p, { id: 'a', filePath: '/v/a.mp4', type: 'video', duration: 4, label: 'a.mp4' });
  p = engine.addAsset(p, { id: 'b', filePath: '/v/b.mp4', type: 'video', duration: 2, label: 'b.mp4' });
  p = engine.addClip(p, p.timeline.tracks[1]!.id, 'a', 0, 1, 3);
  p = engine.addClip(p, p.timeline.tracks[1]!.id, 'b', 2, 0, 2);
  return { ...p, mode };
}

const view = () =>
  renderWithKit(<Editor />);

beforeEach(() => {
  // jsdom draws nothing and plays nothing.
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
  vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => undefined);
  vi.spyOn(HTMLMediaElement.prototype, 'load').mockImplementation(() => undefined);
  localStorage.clear();
  installFakeInternals(async () => null);
  resetEditorStore();
  clearHandoff();
  updateQueueState({ items: [] });
});

describe('editor screen', () => {
  it('creates a full project when shown without one', async () => {
    setEditorOrigin('standalone');
    view();
    await waitFor(() => expect(getEditorStore().project?.timeline.tracks.map((t) => t.name)).toEqual(['Adj1', 'V1', 'V2', 'A1']));
    expect(screen.getByText('No clips on the timeline')).toBeTruthy();
  });

  it('Done hands the segments and clip set back to the Add Task page without a plan and keeps the project', async () => {
    setEditorOrigin('addtask');
    setProject(twoClipProject('trim'));
    view();
    fireEvent.click(screen.getByRole('button', { name: 'Done' }));
    const { handoff } = getVideoEditorState();
    expect(handoff).toMatchObject({ completed: true, studioPlan: null, clips: { original: '/v/a.mp4', additional: ['/v/b.mp4'] } });
    expect(handoff.segments).toHaveLength(2);
    expect(getNavigationState().currentTab).toBe('addtask');
    expect(getEditorStore().project).not.toBeNull();
  });

  it.each([
    ['full', 1, (items: { studioPlan?: unknown; outputPath: string }[]) => expect([Boolean(items[0]!.studioPlan), items[0]!.outputPath]).toEqual([true, '/v'])],
    ['trim', 2, (items: { inputVideo: string; outputPath: string }[]) => expect(items.map((i) => [i.inputVideo, i.outputPath])).toEqual([['/v/a.mp4', '/v'], ['/v/b.mp4', '/v']])],
  ] as const)('Export to Queue in %s mode queues %s item(s) and closes the project', async (mode, count, check) => {
    setEditorOrigin('standalone');
    setProject(twoClipProject(mode));
    view();
    fireEvent.click(screen.getByRole('button', { name: 'Export to Queue' }));
    const { items } = getQueueState();
    expect(items).toHaveLength(count);
    check(items as never);
    expect(getEditorStore().project).toBeNull();
    expect(getNavigationState().currentTab).toBe('queue');
  });
});

describe('blocked-action toasts', () => {
  it('lets one message through per second', () => {
    let now = 0;
    const throttle = createThrottle(1000, () => now);
    const shown = vi.fn();
    for (const at of [0, 500, 1200]) {
      now = at;
      throttle(shown);
    }
    expect(shown).toHaveBeenCalledTimes(2);
  });
});
