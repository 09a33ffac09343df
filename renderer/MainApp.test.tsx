// @vitest-environment jsdom
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeInternals, installFakeShellApi, type InvokeImpl } from './test/fakeShell';
import { queueItem } from './test/queueItems';

/** Renders the working window with the kit's providers, after the shell and the stored state are in place. */
async function renderMainApp() {
  vi.resetModules();
  const [{ KitProviders }, { MainApp }, terminal, queue, navigation] = await Promise.all([
    import('./app/providers/KitProviders'),
    import('./MainApp'),
    import('./domains/terminal/terminalStore'),
    import('./domains/processing/queue/queueStore'),
    import('./stores/navigationStore'),
  ]);
  const view = render(
    <KitProviders>
      <MainApp />
    </KitProviders>,
  );
  return { view, terminal, queue, navigation };
}

function installShell(impl: InvokeImpl) {
  const internals = installFakeInternals(impl);
  const shell = installFakeShellApi();
  return { ...internals, ...shell };
}

const frameTab = () => screen.getByTestId('main-frame').getAttribute('data-tab');
const item = (id: string, status: 'pending' | 'processing') => queueItem({ id, status, inputVideo: `/v/${id}.mp4`, progress: 50 });

// Every test imports the window afresh, and that alone takes seconds on a loaded machine: each
// test gets a minute. The first import of the kit and of each page is the slowest (it compiles
// them), so it is done once here.
vi.setConfig({ testTimeout: 60_000 });
beforeAll(async () => {
  await Promise.all([
    import('./app/providers/KitProviders'),
    import('./MainApp'),
    import('./pages/HubPage'),
    import('./pages/Processing/ProcessingPage'),
    import('./pages/TerminalPage'),
    import('./pages/VideoEditor/VideoEditorPage'),
    import('./pages/NodeEditor/NodeEditorPage'),
    import('./pages/RunTerminal'),
  ]);
}, 180_000);

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  // The window preloads every other page once idle. Nothing here waits for that, and on a busy
  // machine it would load all of them in the middle of a test, so idle never comes.
  Object.assign(window, { requestIdleCallback: () => 0, cancelIdleCallback: () => undefined });
});

afterEach(() => {
  vi.useRealTimers();
});

describe('MainApp back-end status', () => {
  it('shows "Back end connected" when the back end answers', async () => {
    const { invoke } = installShell(async (cmd) => (cmd === 'is_app_packaged' ? true : null));
    await renderMainApp();
    await waitFor(() => expect(screen.getByTestId('backend-status')).toHaveTextContent(/^Back end connected$/));
    expect(invoke).toHaveBeenCalledWith('is_app_packaged');
  });

  it('shows "Back end unavailable" when the call fails', async () => {
    installShell(() => Promise.reject('no back end'));
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await renderMainApp();
    await waitFor(() => expect(screen.getByTestId('backend-status')).toHaveTextContent(/^Back end unavailable$/));
  });

  it('shows "Back end unavailable" outside the desktop shell', async () => {
    await renderMainApp();
    expect(screen.getByTestId('backend-status')).toHaveTextContent(/^Back end unavailable$/);
  });
});

describe('MainApp frame', () => {
  it('with nothing stored shows Add Task, the docked terminal and the media column', async () => {
    await renderMainApp();
    expect(frameTab()).toBe('addtask');
    expect(screen.getByTestId('page-addtask')).toBeInTheDocument();
    expect(await screen.findByTestId('docked-terminal')).toBeInTheDocument();
    expect(screen.getByTestId('media-info-column')).toBeInTheDocument();
    expect(JSON.parse(window.localStorage.getItem('tavro-navigation')!).currentTab).toBe('addtask');
  });

  it.each([
    ['hub', 'hub', 'page-hub'],
    ['no-such-tab', 'addtask', 'page-addtask'],
  ])('a stored tab %j shows %s', async (stored, tab, page) => {
    window.localStorage.setItem('tavro-navigation', JSON.stringify({ currentTab: stored }));
    await renderMainApp();
    await waitFor(() => expect(frameTab()).toBe(tab));
    expect(await screen.findByTestId(page)).toBeInTheDocument();
  });

  it.each([
    [[item('a', 'processing'), item('b', 'processing'), item('c', 'pending')], '[tavro] Recovered 2 interrupted items from previous session.'],
    [[item('a', 'processing')], '[tavro] Recovered 1 interrupted item from previous session.'],
  ])('writes the recovery line for items a previous run left processing', async (items, line) => {
    window.localStorage.setItem('tavro-queue-state-v1', JSON.stringify({ items }));
    const { terminal, queue } = await renderMainApp();
    expect(terminal.getTerminalLogs()).toEqual([line]);
    expect(queue.getQueueState().items.filter((i) => i.status === 'processing')).toEqual([]);
  });

  it.each(['terminal', 'videoeditor', 'nodeeditor'])('has no docked terminal on the %s tab', async (tab) => {
    window.localStorage.setItem('tavro-navigation', JSON.stringify({ currentTab: tab }));
    await renderMainApp();
    await waitFor(() => expect(frameTab()).toBe(tab));
    expect(screen.queryByTestId('docked-terminal')).toBeNull();
  });

  it('follows navigateTo and switches tabs with the shortcuts, even from a text field', async () => {
    const { navigation } = await renderMainApp();
    act(() => navigation.navigateTo('queue'));
    expect(frameTab()).toBe('queue');
    const field = document.createElement('input');
    document.body.append(field);
    field.focus();
    fireEvent.keyDown(field, { key: '5', ctrlKey: true });
    expect(frameTab()).toBe('terminal');
    fireEvent.keyDown(field, { key: '1', ctrlKey: true, shiftKey: true });
    expect(frameTab()).toBe('terminal');
    fireEvent.keyDown(window, { key: ',', ctrlKey: true });
    expect(frameTab()).toBe('settings');
    field.remove();
  });

  it('keeps the processing view mounted but hidden while an item runs on another tab', async () => {
    window.localStorage.setItem('tavro-navigation', JSON.stringify({ currentTab: 'queue' }));
    const { queue, navigation } = await renderMainApp();
    await waitFor(() => expect(frameTab()).toBe('queue'));
    act(() => queue.updateQueueState({ items: [item('run', 'processing')] }));
    const view = await screen.findByTestId('page-processing');
    expect(view.closest('.tavro-processing-layer')).toHaveAttribute('hidden');
    act(() => navigation.navigateTo('processing'));
    expect(screen.getByTestId('page-processing')).toBe(view);
    expect(view.closest('.tavro-processing-layer')).not.toHaveAttribute('hidden');
  });

  it('forwards "ffmpeg-log" texts to the terminal, shown on the terminal tab', async () => {
    const { fire, listenerCount } = installShell(async () => true);
    const { navigation } = await renderMainApp();
    await waitFor(() => expect(listenerCount('ffmpeg-log')).toBe(1));
    act(() => {
      fire('ffmpeg-log', 'frame=1 fps=0.0');
      fire('ffmpeg-log', 'frame=2 fps=24.0');
      fire('other-event', 'ignored');
    });
    act(() => navigation.navigateTo('terminal'));
    const list = await screen.findByTestId('event-log');
    expect(within(list).getByText('frame=1 fps=0.0')).toBeInTheDocument();
    expect(within(list).getByText('frame=2 fps=24.0')).toBeInTheDocument();
    expect(within(list).queryByText('ignored')).toBeNull();
  });
});

describe('MainApp session saving', () => {
  it('saves the open project every 30 seconds and nothing without one', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const { navigation } = await renderMainApp();
    await act(async () => vi.advanceTimersByTime(30_000));
    expect(window.localStorage.getItem('tavro-projects-data')).toBeNull();
    act(() => navigation.updateNavigation({ currentProject: '/p/clip.tavro' }));
    await act(async () => vi.advanceTimersByTime(30_000));
    expect(Object.keys(JSON.parse(window.localStorage.getItem('tavro-projects-data')!))).toEqual(['/p/clip.tavro']);
  });
});

describe('MainApp leaving the page', () => {
  it('saves the session before unload, asks while a job runs, and stops the job when the page goes', async () => {
    window.localStorage.setItem('tavro-navigation', JSON.stringify({ currentProject: '/p/clip.tavro' }));
    const { api } = installShell(async () => true);
    const { queue } = await renderMainApp();
    const idle = new Event('beforeunload', { cancelable: true });
    window.dispatchEvent(idle);
    expect(idle.defaultPrevented).toBe(false);
    expect(window.localStorage.getItem('tavro-projects-data')).not.toBeNull();
    window.dispatchEvent(new Event('pagehide'));
    expect(api.event.emit).not.toHaveBeenCalled();

    act(() => queue.updateQueueState({ items: [item('run', 'processing')] }));
    const busy = new Event('beforeunload', { cancelable: true });
    window.dispatchEvent(busy);
    expect(busy.defaultPrevented).toBe(true);
    window.dispatchEvent(new Event('pagehide'));
    expect(api.event.emit).toHaveBeenCalledWith('stop-queue-processing', undefined);
  });
});

describe('title bar', () => {
  it('shows the project switcher with the project name, or "tavro" without a project', async () => {
    window.localStorage.setItem('tavro-navigation', JSON.stringify({ currentProject: '/home/me/clip.tavro' }));
    await renderMainApp();
    expect(within(screen.getByTestId('title-bar')).getByRole('button', { name: 'Switch project' })).toHaveTextContent('clip');
  });

  it('a failed open shows a danger toast', async () => {
    window.localStorage.setItem('tavro-navigation', JSON.stringify({ currentProject: '/home/me/clip.tavro' }));
    installShell(async (cmd) => (cmd === 'open_project' ? Promise.reject('Command open_project not found') : true));
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await renderMainApp();
    fireEvent.click(screen.getByRole('button', { name: 'Switch project' }));
    fireEvent.click(await screen.findByText('Open Project'));
    expect(await screen.findByText('Failed to open project')).toBeInTheDocument();
    expect(console.error).toHaveBeenCalledWith('Failed to open project:', 'Command open_project not found');
  });

  it('dragging starts on the bar but not on its controls', async () => {
    const { api } = installShell(async () => true);
    await renderMainApp();
    const bar = screen.getByTestId('title-bar');
    fireEvent.mouseDown(bar, { button: 0 });
    expect(api.window.startDragging).toHaveBeenCalledTimes(1);
    fireEvent.mouseDown(screen.getByRole('button', { name: 'Minimize' }), { button: 0 });
    fireEvent.mouseDown(bar, { button: 2 });
    expect(api.window.startDragging).toHaveBeenCalledTimes(1);
  });

  it('"Maximize" restores a maximised window', async () => {
    const { api } = installShell(async () => true);
    (api.window.isMaximized as ReturnType<typeof vi.fn>).mockResolvedValue(true);
    await renderMainApp();
    fireEvent.click(screen.getByRole('button', { name: 'Maximize' }));
    await waitFor(() => expect(api.window.unmaximize).toHaveBeenCalled());
    expect(api.window.maximize).not.toHaveBeenCalled();
  });
});
