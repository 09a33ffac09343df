// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShellApi } from '../../test/fakeShell';

async function load() {
  vi.resetModules();
  const [{ terminalManager, MAX_MIRROR_LINES }, store] = await Promise.all([
    import('./terminalManager'),
    import('./terminalStore'),
  ]);
  return { terminalManager, MAX_MIRROR_LINES, store };
}

function mirrorElement(): HTMLTextAreaElement {
  const element = document.createElement('textarea');
  element.id = 'terminal-text';
  document.body.append(element);
  return element;
}

beforeEach(() => {
  document.body.replaceChildren();
});

describe('terminal manager lines', () => {
  it('writes to the mirror when the element exists and to the log otherwise', async () => {
    const { terminalManager, store } = await load();
    const element = mirrorElement();
    terminalManager.appendTerminalLine(element, 'one');
    terminalManager.appendTerminalLine(element, 'two');
    expect(element.value.split(/\r?\n/)).toEqual(['one', 'two']);
    expect(store.getTerminalLogs()).toEqual([]);
    terminalManager.appendTerminalLine(null, 'three');
    expect(store.getTerminalLogs()).toEqual(['three']);
  });

  it('keeps the mirror bounded', async () => {
    const { terminalManager, MAX_MIRROR_LINES } = await load();
    const element = mirrorElement();
    for (let i = 0; i < MAX_MIRROR_LINES + 20; i++) terminalManager.appendTerminalLine(element, `line ${i}`);
    const lines = element.value.split(/\r?\n/);
    expect(lines).toHaveLength(MAX_MIRROR_LINES);
    expect(lines[0]).toBe('line 20');
  });

  it.each([
    [null, ''],
    [undefined, ''],
    ['text', 'text'],
    [{ a: 1 }, '{"a":1}'],
    [42, '42'],
  ])('formats the payload %j as %j', async (payload, text) => {
    const { terminalManager } = await load();
    expect(terminalManager.formatBackendLogPayload(payload)).toBe(text);
  });

  it('formats a payload that cannot be written as JSON by its string form', async () => {
    const { terminalManager } = await load();
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    expect(terminalManager.formatBackendLogPayload(cyclic)).toBe('[object Object]');
  });
});

describe('terminal manager log listeners', () => {
  it('without an element answers nothing and leaves existing handles subscribed', async () => {
    const { terminalManager } = await load();
    installFakeShellApi();
    const existing = [vi.fn()];
    expect(await terminalManager.registerBackendLogListeners(null, existing)).toEqual([]);
    expect(existing[0]).not.toHaveBeenCalled();
    expect(existing).toHaveLength(1);
  });

  it('detaches existing handles, skips a failing subscription and mirrors with labels', async () => {
    const { terminalManager } = await load();
    const { api, fire } = installFakeShellApi();
    const listen = api.event.listen as ReturnType<typeof vi.fn>;
    const realListen = listen.getMockImplementation()!;
    listen.mockImplementation((name: string, handler: never) =>
      name === 'vspipe-log' ? Promise.reject('refused') : realListen(name, handler),
    );
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const element = mirrorElement();
    const old = vi.fn();
    const existing = [old];
    const handles = await terminalManager.registerBackendLogListeners(element, existing);
    expect(old).toHaveBeenCalled();
    expect(existing).toEqual([]);
    expect(handles).toHaveLength(3);
    expect(console.warn).toHaveBeenCalledWith('[TerminalManager] Failed to listen for vspipe-log:', 'refused');

    fire('engine-build-stdout', 'building');
    fire('ffmpeg-log', { note: 1 });
    fire('ffmpeg-log', null);
    expect(element.value.split(/\r?\n/)).toEqual(['[trtexec] building', '[FFmpeg] {"note":1}', '[FFmpeg] ']);
  });

  it('a progress text replaces the last FFmpeg line; an incomplete one is appended', async () => {
    const { terminalManager } = await load();
    const { fire } = installFakeShellApi();
    const element = mirrorElement();
    await terminalManager.registerBackendLogListeners(element, []);
    fire('ffmpeg-log', 'frame=1 fps=2 speed=1x');
    fire('ffmpeg-log', 'Input #0');
    fire('engine-build-stderr', 'note');
    fire('ffmpeg-log', 'frame=2 fps=3');
    fire('ffmpeg-log', 'frame=9 fps=3 speed=2x');
    expect(element.value.split(/\r?\n/)).toEqual(['[FFmpeg] frame=1 fps=2 speed=1x', '[FFmpeg] Input #0', '[trtexec] note', '[FFmpeg] frame=9 fps=3 speed=2x']);
  });

  it('a failing handle on detach is reported and the others still run', async () => {
    const { terminalManager } = await load();
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const later = vi.fn();
    terminalManager.detachBackendLogListeners([
      () => {
        throw new Error('gone');
      },
      later,
    ]);
    expect(later).toHaveBeenCalled();
    expect(console.warn).toHaveBeenCalled();
  });
});
