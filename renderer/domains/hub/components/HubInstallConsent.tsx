import { Alert, Badge, Button, Checkbox, Code, Group, List, Modal, Paper, ScrollArea, Stack, Text } from '@mantine/core';
import { IconAlertTriangle, IconShieldCheck } from '@tabler/icons-react';
import { useEffect, useState } from 'react';
import type { HubListing } from '../hubPageTypes';
import { isUnpinned, type InstallConsentRequest, type PluginInstallPlan } from '../hubInstall';
import { planNameProblem } from '../hubInstallNames';

export const UNPINNED_CONSENT_LABEL = 'I have reviewed this code and want to install it without a pinned checksum';

function PlanDetails({ plan, neededAs, rivals }: { plan: PluginInstallPlan; neededAs?: string; rivals?: HubListing[] }) {
  const { listing, source } = plan;
  const manifest = source.kind === 'inline' ? source.manifest : null;
  const requirements = Array.isArray(manifest?.requirements) ? (manifest.requirements as unknown[]).map(String) : [];
  const entry = manifest ? String(manifest.entry_script ?? manifest.script ?? 'main.py') : null;
  return (
    <Paper withBorder radius="md" p="sm" data-testid={`consent-plan-${listing.slug || listing.id}`}>
      <Stack gap={4}>
        <Group justify="space-between" wrap="nowrap">
          <Text fw={600}>{listing.title}</Text>
          <Badge variant="outline" tt="none">v{plan.version}</Badge>
        </Group>
        <Text size="sm">
          Publisher: <b>{plan.publisher ?? 'Unknown publisher'}</b>
        </Text>
        <Text size="sm" c="dimmed">
          Listing {listing.slug} ({listing.id}) · {listing.kind}
          {neededAs ? ` · needed as ${neededAs}` : ''}
        </Text>
        {rivals && rivals.length > 0 ? (
          <Text size="sm" c="orange">
            Other listings also claim this plug-in id: {rivals.map((rival) => `${rival.title} (${rival.slug})`).join(', ')}
          </Text>
        ) : null}
        {source.kind === 'package' ? (
          <>
            <Text size="sm" style={{ wordBreak: 'break-all' }}>
              Package: <Code>{source.artifactUrl}</Code>
            </Text>
            <Group gap={6} wrap="nowrap" align="flex-start">
              <IconShieldCheck size={16} color="var(--mantine-color-teal-6)" style={{ flexShrink: 0, marginTop: 2 }} />
              <Text size="xs" ff="monospace" style={{ wordBreak: 'break-all' }}>
                Pinned SHA-256: {source.checksumSha256}
              </Text>
            </Group>
            <Text size="xs" c="dimmed">
              The package is refused unless its download matches this checksum.
            </Text>
          </>
        ) : (
          <>
            <Alert color="yellow" variant="light" p="xs" icon={<IconAlertTriangle size={16} />}>
              No pinned checksum: this version&apos;s code comes straight from the catalog entry.
            </Alert>
            <Text size="sm">
              Installs as plug-in <Code>{source.manifestId || '(no id)'}</Code> with entry script <Code>{entry}</Code>
            </Text>
            <Text size="sm">Files ({Object.keys(source.files).length}):</Text>
            <List size="xs" spacing={0} withPadding>
              {Object.keys(source.files).map((path) => (
                <List.Item key={path}>
                  <Code>{path}</Code>
                </List.Item>
              ))}
            </List>
            <Text size="sm">Python requirements: {requirements.length > 0 ? requirements.join(', ') : 'none'}</Text>
          </>
        )}
      </Stack>
    </Paper>
  );
}

interface HubInstallConsentProps {
  request: InstallConsentRequest | null;
  onAnswer: (agreed: boolean) => void;
}

/** Shows what an install will put on this machine and asks before any plug-in code is installed. */
export function HubInstallConsent({ request, onAnswer }: HubInstallConsentProps) {
  const [accepted, setAccepted] = useState(false);
  useEffect(() => setAccepted(false), [request]);
  if (!request) return null;
  const unpinned = request.plugins.some(isUnpinned);
  // A plan whose names would land outside its plug-in folder is refused here, before any consent.
  const refusals = request.plugins.flatMap((plan) => {
    const problem = planNameProblem(plan);
    return problem ? [`${plan.listing.title}: ${problem}`] : [];
  });
  const title = request.kind === 'pipeline' ? `Install ${request.listing.title} and its plug-ins?` : `Install ${request.listing.title}?`;
  return (
    <Modal opened onClose={() => onAnswer(false)} title={title} size="lg" centered data-testid="hub-install-consent">
      <Stack gap="sm" data-testid="hub-install-consent-body">
        <Text size="sm">
          {request.kind === 'pipeline'
            ? `The preset v${request.version} needs plug-ins that are not installed. These hub listings would be installed first and run as Python code in your pipelines:`
            : 'This plug-in runs as Python code in your pipelines. Check who published it before installing:'}
        </Text>
        <ScrollArea.Autosize mah={360}>
          <Stack gap="xs">
            {request.plugins.map((plan) => (
              <PlanDetails key={plan.listing.id} plan={plan} neededAs={request.neededAs?.[plan.listing.id]}
                rivals={request.rivals?.[plan.listing.id]} />
            ))}
          </Stack>
        </ScrollArea.Autosize>
        {request.unmatchedPlugins.length > 0 ? (
          <Text size="sm" c="dimmed">
            Not found on the hub (not installed): {request.unmatchedPlugins.join(', ')}
          </Text>
        ) : null}
        {request.missingModels.length > 0 ? (
          <Text size="sm" c="dimmed">
            Missing model files: {request.missingModels.join(', ')}
          </Text>
        ) : null}
        {refusals.length > 0 ? (
          <>
            <Alert color="red" variant="light" icon={<IconAlertTriangle size={16} />} title="This install is refused" data-testid="hub-install-refused">
              <Stack gap={2}>
                {refusals.map((refusal) => (
                  <Text size="sm" key={refusal} style={{ wordBreak: 'break-all' }}>
                    {refusal}
                  </Text>
                ))}
              </Stack>
            </Alert>
            <Group justify="flex-end">
              <Button variant="default" onClick={() => onAnswer(false)}>
                Close
              </Button>
            </Group>
          </>
        ) : (
          <>
            {unpinned ? <Checkbox label={UNPINNED_CONSENT_LABEL} checked={accepted} onChange={(event) => setAccepted(event.currentTarget.checked)} /> : null}
            <Group justify="flex-end">
              <Button variant="default" onClick={() => onAnswer(false)}>
                Cancel
              </Button>
              <Button disabled={unpinned && !accepted} onClick={() => onAnswer(true)}>
                Install
              </Button>
            </Group>
          </>
        )}
      </Stack>
    </Modal>
  );
}
