import { beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShellApi } from '../../test/fakeShell';
import { queueItem } from '../../test/queueItems';

async function load() {
  vi.resetModules();
  const [{ switchToProject }, queue, navigation, manager] = await Promise.all([
    import('./projectSwitch'),
    import('../../domains/processing/queue/queueStore'),
    import('../../stores/navigationStore'),
    import('../../domains/projects/projectDataManager'),
  ]);
  return { switchToProject, queue, navigation, manager: manager.projectDataManager };
}

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
});

describe('project switch', () => {
  it('choosing the open project does nothing', async () => {
    const { switchToProject } = await load();
    const reload = vi.fn();
    const confirmStop = vi.fn();
    expect(await switchToProject('/p/a.tavro', '/p/a.tavro', { confirmStop, reload })).toBe(false);
    expect(reload).not.toHaveBeenCalled();
    expect(window.localStorage.getItem('tavro-projects-data')).toBeNull();
  });

  it('saves the open project, clears the session, opens the new one and reloads', async () => {
    const { switchToProject, navigation, manager } = await load();
    window.sessionStorage.setItem('tavro-launch-intent', 'enter-main');
    navigation.updateNavigation({ currentProject: '/p/a.tavro' });
    const reload = vi.fn();
    expect(await switchToProject('/p/a.tavro', '/p/b.tavro', { confirmStop: vi.fn(), reload })).toBe(true);
    expect(manager.getProjectData('/p/a.tavro')).not.toBeNull();
    expect(window.sessionStorage.length).toBe(0);
    expect(navigation.getNavigationState().currentProject).toBe('/p/b.tavro');
    expect(manager.getRecentProjects()[0]).toBe('/p/b.tavro');
    expect(reload).toHaveBeenCalledTimes(1);
  });

  it('with a job running and the user declining, nothing changes', async () => {
    const { switchToProject, queue, navigation } = await load();
    queue.updateQueueState({ items: [queueItem({ id: '1', status: 'processing', inputVideo: '/v.mp4' })] });
    const reload = vi.fn();
    expect(await switchToProject('', '/p/b.tavro', { confirmStop: async () => false, reload })).toBe(false);
    expect(reload).not.toHaveBeenCalled();
    expect(navigation.getNavigationState().currentProject).toBe('');
    expect(queue.getQueueState().items[0]!.status).toBe('processing');
  });

  it('with a job running and the user agreeing, stops it through the back end before switching', async () => {
    const { switchToProject, queue } = await load();
    const { api, fire } = installFakeShellApi();
    (api.event.emit as ReturnType<typeof vi.fn>).mockImplementation(async (name: string) => {
      if (name === 'stop-queue-processing') setTimeout(() => fire('queue-processing-stopped', 'Killed 2 processes'), 0);
    });
    queue.updateQueueState({ items: [queueItem({ id: '1', status: 'processing', inputVideo: '/v.mp4', progress: 30 })] });
    const order: string[] = [];
    const reload = vi.fn(() => order.push('reload'));
    const switched = switchToProject('', '/p/b.tavro', {
      confirmStop: async () => {
        order.push('confirm');
        return true;
      },
      reload,
    });
    expect(await switched).toBe(true);
    expect(api.event.emit).toHaveBeenCalledWith('stop-queue-processing', undefined);
    expect(order).toEqual(['confirm', 'reload']);
    expect(queue.getQueueState().items[0]).toMatchObject({ status: 'stopped', progress: 0 });
  });
});
