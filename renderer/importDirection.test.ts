/**
 * Imports point down the layers: pages → components and domains → stores,
 * services and the bridge → utilities. A module may not import from a layer
 * above its own; no two subsystems of domains/ depend on each other, directly
 * or through others; and the bridge to the back end imports in one direction.
 * Each subsystem's state lives in its domain, and a subsystem that keeps
 * internals (the sign-in's token store) is reached only through its public
 * modules.
 */

import { readdirSync, readFileSync, statSync } from 'node:fs';
import ts from 'typescript';
import { dirname, join, normalize, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const root = dirname(fileURLToPath(import.meta.url));

/** Top folders (or files) whose modules may not import the listed folders. */
const UTILITY_BANS = ['bridge', 'services', 'stores', 'domains', 'components', 'hooks', 'pages', 'app'] as const;
const FORBIDDEN: Record<string, readonly string[]> = {
  utils: UTILITY_BANS,
  shared: UTILITY_BANS,
  types: UTILITY_BANS,
  theme: UTILITY_BANS,
  bridge: ['stores', 'domains', 'components', 'hooks', 'pages', 'app'],
  'frontendCommandBridge.ts': ['stores', 'domains', 'components', 'hooks', 'pages', 'app'],
  stores: ['domains', 'components', 'hooks', 'pages', 'app'],
  services: ['domains', 'components', 'hooks', 'pages', 'app'],
  domains: ['components', 'pages', 'app'],
  components: ['pages', 'app'],
  hooks: ['pages', 'app'],
};

function sources(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    if (name === 'node_modules') return [];
    if (statSync(path).isDirectory()) return sources(path);
    return /\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) ? [path] : [];
  });
}

const topOf = (path: string) => path.split(/[\\/]/)[0]!;

/**
 * The relative module names a source text imports: static, type-only, side-effect, re-exported
 * and lazy imports, read by the compiler's own scanner, so imports inside comments and strings
 * are not counted.
 */
function importsOf(text: string): string[] {
  return ts
    .preProcessFile(text, true, true)
    .importedFiles.map((file) => file.fileName)
    .filter((name) => name.startsWith('.'));
}

/**
 * The source file (of those given) a relative import names, with or without its extension, or a
 * folder's index. A '.js' name (or '.jsx', '.mjs') stands for the TypeScript file it compiles from,
 * as the compiler resolves it.
 */
function resolveImport(files: ReadonlySet<string>, file: string, spec: string): string | null {
  const base = normalize(join(dirname(file), spec));
  const compiled = /\.(m?js|jsx)$/.exec(base);
  const stem = compiled ? base.slice(0, -compiled[0].length) : null;
  const fromJs = stem === null ? [] : [`${stem}.ts`, `${stem}.tsx`, `${stem}.mts`];
  for (const candidate of [base, ...fromJs, `${base}.ts`, `${base}.tsx`, join(base, 'index.ts'), join(base, 'index.tsx')])
    if (files.has(candidate)) return candidate;
  return null;
}

/** Each source file (relative to the renderer) and the source files it imports. */
function importGraph(texts: ReadonlyMap<string, string>): Map<string, string[]> {
  const files = new Set(texts.keys());
  return new Map(
    [...texts].map(([file, text]) => {
      const targets = importsOf(text)
        .map((spec) => resolveImport(files, file, spec))
        .filter((target): target is string => target !== null);
      return [file, [...new Set(targets)]];
    }),
  );
}

/** Imports of a layer above the importer's own. */
function layerBreaks(graph: ReadonlyMap<string, readonly string[]>): string[] {
  const found: string[] = [];
  for (const [file, targets] of graph) {
    const banned = FORBIDDEN[topOf(file)];
    if (!banned) continue;
    for (const target of targets) if (banned.includes(topOf(target))) found.push(`${file} imports ${target}`);
  }
  return found;
}

/** The groups of nodes that reach each other (strongly connected, two or more), each sorted. */
function cycles(graph: ReadonlyMap<string, readonly string[]>): string[][] {
  let next = 0;
  const index = new Map<string, number>();
  const low = new Map<string, number>();
  const stack: string[] = [];
  const onStack = new Set<string>();
  const found: string[][] = [];
  const visit = (node: string) => {
    index.set(node, next);
    low.set(node, next);
    next += 1;
    stack.push(node);
    onStack.add(node);
    for (const to of graph.get(node) ?? []) {
      if (!index.has(to)) {
        visit(to);
        low.set(node, Math.min(low.get(node)!, low.get(to)!));
      } else if (onStack.has(to)) low.set(node, Math.min(low.get(node)!, index.get(to)!));
    }
    if (low.get(node) !== index.get(node)) return;
    const group: string[] = [];
    let member: string;
    do {
      member = stack.pop()!;
      onStack.delete(member);
      group.push(member);
    } while (member !== node);
    if (group.length > 1) found.push(group.sort());
  };
  for (const node of graph.keys()) if (!index.has(node)) visit(node);
  return found;
}

/** The subsystem of a path under domains/, else null. */
const domainOf = (path: string) => {
  const [top, domain] = path.split(/[\\/]/);
  return top === 'domains' && domain && !/\.tsx?$/.test(domain) ? domain : null;
};

/**
 * Which subsystems each subsystem reaches. Modules outside domains/ (hooks, shared helpers,
 * services, a domain's loose files) are contracted away: a subsystem reaches another when one
 * of its modules imports the other's directly or through any chain of modules outside both.
 */
function domainGraph(files: ReadonlyMap<string, readonly string[]>): Map<string, string[]> {
  const graph = new Map<string, string[]>();
  for (const from of new Set([...files.keys()].map(domainOf))) {
    if (!from) continue;
    const reached = new Set<string>();
    const seen = new Set<string>();
    const queue = [...files.keys()].filter((file) => domainOf(file) === from);
    while (queue.length > 0) {
      for (const target of files.get(queue.pop()!) ?? []) {
        const to = domainOf(target);
        if (to === from || seen.has(target)) continue;
        seen.add(target);
        if (to) reached.add(to);
        else queue.push(target);
      }
    }
    graph.set(from, [...reached]);
  }
  return graph;
}

/** The bridge to the back end: its folder, the command wrapper and the shell's module. */
const isBridge = (path: string) => /^bridge[\\/]/.test(path) || path === 'frontendCommandBridge.ts' || path === join('services', 'shell.ts');

/**
 * Stores that no one subsystem owns: which screen is open, and the toasts every screen raises.
 * Every other store lives in the domain of its subsystem.
 */
const SHARED_STORES: readonly string[] = [join('stores', 'navigationStore.ts'), join('services', 'toast.ts')];

/** The store primitives: a record (createStore) and remembered answers by key (createCache). */
const STORE_PRIMITIVES: readonly string[] = [join('utils', 'createStore.ts'), join('utils', 'createCache.ts')];

/** Source files outside domains/ that make a store or a cache, the shared ones left out. */
function storesOutsideDomains(): string[] {
  return sources(root)
    .map((file) => relative(root, file))
    .filter((file) => topOf(file) !== 'domains' && !STORE_PRIMITIVES.includes(file) && !SHARED_STORES.includes(file))
    .filter((file) => /\bcreate(Store|Cache)\s*[<(]/.test(readFileSync(join(root, file), 'utf8')));
}

/**
 * Subsystems reached from outside only through their public modules: the file names (inside the
 * subsystem's folder) that others may import. The sign-in's token store, OAuth settings and
 * avatar copy are its own; others use its entry (index.ts), its flows (authSession.ts), its
 * screens and its hooks.
 */
const SEALED: Record<string, RegExp> = {
  signIn: /^(index\.ts|authSession\.ts|use[A-Z]\w*\.ts|[A-Z]\w*\.tsx)$/,
};

/** Imports from outside a sealed subsystem of its modules that are not public. */
function sealBreaks(graph: ReadonlyMap<string, readonly string[]>): string[] {
  const found: string[] = [];
  for (const [file, targets] of graph) {
    for (const target of targets) {
      const domain = domainOf(target);
      const open = domain ? SEALED[domain] : undefined;
      if (!domain || !open || domainOf(file) === domain) continue;
      const inside = relative(join('domains', domain), target);
      if (!open.test(inside)) found.push(`${file} imports ${target}`);
    }
  }
  return found;
}

/**
 * The keys under which the sign-in keeps the session in the window's storage (and, for the
 * tokens, the credential store): the ID and refresh tokens (with the "_fallback" copies of
 * earlier versions), the user record, the provider and the user id of the session.
 */
const SIGN_IN_KEYS: readonly string[] = ['auth_id_token', 'auth_refresh_token', 'auth_user', 'auth_provider', 'currentUserId'];

/** Where a source text names a sign-in key at the start of a string (quoted or template). */
function signInKeysNamed(text: string): string[] {
  return SIGN_IN_KEYS.filter((key) => new RegExp(`['"\`]${key}`).test(text));
}

/** Test support, which seeds a stored sign-in as the tests themselves do. */
const isTestSupport = (file: string) => file.split(/[\\/]/).includes('testing');

/** Source files outside domains/signIn that name one of its storage keys, with the keys they name. */
function signInKeyReaders(files: ReadonlyMap<string, string>): string[] {
  return [...files]
    .filter(([file]) => domainOf(file) !== 'signIn' && !isTestSupport(file))
    .flatMap(([file, text]) => signInKeysNamed(text).map((key) => `${file} names "${key}"`));
}

/**
 * Module-level `let` and `var` bindings: state kept beside the store primitive, where no one owns
 * it, resets it or can follow it. State lives in a store (utils/createStore.ts) or a cache
 * (utils/createCache.ts) of its owner's domain, or with the instance that uses it.
 */
function looseState(texts: ReadonlyMap<string, string>): string[] {
  const found: string[] = [];
  for (const [file, text] of texts) {
    // Test support (the test set-up, fakes) keeps what each test starts and ends.
    if (isTestSupport(file) || topOf(file) === 'test') continue;
    const source = ts.createSourceFile(file, text, ts.ScriptTarget.Latest, false, file.endsWith('x') ? ts.ScriptKind.TSX : ts.ScriptKind.TS);
    for (const statement of source.statements) {
      if (!ts.isVariableStatement(statement) || (statement.declarationList.flags & ts.NodeFlags.BlockScoped) === ts.NodeFlags.Const) continue;
      for (const declaration of statement.declarationList.declarations) found.push(`${file}: ${declaration.name.getText(source)}`);
    }
  }
  return found;
}

/** Methods that change the array, map or set they are called on. */
const MUTATORS = new Set(['push', 'pop', 'shift', 'unshift', 'splice', 'sort', 'reverse', 'fill', 'copyWithin', 'set', 'add', 'delete', 'clear']);

/** A read of what a store or cache holds: `x.get()` or `x.get(key)`, whose answer is the store's own. */
const isStoreRead = (node: ts.Expression): node is ts.CallExpression & { expression: ts.PropertyAccessExpression } =>
  ts.isCallExpression(node) && ts.isPropertyAccessExpression(node.expression) && node.expression.name.text === 'get';

/**
 * The identifier an access chain starts from (`a` of `a.b[c]!.d`, and of `a.get().b`: what a store
 * answers is its record, changed only through its methods), or null.
 */
function rootOf(node: ts.Expression): ts.Identifier | null {
  let at: ts.Expression = node;
  for (;;) {
    if (ts.isPropertyAccessExpression(at) || ts.isElementAccessExpression(at) || ts.isNonNullExpression(at) || ts.isParenthesizedExpression(at) || ts.isAsExpression(at)) at = at.expression;
    else if (isStoreRead(at)) at = at.expression.expression;
    else return ts.isIdentifier(at) ? at : null;
  }
}

/** The object an expression writes in place: a member assigned, counted, deleted, or changed by a mutating method or Object.assign. */
function writtenObject(node: ts.Node): ts.Identifier | null {
  const isMember = (e: ts.Expression) => ts.isPropertyAccessExpression(e) || ts.isElementAccessExpression(e);
  if (ts.isBinaryExpression(node) && node.operatorToken.kind >= ts.SyntaxKind.FirstAssignment && node.operatorToken.kind <= ts.SyntaxKind.LastAssignment)
    return isMember(node.left) ? rootOf(node.left) : null;
  if ((ts.isPrefixUnaryExpression(node) || ts.isPostfixUnaryExpression(node)) && (node.operator === ts.SyntaxKind.PlusPlusToken || node.operator === ts.SyntaxKind.MinusMinusToken))
    return isMember(node.operand) ? rootOf(node.operand) : null;
  if (ts.isDeleteExpression(node)) return rootOf(node.expression);
  if (ts.isCallExpression(node) && ts.isPropertyAccessExpression(node.expression)) {
    const { expression: target, name } = node.expression;
    if (MUTATORS.has(name.text)) return rootOf(target);
    if (ts.isIdentifier(target) && target.text === 'Object' && name.text === 'assign' && node.arguments[0]) return rootOf(node.arguments[0]);
  }
  return null;
}

/** The names a binding (a name or a destructuring pattern) declares. */
function boundNames(name: ts.BindingName): string[] {
  if (ts.isIdentifier(name)) return [name.text];
  return name.elements.flatMap((element) => (ts.isOmittedExpression(element) ? [] : boundNames(element.name)));
}

/** The names a function declares for itself: its parameters and every declaration in its body outside nested functions. */
function localNames(fn: ts.SignatureDeclaration): Set<string> {
  const names = new Set(fn.parameters.flatMap((parameter) => boundNames(parameter.name)));
  const collect = (node: ts.Node) => {
    if (ts.isVariableDeclaration(node)) boundNames(node.name).forEach((name) => names.add(name));
    else if ((ts.isFunctionDeclaration(node) || ts.isClassDeclaration(node)) && node.name) names.add(node.name.text);
    if (ts.isCatchClause(node) && node.variableDeclaration) boundNames(node.variableDeclaration.name).forEach((name) => names.add(name));
    if (!ts.isFunctionLike(node)) ts.forEachChild(node, collect);
  };
  const body = (fn as ts.FunctionLikeDeclaration).body;
  if (body) ts.forEachChild(body, collect);
  return names;
}

/**
 * Module-level objects (a module's own constants, or what it imports) that a function writes in
 * place: state kept beside the stores under a `const`, where no one owns it, resets it or can
 * follow it. What a module does to its objects while it loads (filling a table) is their making.
 */
function writtenModuleObjects(texts: ReadonlyMap<string, string>): string[] {
  const found: string[] = [];
  for (const [file, text] of texts) {
    if (isTestSupport(file) || topOf(file) === 'test') continue;
    const source = ts.createSourceFile(file, text, ts.ScriptTarget.Latest, false, file.endsWith('x') ? ts.ScriptKind.TSX : ts.ScriptKind.TS);
    const moduleNames = new Set<string>();
    for (const statement of source.statements) {
      if (ts.isVariableStatement(statement)) statement.declarationList.declarations.forEach((d) => boundNames(d.name).forEach((name) => moduleNames.add(name)));
      const clause = ts.isImportDeclaration(statement) ? statement.importClause : undefined;
      if (!clause || clause.isTypeOnly) continue;
      if (clause.name) moduleNames.add(clause.name.text);
      if (clause.namedBindings && ts.isNamedImports(clause.namedBindings)) clause.namedBindings.elements.forEach((element) => moduleNames.add(element.name.text));
    }
    const written = new Set<string>();
    const walk = (node: ts.Node, hidden: ReadonlySet<string> | null) => {
      const inner = ts.isFunctionLike(node) ? new Set([...(hidden ?? []), ...localNames(node)]) : hidden;
      const target = inner ? writtenObject(node) : null;
      if (target && moduleNames.has(target.text) && !inner!.has(target.text)) written.add(target.text);
      ts.forEachChild(node, (child) => walk(child, inner));
    };
    walk(source, null);
    for (const name of written) found.push(`${file}: ${name}`);
  }
  return found;
}

const sourceTexts = () => new Map(sources(root).map((file) => [relative(root, file), readFileSync(file, 'utf8')]));

describe("the sign-in's storage", () => {
  it('only the sign-in names its storage keys: everything else asks it', () => {
    expect(signInKeyReaders(sourceTexts())).toEqual([]);
  });

  it('each key is still named inside the sign-in (the list above is not stale)', () => {
    const inside = [...sourceTexts()].filter(([file]) => domainOf(file) === 'signIn').map(([, text]) => text).join('\n');
    expect(signInKeysNamed(inside)).toEqual(SIGN_IN_KEYS);
  });

  it.each([
    ['a service reading the session token', join('services', 'a.ts'), "sessionStorage.getItem('auth_id_token')", 1],
    ['a screen reading the user record', join('components', 'a.ts'), 'localStorage.getItem("auth_user")', 1],
    ['a fallback copy in a template', join('domains', 'hub', 'a.ts'), '`auth_refresh_token_fallback`', 1],
    ['the sign-in itself', join('domains', 'signIn', 'a.ts'), "const KEY = 'auth_id_token';", 0],
    ['test support seeding a stored sign-in', join('domains', 'processing', 'testing', 'a.ts'), "sessionStorage.setItem('auth_id_token', t)", 0],
    ['a command that only shares a word', join('bridge', 'a.ts'), "invokeCommand('google_refresh_token'); const currentUserId = 1;", 0],
  ])('finds the readers of %s', (_name, file, text, count) => {
    expect(signInKeyReaders(new Map([[file, text]]))).toHaveLength(count);
  });
});

describe('import direction', () => {
  const graph = () => importGraph(sourceTexts());

  it('no module imports from a layer above its own', () => {
    expect(layerBreaks(graph())).toEqual([]);
  });

  it('no subsystem reaches another that reaches it back, directly or through modules outside domains/', () => {
    expect(cycles(domainGraph(graph()))).toEqual([]);
  });

  it('no module of the bridge imports itself through others', () => {
    expect(cycles(graph()).filter((group) => group.some(isBridge))).toEqual([]);
  });

  it("each subsystem's state lives in its domain: no other module makes a store", () => {
    expect(storesOutsideDomains()).toEqual([]);
  });

  it("nothing outside a sealed subsystem imports its internals (the sign-in's token store)", () => {
    expect(sealBreaks(graph())).toEqual([]);
  });

  // Parses every source file: on a busy machine this takes longer than a test's usual bound.
  it('no module keeps state in a module-level `let` beside the stores', () => {
    expect(looseState(sourceTexts())).toEqual([]);
  }, 90_000);

  it('no function writes a module-level object in place beside the stores', () => {
    expect(writtenModuleObjects(sourceTexts())).toEqual([]);
  }, 90_000);

  const moduleFile = join('domains', 'a.ts');
  it.each([
    ['an object whose field a function sets', 'export const state = { running: false };\nexport function start() { state.running = true; }', [`${moduleFile}: state`]],
    ['a set an arrow adds to, a map a method clears', 'const seen = new Set<string>();\nconst cache = new Map();\nexport const mark = (id: string) => seen.add(id);\nexport class A { reset() { cache.clear(); } }', [`${moduleFile}: seen`, `${moduleFile}: cache`]],
    ['an imported object a function changes', "import { cloudState } from './cloudState';\nexport function finish() { delete cloudState.jobs['a']; cloudState.count += 1; }", [`${moduleFile}: cloudState`]],
    ['an array pushed to through a chain', 'const log = { lines: [] as string[] };\nexport function note(s: string) { (log.lines as string[])!.push(s); }', [`${moduleFile}: log`]],
    ['a table filled while the module loads', 'const table = new Map<string, number>();\ntable.set("a", 1);\nexport const get = (k: string) => table.get(k);', []],
    ['a local object of the same name, a parameter', 'const state = { a: 1 };\nexport function f(list: number[]) { const state = { a: 2 }; state.a = 3; list.push(state.a); }\nexport const g = (state: { a: number }) => { state.a = 4; };', []],
    ['a store updated through its own methods', "import { createStore } from '../utils/createStore';\nconst store = createStore({ a: 1 });\nexport const f = () => store.update({ a: 2 });", []],
    ['a cache remembered and reset through its own methods', "import { createCache } from '../utils/createCache';\nconst fits = createCache<string, boolean>();\nexport const f = (k: string) => fits.remember(k, true);\nexport const g = () => fits.reset();", []],
    ['a store record changed in place behind its methods', "import { createStore } from '../utils/createStore';\nconst store = createStore({ ids: [] as string[] });\nexport const f = (id: string) => store.get().ids.push(id);", [`${moduleFile}: store`]],
    ["a cache's answer changed in place", "import { createCache } from '../utils/createCache';\nconst runs = createCache<string, { n: number }>();\nexport const f = (k: string) => { runs.get(k)!.n += 1; };", [`${moduleFile}: runs`]],
    ['a memo beside a cache', "const memo = new WeakMap<object, number>();\nexport const f = (o: object) => memo.get(o) ?? (memo.set(o, 1), 1);", [`${moduleFile}: memo`]],
  ])('finds the module-level objects a function writes: %s', (_name, text, expected) => {
    expect(writtenModuleObjects(new Map([[moduleFile, text]]))).toEqual(expected);
  });

  it.each([
    ['a module-level let', 'let running = false;\nexport const a = 1;', [join('domains', 'a.ts') + ': running']],
    ['a var and two lets in one statement', 'var x = 1;\nlet y, z;', [join('domains', 'a.ts') + ': x', join('domains', 'a.ts') + ': y', join('domains', 'a.ts') + ': z']],
    ['a let inside a function, a const, a commented let', 'const a = 1;\nfunction f() { let b = 2; return b; }\n// let c = 3;', []],
  ])('finds the loose state of %s', (_name, text, expected) => {
    expect(looseState(new Map([[join('domains', 'a.ts'), text]]))).toEqual(expected);
  });

  const models = join('domains', 'models', 'modelList.ts');
  const processing = join('domains', 'processing', 'taskForm.ts');
  it.each([
    ['a cycle through hooks/', { [models]: "import { useProbe } from '../../hooks/useProbe';", [join('hooks', 'useProbe.ts')]: "import { form } from '../domains/processing/taskForm';", [processing]: "import { list } from '../models/modelList';" }, [['models', 'processing']]],
    ['a cycle through shared/ and a folder index', { [models]: "export { probe } from '../../shared';", [join('shared', 'index.ts')]: "export * from './probe';", [join('shared', 'probe.ts')]: "const f = () => import('../domains/processing/taskForm');", [processing]: "import type { List } from '../models/modelList';" }, [['models', 'processing']]],
    ['a cycle written with .js names', { [models]: "import { form } from '../processing/taskForm.js';", [processing]: "export { list } from '../models/modelList.js';" }, [['models', 'processing']]],
    ['a commented-out import', { [models]: "// import { form } from '../processing/taskForm';\n/* import('../processing/taskForm') */\nconst s = \"import '../processing/taskForm'\";", [processing]: "import { list } from '../models/modelList';" }, []],
    ['a shared helper both import', { [models]: "import { probe } from '../../shared/probe';", [join('shared', 'probe.ts')]: "export const probe = 1;", [processing]: "import { probe } from '../../shared/probe'; import '../models/modelList';" }, []],
  ])('finds the subsystem cycles of %s', (_name, texts, expected) => {
    expect(cycles(domainGraph(importGraph(new Map(Object.entries(texts)))))).toEqual(expected);
  });

  it.each([
    ['shared/ importing a domain', join('shared', 'probe.ts'), join('domains', 'processing', 'taskForm.ts'), 1],
    ['types/ importing a store', join('types', 'models.ts'), join('stores', 'navigationStore.ts'), 1],
    ['theme/ importing a hook', join('theme', 'theme.ts'), join('hooks', 'useQueueItems.ts'), 1],
    ['a domain importing shared/', join('domains', 'hub', 'a.ts'), join('shared', 'withTimeout.ts'), 0],
    ['utils/ importing types/', join('utils', 'a.ts'), join('types', 'customModels.ts'), 0],
  ])('finds the layer breaks of %s', (_name, file, target, count) => {
    expect(layerBreaks(new Map([[file, [target]]]))).toHaveLength(count);
  });

  it.each([
    ['two that import each other', { a: ['b'], b: ['a'] }, [['a', 'b']]],
    ['a circle of three beside a line', { a: ['b'], b: ['c'], c: ['a'], d: ['a'] }, [['a', 'b', 'c']]],
    ['a line', { a: ['b'], b: ['c'], c: [] }, []],
  ])('finds the cycles of %s', (_name, edges, expected) => {
    expect(cycles(new Map(Object.entries(edges)))).toEqual(expected);
  });

  it.each([
    ['a screen importing the token store', { [join('components', 'a.tsx')]: [join('domains', 'signIn', 'authTokens.ts')] }, 1],
    ['a subsystem importing the public entry', { [join('domains', 'hub', 'a.ts')]: [join('domains', 'signIn', 'index.ts')] }, 0],
    ['the page importing a screen and the flows', { [join('app', 'a.tsx')]: [join('domains', 'signIn', 'AuthGate.tsx'), join('domains', 'signIn', 'authSession.ts')] }, 0],
    ['the sign-in importing its own token store', { [join('domains', 'signIn', 'authSession.ts')]: [join('domains', 'signIn', 'authTokens.ts')] }, 0],
  ])('finds the seal breaks of %s', (_name, edges, count) => {
    expect(sealBreaks(new Map(Object.entries(edges)))).toHaveLength(count);
  });
});

/** Every file and folder under the renderer, node_modules left out. */
function allPaths(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    if (name === 'node_modules') return [];
    const path = join(folder, name);
    return statSync(path).isDirectory() ? [path, ...allPaths(path)] : [path];
  });
}

describe('file names', () => {
  it('no two paths differ only in case (they collide on case-insensitive file systems)', () => {
    const seen = new Map<string, string>();
    const twins: string[] = [];
    for (const path of allPaths(root)) {
      const name = relative(root, path);
      const other = seen.get(name.toLowerCase());
      if (other) twins.push(`${other} / ${name}`);
      else seen.set(name.toLowerCase(), name);
    }
    expect(twins).toEqual([]);
  });
});
