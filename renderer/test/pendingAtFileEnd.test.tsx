// @vitest-environment jsdom
import { expect, it } from 'vitest';

// The run must not blame a later file for work this one leaves pending: timeouts, an interval
// and frames asked for here, all reading the window, are still waiting when the file ends (the
// set-up cancels them; without it the run ends with "window is not defined" errors).
it('ends with timeouts, an interval and frames still pending', () => {
  for (let delay = 1; delay < 200; delay += 2) window.setTimeout(() => void window.location.href, delay);
  window.setInterval(() => void window.document.title, 5);
  requestAnimationFrame(() => requestAnimationFrame(() => window.setTimeout(() => void window.document.body, 10)));
  expect(document.body).toBeDefined();
});
