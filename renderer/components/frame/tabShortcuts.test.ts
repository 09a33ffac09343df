// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { isNoDragTarget, tabForShortcut } from './tabShortcuts';

const press = (key: string, modifiers: Partial<Record<'ctrlKey' | 'shiftKey' | 'altKey' | 'metaKey', boolean>> = {}) => ({
  key,
  ctrlKey: false,
  shiftKey: false,
  altKey: false,
  metaKey: false,
  ...modifiers,
});

describe('tab shortcuts', () => {
  it.each([
    [press('1', { ctrlKey: true }), 'addtask'],
    [press('2', { ctrlKey: true }), 'processing'],
    [press('5', { ctrlKey: true }), 'terminal'],
    [press('7', { ctrlKey: true }), 'dependencies'],
    [press(',', { ctrlKey: true }), 'settings'],
    [press('8', { ctrlKey: true }), null],
    [press('1'), null],
    [press('!', { ctrlKey: true, shiftKey: true }), null],
    [press('1', { ctrlKey: true, shiftKey: true }), null],
    [press('1', { ctrlKey: true, altKey: true }), null],
    [press('1', { ctrlKey: true, metaKey: true }), null],
  ])('%j switches to %j', (event, tab) => {
    expect(tabForShortcut(event)).toBe(tab);
  });
});

describe('no-drag rule', () => {
  it('a press inside a no-drag element does not drag; elsewhere in the bar it does', () => {
    document.body.innerHTML = `
      <header id="bar"><span id="title">tavro</span>
        <div data-app-region="no-drag"><button id="button"><svg id="icon"></svg></button></div>
      </header>`;
    expect(isNoDragTarget(document.getElementById('title'))).toBe(false);
    expect(isNoDragTarget(document.getElementById('bar'))).toBe(false);
    expect(isNoDragTarget(document.getElementById('button'))).toBe(true);
    expect(isNoDragTarget(document.getElementById('icon'))).toBe(true);
    document.body.innerHTML = '';
  });
});
