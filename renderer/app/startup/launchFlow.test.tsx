// @vitest-environment jsdom
import { render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { isLaunchAdmitted } from '../../domains/launch/launchIntent';

const replace = vi.fn();
const realLocation = window.location;

beforeEach(() => {
  replace.mockReset();
  Object.defineProperty(window, 'location', { configurable: true, value: { ...realLocation, replace, reload: vi.fn() } });
});

afterEach(() => {
  Object.defineProperty(window, 'location', { configurable: true, value: realLocation });
});

async function renderGate() {
  vi.resetModules();
  const [{ KitProviders }, { MainLaunchFlowGate }] = await Promise.all([
    import('../providers/KitProviders'),
    import('./MainLaunchFlowGate'),
  ]);
  return render(
    <KitProviders>
      <MainLaunchFlowGate>
        <div data-testid="main-content">main</div>
      </MainLaunchFlowGate>
    </KitProviders>,
  );
}

describe('launch intent', () => {
  it.each([
    ['enter-main', true],
    ['enter-main ', false],
    ['Enter-Main', false],
    ['', false],
    [null, false],
  ])('%j admits the main page: %s', (value, admitted) => {
    expect(isLaunchAdmitted(value)).toBe(admitted);
  });
});

describe('launch gate', () => {
  it('admits the main page once and consumes the intent', async () => {
    window.sessionStorage.setItem('tavro-launch-intent', 'enter-main');
    await renderGate();
    expect(screen.getByTestId('main-content')).toBeInTheDocument();
    expect(window.sessionStorage.getItem('tavro-launch-intent')).toBeNull();
    expect(replace).not.toHaveBeenCalled();
  });

  it.each([[null], ['enter-main ']])('with the intent %j sends the user to the welcome page once', async (value) => {
    if (value !== null) window.sessionStorage.setItem('tavro-launch-intent', value);
    const view = await renderGate();
    expect(screen.queryByTestId('main-content')).toBeNull();
    expect(screen.getByText('Opening welcome')).toBeInTheDocument();
    expect(screen.getByText('Choose or create a project to continue.')).toBeInTheDocument();
    view.rerender(<div />);
    expect(replace).toHaveBeenCalledTimes(1);
    expect(replace).toHaveBeenCalledWith('./index.html');
  });
});
