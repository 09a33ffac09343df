import { Alert, Badge, Button, Card, Code, Group, Loader, ScrollArea, Stack, Text, TextInput, Title } from '@mantine/core';
import { IconFolderOpen, IconPuzzle, IconTrash } from '@tabler/icons-react';
import { useCallback, useEffect, useState } from 'react';
import { selectOutputDirectory } from '../../frontendCommandBridge';
import { defaultParamsFromManifest } from './pluginConfigUtils';
import { pluginManager, type PluginInfo } from './pluginManager';
import { PluginParameterFields } from './PluginParameterFields';
import type { PluginInstallProgress as InstallProgress } from '../../bridge/events';
import { listenEvent } from '../../services/shell';
import { useStore } from '../../utils/useStore';

const failureText = (error: unknown) => (typeof error === 'string' ? error : error instanceof Error ? error.message : String(error));

/** One installed plug-in: what it is, its parameters to try, and removal. */
function InstalledPluginCard({ plugin, onRemove, busy }: { plugin: PluginInfo; onRemove: (id: string) => void; busy: boolean }) {
  const { manifest } = plugin;
  const [values, setValues] = useState<Record<string, unknown>>(() => defaultParamsFromManifest(manifest.parameters));
  const [check, setCheck] = useState<{ ok: boolean; text: string } | null>(null);
  const validate = () => {
    pluginManager.validatePluginParameters(manifest.id, values).then(
      () => setCheck({ ok: true, text: 'Parameters are valid' }),
      (error: unknown) => setCheck({ ok: false, text: failureText(error) }),
    );
  };
  return (
    <Card withBorder padding="md" data-testid={`plugin-card-${manifest.id}`}>
      <Group justify="space-between" align="flex-start">
        <Stack gap={2}>
          <Group gap="xs">
            <Text fw={600}>{manifest.name || manifest.id}</Text>
            <Badge variant="light">{manifest.kind ?? 'effect'}</Badge>
            {manifest.version ? <Badge variant="outline" color="gray">{manifest.version}</Badge> : null}
          </Group>
          <Text size="xs" c="dimmed">
            {manifest.id}
          </Text>
          {manifest.description ? <Text size="sm">{manifest.description}</Text> : null}
          {manifest.requirements && manifest.requirements.length > 0 ? (
            <Text size="xs" c="dimmed">
              Requirements: {manifest.requirements.join(', ')}
            </Text>
          ) : null}
        </Stack>
        <Button
          variant="subtle"
          color="red"
          leftSection={<IconTrash size={16} />}
          disabled={busy}
          onClick={() => onRemove(manifest.id)}
          aria-label={`Remove ${manifest.name || manifest.id}`}
        >
          Remove
        </Button>
      </Group>
      <Stack gap="xs" mt="sm">
        <Text size="sm" fw={500}>
          Parameters
        </Text>
        <PluginParameterFields parameters={manifest.parameters} values={values} onChange={setValues} idPrefix={`plugin-${manifest.id}`} />
        {manifest.parameters && manifest.parameters.length > 0 ? (
          <Group gap="sm">
            <Button size="xs" variant="light" onClick={validate}>
              Check parameters
            </Button>
            {check ? (
              <Text size="sm" c={check.ok ? 'teal' : 'red'} data-testid={`plugin-check-${manifest.id}`}>
                {check.text}
              </Text>
            ) : null}
          </Group>
        ) : null}
      </Stack>
    </Card>
  );
}

/** The installed plug-ins: install from a folder, see their parameters, remove them. */
export function InstalledPluginsPanel() {
  const plugins = useStore(pluginManager.state, (state) => state.plugins);
  const [folder, setFolder] = useState('');
  const [source, setSource] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [progress, setProgress] = useState<InstallProgress[]>([]);

  useEffect(() => {
    void pluginManager.init();
    pluginManager.getPluginsDirectory().then(setFolder, () => undefined);
    let stop: (() => void) | undefined;
    let gone = false;
    listenEvent('plugin-install-progress', ({ payload }) => setProgress((lines) => [...lines.slice(-199), payload])).then(
      (unlisten) => (gone ? unlisten() : (stop = unlisten)),
      () => undefined,
    );
    return () => {
      gone = true;
      stop?.();
    };
  }, []);

  const run = useCallback(async (work: () => Promise<string>) => {
    setBusy(true);
    setError(null);
    setNotice(null);
    try {
      setNotice(await work());
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setBusy(false);
    }
  }, []);

  const install = () =>
    run(async () => {
      setProgress([]);
      const installed = await pluginManager.installPlugin(source.trim());
      return `Installed ${installed.manifest.name || installed.manifest.id}`;
    });
  const remove = (id: string) =>
    run(async () => {
      await pluginManager.removePlugin(id);
      return `Removed ${id}`;
    });
  const browse = async () => {
    const picked = await selectOutputDirectory();
    if (picked) setSource(picked);
  };

  return (
    <Stack gap="md" data-testid="installed-plugins">
      <Group gap="xs">
        <IconPuzzle size={20} />
        <Title order={3}>Plug-ins</Title>
      </Group>
      {folder ? (
        <Text size="xs" c="dimmed">
          Installed in <Code>{folder}</Code>
        </Text>
      ) : null}
      <Group align="flex-end" gap="sm">
        <TextInput
          style={{ flex: 1 }}
          label="Plug-in folder"
          placeholder="Folder that holds manifest.json"
          value={source}
          onChange={(event) => setSource(event.currentTarget.value)}
        />
        <Button variant="default" leftSection={<IconFolderOpen size={16} />} onClick={() => void browse()} disabled={busy}>
          Browse…
        </Button>
        <Button onClick={() => void install()} disabled={busy || source.trim() === ''} leftSection={busy ? <Loader size={14} /> : null}>
          Install
        </Button>
      </Group>
      {error ? (
        <Alert color="red" title="Plug-in operation failed" data-testid="plugin-error">
          <Text size="sm" style={{ whiteSpace: 'pre-wrap', wordBreak: 'break-word' }}>
            {error}
          </Text>
        </Alert>
      ) : null}
      {notice ? (
        <Text size="sm" c="teal" data-testid="plugin-notice">
          {notice}
        </Text>
      ) : null}
      {progress.length > 0 ? (
        <ScrollArea.Autosize mah={140} type="auto">
          <Stack gap={0} data-testid="plugin-progress">
            {progress.map((line, index) => (
              <Text key={index} size="xs" ff="monospace" c={line.phase === 'error' ? 'red' : 'dimmed'}>
                [{line.phase}] {line.message}
              </Text>
            ))}
          </Stack>
        </ScrollArea.Autosize>
      ) : null}
      {plugins.length === 0 ? (
        <Text size="sm" c="dimmed">
          No plug-ins installed.
        </Text>
      ) : (
        plugins.map((plugin) => <InstalledPluginCard key={plugin.path ?? plugin.manifest.id} plugin={plugin} onRemove={remove} busy={busy} />)
      )}
    </Stack>
  );
}
