import { beforeEach, describe, expect, it, vi } from 'vitest';

async function load() {
  vi.resetModules();
  const [manager, queue, form, navigation, recent] = await Promise.all([
    import('./projectDataManager'),
    import('../processing/queue/queueStore'),
    import('../processing/taskForm/taskFormStore'),
    import('../../stores/navigationStore'),
    import('../../services/projects/recentProjects'),
  ]);
  return { ...manager, queue, form, navigation, recent };
}

const item = (id: string, status: string, extra: Record<string, unknown> = {}) =>
  ({ id, status, inputVideo: `/v/${id}.mp4`, progress: 40, ...extra }) as never;

const storedRecords = () => JSON.parse(window.localStorage.getItem('tavro-projects-data') ?? '{}');

beforeEach(() => {
  window.localStorage.clear();
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
});

describe('project sessions', () => {
  it('saving twice keeps one record per path and renews its time', async () => {
    const { projectDataManager } = await load();
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2026-01-01T00:00:00Z'));
    projectDataManager.saveSessionToProject('/p/a.tavro');
    vi.setSystemTime(new Date('2026-01-01T00:05:00Z'));
    projectDataManager.saveSessionToProject('/p/a.tavro');
    vi.useRealTimers();
    expect(Object.keys(storedRecords())).toEqual(['/p/a.tavro']);
    expect(storedRecords()['/p/a.tavro'].lastAccessed).toBe('2026-01-01T00:05:00.000Z');
  });

  it('saves the queue, its flags and only the page fields that hold a value', async () => {
    const { projectDataManager, queue, form, navigation } = await load();
    queue.updateQueueState({ items: [item('1', 'pending')], currentJobId: 'job-1' });
    form.updateTaskForm({ input: '/v/in.mp4', operationType: '' });
    navigation.navigateTo('queue');
    projectDataManager.saveSessionToProject('/p/a.tavro');
    const record = projectDataManager.getProjectData('/p/a.tavro')!;
    expect(record.queueItems).toHaveLength(1);
    expect(record.queueRuntime).toEqual({ currentJobId: 'job-1', stopped: false, stopFlag: false, keepPartialFile: false });
    expect(record.pageStates).toEqual({ 'addtask-input': '/v/in.mp4', currentTab: 'queue' });
  });

  it('loading turns a saved processing item into a stopped one and counts it', async () => {
    const { projectDataManager, queue } = await load();
    projectDataManager.saveProjectData('/p/a.tavro', { queueItems: [item('1', 'processing'), item('2', 'pending')] });
    projectDataManager.loadProjectToSession('/p/a.tavro');
    expect(queue.getQueueState().items.map((i) => [i.status, i.progress])).toEqual([
      ['stopped', 0],
      ['pending', 40],
    ]);
    expect(console.log).toHaveBeenCalledWith('[ProjectDataManager] Normalized 1 interrupted queue item(s) on project load.');
  });

  it('keeps one cloud item running when the saved job id names it', async () => {
    const { projectDataManager, queue } = await load();
    projectDataManager.saveProjectData('/p/a.tavro', {
      queueItems: [item('1', 'processing', { useModal: true }), item('2', 'processing', { useModal: true })],
      queueRuntime: { currentJobId: ' cloud-7 ', stopped: true, stopFlag: true, keepPartialFile: true },
    });
    projectDataManager.loadProjectToSession('/p/a.tavro');
    const state = queue.getQueueState();
    expect(state.items.map((i) => i.status)).toEqual(['processing', 'stopped']);
    expect(state.currentJobId).toBe('cloud-7');
    expect(state.stopped).toBe(false);
  });

  it('a start-up restore keeps a queue that already holds work but restores the page fields and tab', async () => {
    const { projectDataManager, queue, form, navigation } = await load();
    projectDataManager.saveProjectData('/p/a.tavro', {
      queueItems: [item('saved', 'pending')],
      pageStates: { 'addtask-output': '/out', currentTab: 'models' },
    });
    queue.updateQueueState({ items: [item('live', 'processing')] });
    projectDataManager.loadProjectToSession('/p/a.tavro', { preserveRuntimeQueueState: true });
    expect(queue.getQueueState().items.map((i) => i.id)).toEqual(['live']);
    expect(form.getTaskFormState().output).toBe('/out');
    expect(navigation.getNavigationState().currentTab).toBe('models');
  });

  it('a saved empty operation type leaves the form as it was; a path without a record changes nothing', async () => {
    const { projectDataManager, form, queue } = await load();
    form.updateTaskForm({ operationType: 'interpolation' });
    projectDataManager.saveProjectData('/p/a.tavro', { pageStates: { 'addtask-operation-type': '' } });
    projectDataManager.loadProjectToSession('/p/a.tavro');
    expect(form.getTaskFormState().operationType).toBe('interpolation');

    const listener = vi.fn();
    queue.subscribeQueue(listener);
    form.subscribeTaskForm(listener);
    projectDataManager.loadProjectToSession('/p/none.tavro');
    projectDataManager.loadProjectToSession('');
    expect(listener).not.toHaveBeenCalled();
  });

  it('keeps at most the newest records by last save', async () => {
    const { projectDataManager, MAX_PROJECT_RECORDS } = await load();
    const records: Record<string, unknown> = {};
    for (let i = 0; i < MAX_PROJECT_RECORDS; i++) {
      records[`/p/${i}.tavro`] = { projectPath: `/p/${i}.tavro`, queueItems: [], pageStates: {}, lastAccessed: new Date(Date.UTC(2026, 0, 1, 0, i)).toISOString() };
    }
    window.localStorage.setItem('tavro-projects-data', JSON.stringify(records));
    projectDataManager.saveProjectData('/p/new.tavro', {});
    const kept = Object.keys(storedRecords());
    expect(kept).toHaveLength(MAX_PROJECT_RECORDS);
    expect(kept).toContain('/p/new.tavro');
    expect(kept).not.toContain('/p/0.tavro');
    expect(kept).toContain('/p/1.tavro');
  });

  it('a refused write fails the save', async () => {
    const { projectDataManager } = await load();
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota');
    });
    expect(() => projectDataManager.saveProjectData('/p/a.tavro', {})).toThrow('quota');
  });

  it('unreadable stored records count as none', async () => {
    const { projectDataManager } = await load();
    window.localStorage.setItem('tavro-projects-data', '[1,2');
    expect(projectDataManager.getProjectData('/p/a.tavro')).toBeNull();
  });
});

describe('recent projects', () => {
  it('moves a known path to the front and keeps ten entries', async () => {
    const { projectDataManager } = await load();
    window.localStorage.setItem('projects', JSON.stringify(['/a', '/b', '/c', '', '/d']));
    projectDataManager.addRecentProject('/c');
    expect(projectDataManager.getRecentProjects()).toEqual(['/c', '/a', '/b', '/d']);
    for (let i = 0; i < 11; i++) projectDataManager.addRecentProject(`/n${i}`);
    const list = projectDataManager.getRecentProjects();
    expect(list).toHaveLength(10);
    expect(list[0]).toBe('/n10');
    expect(list).not.toContain('/c');
  });

  it.each([['{"a":1}'], ['not json'], ['"text"']])('reads %j as an empty list', async (text) => {
    const { recent } = await load();
    window.localStorage.setItem('projects', text);
    expect(recent.readRecentProjects()).toEqual([]);
  });

  it.each([
    ['/home/me/work/clip.tavro', 'clip'],
    ['C:\\Users\\me\\clip.tavro', 'clip'],
    ['/home/me/work/clip.project', 'clip.project'],
    ['/home/me/work/', '/home/me/work/'],
    ['', ''],
  ])('project name of %j is %j', async (path, name) => {
    const { recent } = await load();
    expect(recent.projectNameOf(path)).toBe(name);
  });
});
