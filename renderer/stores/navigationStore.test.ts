import { beforeEach, describe, expect, it, vi } from 'vitest';

type NavigationModule = typeof import('./navigationStore');

// Each test gets a fresh module, as a freshly loaded page would.
async function loadNavigation(): Promise<NavigationModule> {
  vi.resetModules();
  return import('./navigationStore');
}

beforeEach(() => {
  window.localStorage.clear();
});

describe('navigation store', () => {
  it('first read with nothing stored gives the defaults and stores exactly that record', async () => {
    const navigation = await loadNavigation();
    expect(navigation.getNavigationState()).toEqual({ currentTab: 'addtask', currentProject: '', settingsSection: '' });
    expect(window.localStorage.getItem('tavro-navigation')).toBe(
      JSON.stringify({ currentTab: 'addtask', currentProject: '', settingsSection: '' }),
    );
  });

  it('loads a record another page stored, filling in missing members', async () => {
    window.localStorage.setItem('tavro-navigation', JSON.stringify({ currentProject: '/p/a.tavro' }));
    const navigation = await loadNavigation();
    expect(navigation.getNavigationState()).toEqual({
      currentTab: 'addtask',
      currentProject: '/p/a.tavro',
      settingsSection: '',
    });
  });

  it('navigateTo changes only the tab, stores it and tells subscribers', async () => {
    const navigation = await loadNavigation();
    navigation.updateNavigation({ currentProject: '/p/b.tavro' });
    const listener = vi.fn();
    navigation.subscribeNavigation(listener);
    navigation.navigateTo('queue');
    expect(listener).toHaveBeenCalledWith({ currentTab: 'queue', currentProject: '/p/b.tavro', settingsSection: '' });
    expect(JSON.parse(window.localStorage.getItem('tavro-navigation') ?? 'null')).toEqual({
      currentTab: 'queue',
      currentProject: '/p/b.tavro',
      settingsSection: '',
    });
  });

  it('navigateTo with the tab already shown changes nothing and tells nobody', async () => {
    const navigation = await loadNavigation();
    const before = navigation.getNavigationState();
    const listener = vi.fn();
    navigation.subscribeNavigation(listener);
    navigation.navigateTo('addtask');
    expect(listener).not.toHaveBeenCalled();
    expect(navigation.getNavigationState()).toBe(before);
  });
});
