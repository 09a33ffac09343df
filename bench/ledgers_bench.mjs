// A start over the ledgers of 20,000 gone runs in each folder of ledgers (the partial outputs, the
// run files and the children of the cache), to its ready line, beside a start over one gone ledger
// in each, over interleaved rounds of the same run. A start reads a bounded number of gone runs'
// ledgers and only counts the rest, so the goal is a ratio ≤ 1.5.
// Usage: node bench/ledgers_bench.mjs build/default/tavro
import { existsSync, mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { interleave, row, startProcess, tempHome } from './lib/rounds.mjs';

const tavro = process.argv[2];
const ROUNDS = Number(process.env.TAVRO_BENCH_ROUNDS ?? 9);
const MANY = 20000;

// A home with `count` ledgers of gone runs in each folder: pid 1 runs, with start times after its own.
// A start settles and removes some of them; plant() puts back what the last start took.
function ledgerHome(count) {
  const home = tempHome();
  const tavroDir = join(home.h, 'data', 'com.tavro.app', '.tavro');
  const runs = join(tavroDir, 'cache', 'runs');
  const folders = [[join(tavroDir, 'partials'), ''], [runs, ''], [runs, '.children']];
  const plant = () => {
    for (const [folder, suffix] of folders) {
      mkdirSync(folder, { recursive: true });
      const there = new Set(readdirSync(folder));
      for (let i = 0; i < count; i++) {
        const name = `1-${1e12 + i}${suffix}`;
        if (!there.has(name)) writeFileSync(join(folder, name), suffix ? '999999999 1\n' : join(home.h, `gone${i}.partial.mp4\n`));
      }
    }
  };
  plant();
  return { home, plant };
}

function startOver(place) {
  return async () => {
    place.plant();
    const t = startProcess(tavro, [], { ...place.home.env, TAVRO_SHELL: 'http' }, /TAVRO_SHELL_READY (\S+)/);
    const { ms } = await t.ready;
    await t.stop();
    return ms;
  };
}

if (!existsSync(tavro ?? '')) throw new Error('usage: node bench/ledgers_bench.mjs build/default/tavro');
const many = ledgerHome(MANY);
const one = ledgerHome(1);
try {
  row(`start to ready: ${MANY} gone ledgers a folder vs one`, await interleave(ROUNDS, startOver(many), startOver(one)), 'ms', 'lower');
  console.log('goal: ratio ≤ 1.5');
} finally {
  many.home.remove();
  one.home.remove();
}
