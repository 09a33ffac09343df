import { Alert, Button, Card, Code, Group, List, Modal, ScrollArea, SegmentedControl, Select, Stack, Text, TextInput, Textarea, Title } from '@mantine/core';
import { IconAlertCircle, IconArrowLeft, IconUpload } from '@tabler/icons-react';
import type { HubPreset } from '../hubPageTypes';
import type { LocalPlugin, PublishForm, PublishKind } from '../hubPublish';

type FormChange = (change: Partial<PublishForm>) => void;

const ITEM_LABELS: Record<PublishKind, string> = { effect: 'Local Effect Script', engine: 'Local Engine', pipeline: 'Local Preset' };

/** The local item to publish: plug-ins of the chosen kind, or saved presets. */
export function HubPublishListingSelector({
  form,
  plugins,
  presets,
  onChange,
}: {
  form: PublishForm;
  plugins: LocalPlugin[];
  presets: HubPreset[];
  onChange: FormChange;
}) {
  let options: Array<{ value: string; label: string }>;
  if (form.kind === 'pipeline') {
    options = presets.map((preset) => ({ value: preset.id, label: preset.name }));
    if (options.length === 0) options = [{ value: '', label: 'No presets found' }];
  } else {
    const wanted = form.kind === 'effect' ? 'effect' : 'inference';
    options = plugins
      .filter((plugin) => plugin.manifest.kind === wanted)
      .map((plugin) => ({ value: plugin.manifest.id, label: plugin.manifest.name || plugin.manifest.id }));
    if (options.length === 0) options = [{ value: '', label: 'No compatible items found' }];
  }
  const value = form.kind === 'pipeline' ? form.presetId : form.pluginId;
  return (
    <Select
      label={ITEM_LABELS[form.kind]}
      data={options}
      value={options.some((option) => option.value === value) ? value : null}
      placeholder={options[0].value === '' ? options[0].label : 'Choose…'}
      onChange={(next) => onChange(form.kind === 'pipeline' ? { presetId: next ?? '' } : { pluginId: next ?? '' })}
      allowDeselect={false}
      comboboxProps={{ withinPortal: true }}
      data-testid="hub-publish-item"
    />
  );
}

/** Slug, title and long description. */
export function HubPublishBaseFields({ form, onChange }: { form: PublishForm; onChange: FormChange }) {
  return (
    <>
      <TextInput label="Hub Slug" placeholder="my-awesome-effect-v1" value={form.slug} onChange={(event) => onChange({ slug: event.currentTarget.value })} />
      <TextInput label="Title" placeholder="My Awesome Listing" value={form.title} onChange={(event) => onChange({ title: event.currentTarget.value })} />
      <Textarea
        label="Long Description"
        placeholder="Detailed behavior, use cases, and limitations..."
        autosize
        minRows={3}
        value={form.longDescription}
        onChange={(event) => onChange({ longDescription: event.currentTarget.value })}
      />
    </>
  );
}

/** The plug-in's source repository, for plug-in listings. */
export function HubPublishSourceField({ form, onChange }: { form: PublishForm; onChange: FormChange }) {
  return (
    <TextInput
      label="Source Repo URL (optional)"
      placeholder="https://github.com/org/repo"
      value={form.sourceRepoUrl}
      onChange={(event) => onChange({ sourceRepoUrl: event.currentTarget.value })}
    />
  );
}

interface HubPublishViewProps {
  form: PublishForm;
  plugins: LocalPlugin[];
  presets: HubPreset[];
  publishing: boolean;
  error: string | null;
  notice: string | null;
  onChange: FormChange;
  onPublish: () => void;
  onBack: () => void;
}

/** The form that publishes a local plug-in or preset to the hub. */
export function HubPublishView({ form, plugins, presets, publishing, error, notice, onChange, onPublish, onBack }: HubPublishViewProps) {
  return (
    <Stack gap="lg" maw={720} data-testid="hub-publish-view">
      <Group justify="space-between">
        <Title order={2} className="tavro-page-title">
          Publish to Hub
        </Title>
        <Button variant="subtle" leftSection={<IconArrowLeft size={16} />} onClick={onBack}>
          Back to Hub
        </Button>
      </Group>
      <Text c="dimmed">Publish effects, engines, and pipelines with pinned versions and README metadata.</Text>
      <Card withBorder radius="md" padding="lg">
        <Stack gap="md">
          <SegmentedControl
            value={form.kind}
            onChange={(value) => onChange({ kind: value as PublishKind })}
            data={[
              { value: 'effect', label: 'Effect' },
              { value: 'engine', label: 'Engine' },
              { value: 'pipeline', label: 'Pipeline' },
            ]}
          />
          <HubPublishListingSelector form={form} plugins={plugins} presets={presets} onChange={onChange} />
          <HubPublishBaseFields form={form} onChange={onChange} />
          {form.kind !== 'pipeline' ? <HubPublishSourceField form={form} onChange={onChange} /> : null}
          <Group justify="flex-end">
            <Button leftSection={<IconUpload size={16} />} disabled={publishing} onClick={onPublish}>
              {publishing ? 'Publishing...' : 'Publish'}
            </Button>
          </Group>
        </Stack>
      </Card>
      {notice ? (
        <Alert color="teal" variant="light" data-testid="hub-notice">
          {notice}
        </Alert>
      ) : null}
      {error ? (
        <Alert color="red" variant="light" icon={<IconAlertCircle size={16} />} data-testid="hub-error">
          {error}
        </Alert>
      ) : null}
    </Stack>
  );
}

/** Asks before a plug-in's files become public with its listing. */
export function PublishFilesConsent({
  request,
  onAnswer,
}: {
  request: { name: string; paths: string[] } | null;
  onAnswer: (agreed: boolean) => void;
}) {
  if (!request) return null;
  return (
    <Modal opened onClose={() => onAnswer(false)} title={`Publish the files of ${request.name}?`} size="lg" centered>
      <Stack gap="sm" data-testid="hub-publish-files">
        <Text size="sm">These files become public on the hub with the listing:</Text>
        <ScrollArea.Autosize mah={320}>
          <List size="sm" spacing={2}>
            {request.paths.map((path) => (
              <List.Item key={path}>
                <Code>{path}</Code>
              </List.Item>
            ))}
          </List>
        </ScrollArea.Autosize>
        <Group justify="flex-end">
          <Button variant="default" onClick={() => onAnswer(false)}>
            Cancel
          </Button>
          <Button onClick={() => onAnswer(true)}>Publish files</Button>
        </Group>
      </Stack>
    </Modal>
  );
}
