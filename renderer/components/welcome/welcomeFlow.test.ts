import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeInternals } from '../../test/fakeShell';

const replace = vi.fn();
const realLocation = window.location;

beforeEach(() => {
  replace.mockReset();
  Object.defineProperty(window, 'location', { configurable: true, value: { ...realLocation, replace } });
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
});

afterEach(() => {
  Object.defineProperty(window, 'location', { configurable: true, value: realLocation });
});

async function load() {
  vi.resetModules();
  const [flow, settings, navigation] = await Promise.all([
    import('./welcomeFlow'),
    import('../../domains/settings/settingsStore'),
    import('../../stores/navigationStore'),
  ]);
  return { flow, settings, navigation };
}

const storedList = () => JSON.parse(window.localStorage.getItem('projects') ?? 'null');

describe('recent projects on the welcome page', () => {
  it('stores the first seven paths before asking the back end, and shows what it answers', async () => {
    const { flow } = await load();
    const paths = Array.from({ length: 9 }, (_, i) => `/p/${i}.tavro`);
    const { invoke } = installFakeInternals(async (_cmd, args) => {
      expect(storedList()).toEqual(paths.slice(0, 7));
      return (args!.projects as string[]).slice(0, 2).map((path) => ({ path, name: path, displayPath: path }));
    });
    const entries = await flow.syncRecentProjects(['', ...paths]);
    expect(invoke).toHaveBeenCalledWith('check_projects_existence', { projects: paths.slice(0, 7) });
    expect(entries.map((entry) => entry.path)).toEqual(paths.slice(0, 2));
  });

  it('a failed existence check shows nothing and keeps the stored list', async () => {
    const { flow } = await load();
    installFakeInternals(() => Promise.reject('Command check_projects_existence not found'));
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    expect(await flow.syncRecentProjects(['/gone/a.tavro'])).toEqual([]);
    expect(console.error).toHaveBeenCalledWith('Failed to sync recent projects:', 'Command check_projects_existence not found');
    expect(storedList()).toEqual(['/gone/a.tavro']);
  });

  it('remembering a listed path moves it to the front without a duplicate', async () => {
    const { flow } = await load();
    expect(flow.rememberedList('/b', ['/a', '/b', '/c'])).toEqual(['/b', '/a', '/c']);
  });

  it('opening a project sets it in the navigation record, sets the intent and replaces the document', async () => {
    const { flow, navigation } = await load();
    flow.openProjectPath('/p/clip.tavro');
    expect(navigation.getNavigationState().currentProject).toBe('/p/clip.tavro');
    expect(JSON.parse(window.localStorage.getItem('tavro-navigation')!).currentProject).toBe('/p/clip.tavro');
    expect(window.sessionStorage.getItem('tavro-launch-intent')).toBe('enter-main');
    expect(replace).toHaveBeenCalledWith('./App.html');
  });
});

describe('settings re-application', () => {
  it('puts empty tile and shape sizes back to their defaults and keeps the rest', async () => {
    window.localStorage.setItem('tavro-settings', JSON.stringify({ tileRes: '', shapeRes: '720x1280', numStreams: 4, fp16: false }));
    const { flow, settings } = await load();
    flow.reapplyStoredSettings();
    const record = settings.getSettings();
    expect([record.tileRes, record.shapeRes, record.numStreams, record.fp16]).toEqual(['512x512', '720x1280', 4, false]);
  });

  it('text that is not a record changes nothing', async () => {
    window.localStorage.setItem('tavro-settings', '[1]');
    const { flow } = await load();
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    flow.reapplyStoredSettings();
    expect(console.error).toHaveBeenCalledWith('[Welcome] Failed to load settings:', expect.anything());
    expect(window.localStorage.getItem('tavro-settings')).toBe('[1]');
  });
});

describe('stored user', () => {
  it.each([
    ['{bad', null],
    ['{"displayName":"Ada","email":"ada@example.com"}', { displayName: 'Ada', email: 'ada@example.com', photoURL: null }],
  ])('%j reads as %j', async (text, user) => {
    window.localStorage.setItem('auth_user', text);
    const { flow } = await load();
    expect(flow.readStoredUser()).toEqual(user);
  });
});
