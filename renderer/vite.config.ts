import { fileURLToPath } from 'node:url';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';

const here = (path: string) => fileURLToPath(new URL(path, import.meta.url));

// Modules both pages share: React, the UI kit, fonts, the command bridge,
// the shell access layer and the stores. They land in one preloaded chunk.
// Third-party packages go there too, except those listed as loaded on demand
// (heavy libraries that only one lazily loaded screen needs).
// Heavy libraries only one lazily loaded screen uses (the processing page's charts, the node
// editor's canvas): kept out of the shared start-up chunk.
const ON_DEMAND_PACKAGES: string[] = [
  'recharts',
  '@mantine/charts',
  'recharts-scale',
  'react-smooth',
  'victory-vendor',
  'd3-array',
  'd3-color',
  'd3-ease',
  'd3-format',
  'd3-interpolate',
  'd3-path',
  'd3-scale',
  'd3-shape',
  'd3-time',
  'd3-time-format',
  'd3-timer',
  'internmap',
  'decimal.js-light',
  'eventemitter3',
  'fast-equals',
  'lodash',
  'react-transition-group',
  'tiny-invariant',
  'dom-helpers',
  // The node editor's canvas.
  '@xyflow/react',
  '@xyflow/system',
  'd3-drag',
  'd3-selection',
  'd3-zoom',
  'd3-dispatch',
  'd3-transition',
  'classcat',
  'zustand',
  // The hub page's README renderer (react-markdown with GitHub Flavored Markdown) and its syntax trees.
  'react-markdown',
  'remark-gfm',
  'remark-parse',
  'remark-rehype',
  'remark-stringify',
  'unified',
  'bail',
  'trough',
  'extend',
  'is-plain-obj',
  'devlop',
  'html-url-attributes',
  'property-information',
  'space-separated-tokens',
  'comma-separated-tokens',
  'style-to-object',
  'inline-style-parser',
  'estree-util-is-identifier-name',
  'decode-named-character-reference',
  'character-entities',
  'character-entities-html4',
  'character-entities-legacy',
  'character-reference-invalid',
  'stringify-entities',
  'parse-entities',
  'is-alphabetical',
  'is-alphanumerical',
  'is-decimal',
  'is-hexadecimal',
  'ccount',
  'escape-string-regexp',
  'longest-streak',
  'markdown-table',
  'trim-lines',
  'zwitch',
  '@ungap/structured-clone',
];

// Families of packages of the README renderer, matched by the start of their names.
const ON_DEMAND_PREFIXES: string[] = ['micromark', 'mdast-util-', 'hast-util-', 'unist-util-', 'vfile'];

const SHARED_SOURCES = [
  '/renderer/frontendCommandBridge.ts',
  '/renderer/bridge/',
  '/renderer/services/shell.ts',
  '/renderer/services/launchIntent.ts',
  '/renderer/utils/',
  '/renderer/stores/',
  '/renderer/app/',
  '/renderer/theme/',
  '/renderer/components/shared/',
  '/renderer/components/ErrorBoundary.tsx',
  '/renderer/contexts/',
  '/renderer/domains/gpu/',
  '/renderer/domains/projects/',
  '/renderer/domains/processing/queue/queueStore.ts',
  '/renderer/domains/processing/queue/runningWork.ts',
  '/renderer/domains/processing/taskForm/taskFormStore.ts',
  '/renderer/domains/processing/telemetry/progressStore.ts',
  '/renderer/services/projects/',
  '/renderer/services/toast.ts',
  '/renderer/assets/',
  '/renderer/styles/shared.css',
];

function chunkFor(id: string): string | undefined {
  const path = id.replace(/\\/g, '/');
  // Bundler helpers (preload helper and the like) are shared by every page.
  if (path.startsWith('\0vite/')) return 'runtimeInit';
  if (path.includes('/renderer/domains/processing/queue/QueueProcessor.ts')) return 'QueueProcessor';
  if (path.includes('/node_modules/')) {
    const onDemand =
      ON_DEMAND_PACKAGES.some((name) => path.includes(`/node_modules/${name}/`)) ||
      ON_DEMAND_PREFIXES.some((prefix) => path.includes(`/node_modules/${prefix}`));
    return onDemand ? undefined : 'runtimeInit';
  }
  if (SHARED_SOURCES.some((part) => path.includes(part))) return 'runtimeInit';
  return undefined;
}

export default defineConfig({
  base: './',
  plugins: [react()],
  build: {
    outDir: '../src/renderer-dist',
    emptyOutDir: true,
    sourcemap: false,
    // Pages must stay free of inline scripts, so no preload polyfill.
    modulePreload: { polyfill: false },
    // Fonts and images stay files; no data: URLs inside the style sheets.
    assetsInlineLimit: 0,
    cssCodeSplit: true,
    rollupOptions: {
      input: {
        welcome: here('./index.html'),
        app: here('./App.html'),
      },
      output: {
        entryFileNames: 'assets/[name].js',
        chunkFileNames: 'assets/[name].js',
        assetFileNames: 'assets/[name][extname]',
        manualChunks: chunkFor,
      },
    },
  },
  test: {
    // Plain Node by default; files that render components or need the DOM ask for jsdom in a docblock.
    environment: 'node',
    include: ['**/*.test.ts', '**/*.test.tsx'],
    exclude: ['node_modules/**'],
    setupFiles: ['./test/setup.ts'],
    restoreMocks: true,
    // Every test and hook has a time limit, so that a hung one fails with its name. The first test
    // of a file that renders the kit pays for loading it.
    testTimeout: 20000,
    hookTimeout: 20000,
  },
});
