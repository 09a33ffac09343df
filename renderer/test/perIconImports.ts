import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import type { Plugin } from 'vite';

/**
 * Under Node the icon set resolves to one CommonJS file that builds every icon it has, about a
 * second for each test file that renders one. This plugin points each named icon import at that
 * icon's own module instead, the same component the set re-exports, so a test file loads only the
 * icons it uses. A bundle never needs it: the build drops unused icons anyway.
 */

const iconSet = '@tabler/icons-react';

/** Every exported name of the set's ES module entry, mapped to the module that defines it. */
function iconModules(): Map<string, string> {
  const require = createRequire(import.meta.url);
  const packageDir = dirname(require.resolve(`${iconSet}/package.json`));
  const entry = readFileSync(join(packageDir, 'dist/esm/tabler-icons-react.mjs'), 'utf8');
  const modules = new Map<string, string>();
  for (const [, names, file] of entry.matchAll(/export \{([^}]*)\} from '\.\/icons\/([\w-]+)\.mjs'/g)) {
    for (const [, name] of names!.matchAll(/default as (\w+)/g)) modules.set(name!, `${iconSet}/icons/${file}`);
  }
  return modules;
}

// `import { IconA, IconB as B } from "@tabler/icons-react";` as the TypeScript step leaves it.
const namedImport = /import\s*\{([^}]*)\}\s*from\s*(["'])@tabler\/icons-react\2;?/g;

export function perIconImports(): Plugin {
  let modules: Map<string, string> | undefined;
  return {
    name: 'tavro:per-icon-imports',
    transform(code, id) {
      if (id.includes('/node_modules/') || !code.includes(iconSet)) return null;
      modules ??= iconModules();
      const known = modules;
      let changed = false;
      const rewritten = code.replace(namedImport, (statement, list: string) => {
        const specifiers = list
          .split(',')
          .map((part) => part.trim())
          .filter(Boolean)
          .map((part) => {
            const [imported, local = imported] = part.split(/\s+as\s+/);
            return { module: known.get(imported!), local: local! };
          });
        // Anything that is not a plain icon (a type, a helper) keeps the whole import as it was.
        if (specifiers.some((specifier) => specifier.module === undefined)) return statement;
        changed = true;
        // One line, as before, so that line numbers in stack traces stay right.
        return specifiers.map(({ module, local }) => `import ${local} from "${module}";`).join(' ');
      });
      return changed ? { code: rewritten, map: null } : null;
    },
  };
}
