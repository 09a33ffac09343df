import { beforeEach, describe, expect, it, vi } from 'vitest';

type TerminalModule = typeof import('./terminalStore');
let terminal: TerminalModule;

beforeEach(async () => {
  vi.resetModules();
  terminal = await import('./terminalStore');
});

describe('terminal log', () => {
  it.each([
    ['an empty text', ['a'], '', ['a']],
    ['a repeat of the last entry', ['a'], 'a', ['a']],
    ['a repeat of an earlier entry', ['a', 'b'], 'a', ['a', 'b', 'a']],
    ['a repeated plug-in load', ['a'], 'Plugin xyz already loaded', ['a']],
    ['the same words in lower case', ['a'], 'plugin xyz already loaded', ['a', 'plugin xyz already loaded']],
    ['a batch of lines', [], 'frame=1\nframe=2\n', ['frame=1\nframe=2\n']],
  ])('append of %s', (_name, before, text, after) => {
    terminal.setTerminalLogs(before);
    terminal.appendTerminalLog(text);
    expect(terminal.getTerminalLogs()).toEqual(after);
  });

  it('a dropped entry tells no listener', () => {
    terminal.appendTerminalLog('a');
    const listener = vi.fn();
    terminal.subscribeTerminal(listener);
    terminal.appendTerminalLog('');
    terminal.appendTerminalLog('a');
    expect(listener).not.toHaveBeenCalled();
    terminal.appendTerminalLog('b');
    expect(listener).toHaveBeenCalledWith(['a', 'b']);
  });

  it('keeps the newest 500 entries', () => {
    terminal.setTerminalLogs(Array.from({ length: 500 }, (_, i) => `line ${i}`));
    terminal.appendTerminalLog('line 500');
    const logs = terminal.getTerminalLogs();
    expect(logs).toHaveLength(500);
    expect(logs[0]).toBe('line 1');
    expect(logs[499]).toBe('line 500');

    terminal.setTerminalLogs(Array.from({ length: 750 }, (_, i) => `n${i}`));
    expect(terminal.getTerminalLogs()).toEqual(Array.from({ length: 500 }, (_, i) => `n${i + 250}`));
  });

  it('never changes a published list', () => {
    terminal.appendTerminalLog('a');
    const published = terminal.getTerminalLogs();
    terminal.appendTerminalLog('b');
    terminal.clearTerminalLogs();
    expect(published).toEqual(['a']);
    expect(terminal.getTerminalLogs()).toEqual([]);
  });
});
