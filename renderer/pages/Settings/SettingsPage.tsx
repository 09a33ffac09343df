/** The settings tab: a searchable section list on the left and the open section on the right. */

import { Group, NavLink, ScrollArea, Stack, Text, TextInput, Title } from '@mantine/core';
import { IconBrandCodesandbox, IconCpu, IconInfoCircle, IconKeyframes, IconPackage, IconSettings, IconSearch } from '@tabler/icons-react';
import { useEffect, useState } from 'react';
import { SettingsUserCard } from '../../domains/settings/SettingsUserCard';
import { ramLimitHint, SystemInfoView, useSettingsSystemInfo, vramLimitHint } from '../../components/systemInfo';
import { ColorSchemeControl } from '../../components/shared/ColorSchemeControl';
import { useSettings } from '../../domains/settings/useSettings';
import { invokeCommand, openPath } from '../../frontendCommandBridge';
import { getNavigationState, updateNavigation } from '../../stores/navigationStore';
import { DependencyManagerPanel } from '../../domains/dependencies/DependencyManagerPanel';
import { AttributionGroup, GeneralSection, InferenceSection, InterpolationSection, PerformanceSection } from '../../domains/settings/SettingsSections';
import { isSettingsSection, visibleSections, type SettingsSection } from '../../domains/settings/settingsRules';

const ICONS: Record<SettingsSection, typeof IconSettings> = {
  general: IconSettings,
  performance: IconCpu,
  interpolation: IconKeyframes,
  inference: IconBrandCodesandbox,
  dependencies: IconPackage,
  about: IconInfoCircle,
};

async function viewAttribution(): Promise<void> {
  try {
    const resources = await invokeCommand('plugin:path|resolve_directory', { directory: 'resource' });
    const file = await invokeCommand('plugin:path|join', { paths: [resources, 'docs', 'ATTRIBUTION.md'] });
    await openPath(file);
  } catch (error) {
    console.error('[Settings] Failed to open attribution:', error);
  }
}

/** The requested section, taken once from the navigation record (which is then emptied). */
function takeRequestedSection(): SettingsSection {
  const requested = getNavigationState().settingsSection;
  if (!requested) return 'general';
  updateNavigation({ settingsSection: '' });
  return isSettingsSection(requested) ? requested : 'general';
}

export default function SettingsPage() {
  const { settings, updateSettings } = useSettings();
  const [section, setSection] = useState<SettingsSection>(takeRequestedSection);
  const [search, setSearch] = useState('');
  // Machine facts for the limit hints; the About section shows them with the version and update.
  const machine = useSettingsSystemInfo(settings.theme);

  useEffect(() => {
    // A request made while the page is open (the command palette) opens that section too.
    const requested = getNavigationState().settingsSection;
    if (requested) setSection(takeRequestedSection());
  }, []);

  const body = (() => {
    switch (section) {
      case 'performance':
        return (
          <PerformanceSection
            settings={settings}
            update={updateSettings}
            machineNotes={{ vram: vramLimitHint(machine.gpuMemory), ram: ramLimitHint(machine.totalRamMb) }}
          />
        );
      case 'interpolation':
        return <InterpolationSection settings={settings} update={updateSettings} />;
      case 'inference':
        return <InferenceSection settings={settings} update={updateSettings} />;
      case 'dependencies':
        return <DependencyManagerPanel compact />;
      case 'about':
        return (
          <Stack gap="md">
            <Title order={3}>About tavro</Title>
            <SystemInfoView info={machine} />
            <AttributionGroup onView={() => void viewAttribution()} />
            <Text ta="center" c="dimmed" fw={600}>
              tavro
            </Text>
          </Stack>
        );
      default:
        return <GeneralSection settings={settings} update={updateSettings} themeControl={<ColorSchemeControl size="sm" />} />;
    }
  })();

  return (
    <Group className="tavro-settings" gap={0} align="stretch" wrap="nowrap" data-testid="page-settings">
      <ScrollArea className="tavro-settings-nav" w={260} miw={260}>
        <Stack gap="xs" p="md">
          <TextInput
            placeholder="Search settings..."
            aria-label="Search settings"
            leftSection={<IconSearch size={14} />}
            value={search}
            onChange={(event) => setSearch(event.currentTarget.value)}
          />
          <SettingsUserCard />
          <Stack gap={2} role="list" aria-label="Settings sections">
            {visibleSections(search).map((entry) => {
              const Icon = ICONS[entry.id];
              return (
                <NavLink
                  key={entry.id}
                  role="listitem"
                  label={entry.label}
                  leftSection={<Icon size={16} />}
                  active={entry.id === section}
                  aria-current={entry.id === section ? 'page' : undefined}
                  onClick={() => setSection(entry.id)}
                />
              );
            })}
          </Stack>
        </Stack>
      </ScrollArea>
      <ScrollArea className="tavro-settings-body" style={{ flex: 1 }}>
        <Stack p="lg" maw={760} data-testid={`settings-section-${section}`}>
          {body}
        </Stack>
      </ScrollArea>
    </Group>
  );
}
