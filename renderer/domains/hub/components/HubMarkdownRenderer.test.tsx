// @vitest-environment jsdom
import { MantineProvider } from '@mantine/core';
import { fireEvent, render } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { HubMarkdownRenderer, MEDIA_SRC_WARNING, relativeLinkTarget } from './HubMarkdownRenderer';
import { safeUrl } from '../markdownUrl';
import { slugify } from '../slugify';

const draw = (markdown: string, baseUrl?: string) =>
  render(
    <MantineProvider>
      <HubMarkdownRenderer markdown={markdown} baseUrl={baseUrl} />
    </MantineProvider>,
  ).container;

describe('README URL rule', () => {
  it.each([
    ['https://example.com/a', true],
    ['HTTP://example.com', true],
    ['mailto:me@example.com', true],
    ['xmpp:me@example.com', true],
    ['ircs://irc.example.com/chan', true],
    ['./docs/a.md', true],
    ['docs/a:b.md', true],
    ['?q=a:b', true],
    ['#note:1', true],
    ['data:text/html,<script>alert(1)</script>', false],
    ['ftp://example.com/file', false],
    ['javascript:alert(1)', false],
    [' javascript:alert(1)', false],
    ['file:///etc/passwd', false],
  ])('%s kept: %s', (url, kept) => {
    expect(safeUrl(url)).toBe(kept ? url : '');
  });
});

describe('heading slugs', () => {
  it.each([
    [['Install & Run'], 'install-and-run'],
    [['  Getting   started  '], 'getting-started'],
    [['C++ / CUDA: v2.0!'], 'c-cuda-v20'],
    [['Hello ', { element: true }, ' world'], 'hello-world'],
    [['snake_case -- dashes'], 'snake_case-dashes'],
  ])('%j -> %s', (pieces, slug) => {
    expect(slugify(pieces as never)).toBe(slug);
  });
});

describe('README rendering', () => {
  it('shows raw HTML as text and never as elements', () => {
    const container = draw('Before <script>alert(1)</script> after\n\n<div onclick="x()">block</div>\n');
    expect(container.querySelector('script')).toBeNull();
    expect(container.querySelector('div[onclick]')).toBeNull();
    expect(container.textContent).toContain('<script>alert(1)</script>');
    expect(container.textContent).toContain('<div onclick="x()">block</div>');
  });

  it('keeps safe links, empties the others to their text, and opens web links in a new window', () => {
    const container = draw(
      '[web](https://example.com) [doc](./docs/a.md) [mail](mailto:a@b.c) [bad](data:text/html,x) [old](ftp://example.com/f) [js](javascript:alert(1))',
    );
    const links = [...container.querySelectorAll('a')].filter((a) => !a.getAttribute('aria-label'));
    expect(links.map((a) => [a.textContent, a.getAttribute('href')])).toEqual([
      ['web', 'https://example.com'],
      ['doc', './docs/a.md'],
      ['mail', 'mailto:a@b.c'],
    ]);
    expect(links[0].getAttribute('target')).toBe('_blank');
    expect(links[0].getAttribute('rel')).toContain('noreferrer');
    expect(links[1].getAttribute('target')).toBeNull();
    expect(container.textContent).toContain('bad');
    expect(container.textContent).toContain('old');
  });

  it('gives headings their slug as id with an anchor link', () => {
    const container = draw('## Install & Run\n');
    const heading = container.querySelector('h2');
    expect(heading?.id).toBe('install-and-run');
    expect(heading?.querySelector('a')?.getAttribute('href')).toBe('#install-and-run');
  });

  it('draws fenced code with a language as a labelled block with a copy button, other code plainly', () => {
    const container = draw('```bash\npip install tavro\n```\n\n```\nplain text\n```\n\nSay `inline`.\n');
    const blocks = container.querySelectorAll('[data-testid="markdown-code-block"]');
    expect(blocks).toHaveLength(1);
    expect(blocks[0].textContent).toContain('Bash');
    expect(blocks[0].querySelector('button[aria-label="Copy code"]')).not.toBeNull();
    expect(blocks[0].querySelector('code')?.textContent).toBe('pip install tavro');
    const plain = [...container.querySelectorAll('pre > code')].map((c) => c.textContent);
    expect(plain).toContain('plain text\n');
    expect(container.querySelector('p code')?.textContent).toBe('inline');
  });

  it('renders GFM tables, strikethrough, task lists and autolinks', () => {
    const container = draw('| a | b |\n|---|---|\n| 1 | 2 |\n\n~~gone~~\n\n- [x] done\n- [ ] todo\n\nSee https://tavro.app now.\n');
    expect(container.querySelectorAll('table td')).toHaveLength(2);
    expect(container.querySelector('del')?.textContent).toBe('gone');
    expect(container.querySelectorAll('input[type="checkbox"]')).toHaveLength(2);
    expect(container.querySelector('a[href="https://tavro.app"]')).not.toBeNull();
  });

  it('leaves out an image whose source the URL rule empties, with a console warning', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const container = draw('![shot](https://example.com/a.png)\n\n![bad](data:image/png;base64,AAAA)\n');
    const images = container.querySelectorAll('img');
    expect(images).toHaveLength(1);
    expect(images[0].getAttribute('src')).toBe('https://example.com/a.png');
    expect(images[0].getAttribute('alt')).toBe('shot');
    expect(warn).toHaveBeenCalledWith(MEDIA_SRC_WARNING);
  });

  it('never follows a relative link in the application window; it opens on the README\'s web page when known', () => {
    const open = vi.spyOn(window, 'open').mockImplementation(() => null);
    const container = draw('[usage](./docs/usage.md) [top](#install)', 'https://github.com/o/r/blob/main/README.md');
    const [usage, top] = [...container.querySelectorAll('a')];
    expect(usage.getAttribute('href')).toBe('./docs/usage.md');
    expect(fireEvent.click(usage)).toBe(false);
    expect(open).toHaveBeenCalledWith('https://github.com/o/r/blob/main/docs/usage.md', '_blank', 'noopener,noreferrer');
    expect(fireEvent.click(top)).toBe(true);
  });
});

describe('relative README link targets', () => {
  it.each([
    ['./docs/a.md', 'https://github.com/o/r/blob/main/README.md', 'https://github.com/o/r/blob/main/docs/a.md'],
    ['../x', 'https://example.com/a/b/README.md', 'https://example.com/a/x'],
    ['./docs/a.md', undefined, null],
    ['./docs/a.md', 'file:///tmp/README.md', null],
    ['#section', 'https://github.com/o/r', null],
    ['mailto:a@b.c', 'https://github.com/o/r', null],
  ])('%s on %s -> %s', (href, base, target) => {
    expect(relativeLinkTarget(href, base)).toBe(target);
  });
});
