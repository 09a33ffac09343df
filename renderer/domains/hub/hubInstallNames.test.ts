import { describe, expect, it } from 'vitest';
import type { PluginInstallPlan } from './hubInstall';
import { planNameProblem } from './hubInstallNames';
import type { HubListing } from './hubPageTypes';

const listing: HubListing = {
  id: 'l', slug: 'l', kind: 'effect', title: 'L', summary: '', tags: [], status: 'published', latestVersion: '1.0.0',
  installCount: 0, ratingAverage: 0, metadata: {},
};
const plan = (manifest: Record<string, unknown>, files: Record<string, string>, manifestId = 'grain'): PluginInstallPlan => ({
  listing, version: '1.0.0', publisher: null, source: { kind: 'inline', manifest, files, manifestId },
});

describe('names of an inline hub install', () => {
  it('passes names that stay inside the plug-in folder and refuses the rest with the rule they break', () => {
    const cases: Array<[string, PluginInstallPlan, string | null]> = [
      ['plain files', plan({ entry_script: 'src/run.py' }, { 'src/run.py': '', 'README.md': '', './data/lut.cube': '' }), null],
      ['climbing file', plan({}, { 'main.py': '', '../../evil.py': '' }), 'Path traversal is not allowed: ../../evil.py'],
      ['climbing file, other separator', plan({}, { 'main.py': '', 'a\\..\\..\\evil.py': '' }), 'Path traversal is not allowed: a\\..\\..\\evil.py'],
      ['rooted file', plan({}, { '/etc/cron.d/x': '' }), 'Path traversal is not allowed: /etc/cron.d/x'],
      ['drive file', plan({}, { 'C:\\x.py': '' }), 'Absolute file paths are not allowed: C:\\x.py'],
      ['blank file name', plan({}, { ' ': '' }), 'File path cannot be empty'],
      ['climbing id', plan({}, { 'main.py': '' }, '../plugins'), 'Plugin id contains invalid path characters: ../plugins'],
      ['id with a space', plan({}, { 'main.py': '' }, 'my grain'), 'Plugin id contains unsupported characters: my grain'],
      ['missing id', plan({}, { 'main.py': '' }, ''), 'Plugin id cannot be empty'],
      ['climbing entry script', plan({ entry_script: '../run.py' }, {}), "Plugin entry script cannot contain '..': ../run.py"],
      ['entry script that is no Python file', plan({ script: 'run.sh' }, {}), 'Plugin entry script must point to a .py file: run.sh'],
    ];
    for (const [name, given, problem] of cases) expect(planNameProblem(given), name).toBe(problem);
  });
});
