import { availableParallelism } from 'node:os';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';
import { ownGraphTestFiles } from './test/ownGraphFiles';
import { perIconImports } from './test/perIconImports';

const here = (path: string) => fileURLToPath(new URL(path, import.meta.url));

// Read only when the tests run: the build has no use for it.
const ownModuleGraph = process.env.VITEST ? ownGraphTestFiles(here('.')) : [];

// Chunks follow the import graph: each page's entry holds what its first screen needs, and
// every lazily loaded part (the working window behind the start gates, each page, the background
// start-up work) with its own libraries becomes its own chunk, loaded when opened or when idle.
// Modules that several of them share land in shared chunks of their own.

export default defineConfig({
  base: './',
  // Only the tests load icons one module each; see test/perIconImports.ts.
  plugins: process.env.VITEST ? [perIconImports()] : [],
  esbuild: { jsx: 'automatic', jsxImportSource: 'react' },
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
      // The kit marks its modules "use client" for server rendering, which a bundle has no use for.
      onwarn(warning, warn) {
        if (warning.code === 'MODULE_LEVEL_DIRECTIVE') return;
        warn(warning);
      },
      input: {
        welcome: here('./index.html'),
        app: here('./App.html'),
      },
      output: {
        entryFileNames: 'assets/[name].js',
        chunkFileNames: 'assets/[name].js',
        assetFileNames: 'assets/[name][extname]',
      },
    },
  },
  test: {
    // Plain Node by default; files that render components or need the DOM ask for jsdom in a docblock.
    environment: 'node',
    setupFiles: ['./test/setup.ts'],
    // A thread starts faster than a process, and the tests touch no process-wide state
    // (environment variables, working folder, signals).
    pool: 'threads',
    restoreMocks: true,
    // Every test and hook has a time limit, so that a hung one fails with its name. The first test
    // of a file that renders the kit pays for loading it.
    testTimeout: 20000,
    hookTimeout: 20000,
    deps: {
      optimizer: {
        // Files under jsdom load the UI kit, some hundreds of modules, once each: bundled ahead,
        // it loads in a third of the time. Packages the application also imports itself stay
        // outside the bundle, so that there is one copy of each (one React DOM, one nonce).
        web: {
          enabled: true,
          include: ['@mantine/core', '@mantine/hooks', '@mantine/notifications', '@mantine/charts', '@mantine/spotlight'],
          exclude: ['react', 'react-dom', 'get-nonce'],
        },
      },
    },
    // One worker per CPU: the default leaves one CPU to the runner, which on two CPUs means a
    // single worker and about 1.7 times the wall time, since the runner itself has little to do.
    maxWorkers: Math.max(2, availableParallelism()),
    // Files without a document run one after another in each worker and share its modules,
    // loaded once per worker instead of once per file. The set-up file puts what they hold back
    // to the start between files (test/setup.ts). Files that replace modules or render into a
    // document get a fresh module graph each (test/ownGraphFiles.ts).
    isolate: false,
    projects: [
      { extends: true, test: { name: 'shared', include: ['**/*.test.ts', '**/*.test.tsx'], exclude: ['node_modules/**', ...ownModuleGraph] } },
      { extends: true, test: { name: 'own-modules', include: ownModuleGraph, isolate: true } },
    ],
  },
});
