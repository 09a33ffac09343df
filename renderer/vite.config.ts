import { availableParallelism } from 'node:os';
import { fileURLToPath } from 'node:url';
import type { Plugin as EsbuildPlugin } from 'esbuild';
import { defineConfig } from 'vitest/config';

const here = (path: string) => fileURLToPath(new URL(path, import.meta.url));

// Chunks follow the import graph: each page's entry holds what its first screen needs, and
// every lazily loaded part (the working window behind the start gates, each page, the background
// start-up work) with its own libraries becomes its own chunk, loaded when opened or when idle.
// Modules that several of them share land in shared chunks of their own.

// The UI runs on Preact through its React compatibility layer: the kit and the other libraries
// import `react` and `react-dom` as usual and get Preact, about a tenth of React's size, which
// the window parses and evaluates before its page can answer. The types stay React's.
const preactAliases = [
  { find: /^react$/, replacement: 'preact/compat' },
  { find: /^react-dom$/, replacement: 'preact/compat' },
  { find: /^react-dom\/client$/, replacement: 'preact/compat/client' },
  { find: /^react-dom\/test-utils$/, replacement: 'preact/test-utils' },
  { find: /^react\/jsx-runtime$/, replacement: 'preact/compat/jsx-runtime' },
  { find: /^react\/jsx-dev-runtime$/, replacement: 'preact/compat/jsx-dev-runtime' },
];

// Vitest bundles the libraries for the files that render components, but keeps `react` and
// `react-dom` themselves outside that bundle, where Node would load React: inside it they are
// resolved to Preact too, to the one copy of it that the bundle and the app's modules share.
const preactForReact: EsbuildPlugin = {
  name: 'preact-for-react',
  setup(build) {
    build.onResolve({ filter: /^react(-dom)?(\/.*)?$/ }, (args) => {
      const alias = preactAliases.find(({ find }) => find.test(args.path));
      // As an import, also for a `require`: Preact's CommonJS build would be a second copy.
      return alias ? build.resolve(alias.replacement, { kind: 'import-statement', resolveDir: args.resolveDir, importer: args.importer }) : undefined;
    });
  },
};

export default defineConfig({
  base: './',
  resolve: { alias: preactAliases },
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
    include: ['**/*.test.ts', '**/*.test.tsx'],
    exclude: ['node_modules/**'],
    setupFiles: ['./test/setup.ts'],
    restoreMocks: true,
    // Node would load the libraries as they are, where `react` is React itself (a CommonJS
    // `require` of it included): the files that render components get them bundled through the
    // aliases above instead, with Preact in the same bundle so that there is one copy of it.
    // Vitest leaves JSX runtimes out of that bundle: Preact's are run through it like the app's
    // modules, so that they import the bundled Preact and not a copy that Node loads.
    server: { deps: { inline: [/\/preact\/compat\/jsx-(dev-)?runtime\.mjs$/, /\/preact\/jsx-runtime\/dist\//] } },
    deps: {
      optimizer: {
        web: {
          enabled: true,
          esbuildOptions: { plugins: [preactForReact] },
          // The markdown parser's development build logs through `debug`, whose Node build needs
          // Node's own modules: Node loads it.
          exclude: ['debug'],
          include: [
            'preact', 'preact/hooks', 'preact/compat', 'preact/compat/client', 'preact/test-utils',
            '@testing-library/react', '@mantine/core', '@mantine/hooks', '@mantine/notifications', '@mantine/spotlight', '@mantine/charts',
            '@tabler/icons-react', '@tanstack/react-virtual', '@xyflow/react', 'react-markdown', 'recharts',
          ],
        },
      },
    },
    // Every test and hook has a time limit, so that a hung one fails with its name. The first test
    // of a file that renders the kit pays for loading it.
    testTimeout: 20000,
    hookTimeout: 20000,
    // One worker per CPU: the default leaves one CPU to the runner, which on two CPUs means a
    // single worker and about 1.7 times the wall time, since the runner itself has little to do.
    maxWorkers: Math.max(2, availableParallelism()),
  },
});
