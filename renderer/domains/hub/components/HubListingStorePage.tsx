import { Anchor, Badge, Box, Button, Card, Grid, Group, Select, Stack, Text, Title } from '@mantine/core';
import { IconArrowLeft, IconDownload, IconExternalLink, IconShieldCheck } from '@tabler/icons-react';
import { lazy, Suspense, type ReactNode } from 'react';
import { KIND_COLORS } from './HubListingCard';
import type { HubListing, HubVersion } from '../hubPageTypes';
import { longDescriptionOf, readmeBaseUrl, readmeFor, repositoryLink, shownVersion, sourceLink, type ModelCard, type RepositoryReadme, type StoreLink } from '../storePageContent';

const HubMarkdownRenderer = lazy(() => import('./HubMarkdownRenderer'));

interface HubListingStorePageProps {
  listing: HubListing;
  versions: HubVersion[];
  chosenVersion: string;
  githubData: RepositoryReadme | null;
  huggingFaceData: ModelCard | null;
  installing: boolean;
  onChooseVersion: (version: string) => void;
  onInstall: (listing: HubListing, version: string) => void;
  onBack: () => void;
}

/** A labelled link of the page: its label alone when the URL rule emptied the address. */
function PageLink({ link, children }: { link: StoreLink; children: ReactNode }) {
  if (!link.href)
    return (
      <Text size="sm" c="dimmed">
        {children}
      </Text>
    );
  return (
    <Anchor href={link.href} target="_blank" rel="noopener noreferrer" size="sm">
      <Group gap={4} component="span" display="inline-flex">
        {children}
        <IconExternalLink size={13} />
      </Group>
    </Anchor>
  );
}

/** The store page of one listing: README on the left, version choice and install on the right. */
export function HubListingStorePage({
  listing,
  versions,
  chosenVersion,
  githubData,
  huggingFaceData,
  installing,
  onChooseVersion,
  onInstall,
  onBack,
}: HubListingStorePageProps) {
  const record = shownVersion(versions, chosenVersion, listing.latestVersion);
  const readme = readmeFor(listing, record, githubData, huggingFaceData);
  const source = sourceLink(listing, githubData);
  const repository = repositoryLink(listing);
  const checksum = typeof record?.checksumSha256 === 'string' && record.checksumSha256 !== '' ? record.checksumSha256 : null;
  const isModel = listing.kind === 'model';
  const rating = Number(listing.ratingAverage ?? 0);

  return (
    <Stack gap="lg" data-testid="hub-store-page">
      <Group gap="md">
        <Button variant="subtle" leftSection={<IconArrowLeft size={16} />} onClick={onBack}>
          Back
        </Button>
        <Title order={2} className="tavro-page-title">
          {listing.title}
        </Title>
      </Group>
      <Grid gutter="lg">
        <Grid.Col span={{ base: 12, md: 8 }}>
          <Stack gap="md">
            <Group gap="xs">
              <Badge variant="light" color={KIND_COLORS[listing.kind] ?? 'gray'}>
                {listing.kind}
              </Badge>
              <Badge variant="outline" color="gray">
                {listing.status}
              </Badge>
            </Group>
            <Text>{longDescriptionOf(listing)}</Text>
            <Card withBorder radius="md" padding="lg">
              <Group justify="space-between" mb="sm">
                <Title order={4}>README</Title>
                {source ? <PageLink link={source}>Open source</PageLink> : null}
              </Group>
              {readme ? (
                <Suspense fallback={<Text c="dimmed">Loading README…</Text>}>
                  <HubMarkdownRenderer markdown={readme} baseUrl={readmeBaseUrl(listing, githubData)} />
                </Suspense>
              ) : (
                <Text c="dimmed">No README is available for this listing.</Text>
              )}
            </Card>
          </Stack>
        </Grid.Col>
        <Grid.Col span={{ base: 12, md: 4 }}>
          <Card withBorder radius="md" padding="lg" data-testid="hub-install-card">
            <Stack gap="sm">
              <Title order={4}>Install</Title>
              {versions.length > 0 ? (
                <Select
                  label="Version"
                  data={[...new Set(versions.map((entry) => entry.version))]}
                  value={chosenVersion || null}
                  onChange={(value) => onChooseVersion(value ?? '')}
                  allowDeselect={false}
                  comboboxProps={{ withinPortal: true }}
                />
              ) : null}
              {isModel ? (
                <>
                  <Button disabled leftSection={<IconDownload size={16} />}>
                    Install via Models tab
                  </Button>
                  <Text size="xs" c="dimmed">
                    Model binaries are installed from the Models page currently.
                  </Text>
                </>
              ) : (
                <Button leftSection={<IconDownload size={16} />} disabled={installing} onClick={() => onInstall(listing, chosenVersion)}>
                  {installing ? 'Installing...' : 'Download / Install'}
                </Button>
              )}
              <Group gap="lg">
                <Text size="sm" c="dimmed">
                  {Number(listing.installCount ?? 0)} installs
                </Text>
                <Text size="sm" c="dimmed">
                  {rating.toFixed(1)} rating
                </Text>
              </Group>
              {checksum ? (
                <Group gap={6} wrap="nowrap" align="flex-start">
                  <IconShieldCheck size={16} color="var(--mantine-color-teal-6)" style={{ flexShrink: 0, marginTop: 2 }} />
                  <Box style={{ minWidth: 0 }}>
                    <Text size="xs" ff="monospace" style={{ wordBreak: 'break-all' }}>
                      SHA256: {checksum}
                    </Text>
                  </Box>
                </Group>
              ) : null}
              {repository ? <PageLink link={repository}>View source repository</PageLink> : null}
            </Stack>
          </Card>
        </Grid.Col>
      </Grid>
    </Stack>
  );
}
