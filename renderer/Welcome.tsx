import { Group, Stack, Text, ThemeIcon, Title, UnstyledButton } from '@mantine/core';
import { IconFolderOpen, IconFolderPlus } from '@tabler/icons-react';
import { useEffect, useState, type ReactNode } from 'react';
import { AppMark } from './components/shared/AppMark';
import { ColorSchemeControl } from './components/shared/ColorSchemeControl';
import { DragStrip } from './components/shared/DragStrip';
import { RecentProjectsPanel } from './components/welcome/RecentProjectsPanel';
import { ShowcaseBackdrop } from './components/welcome/ShowcaseBackdrop';
import { Typewriter } from './components/welcome/Typewriter';
import {
  continueWithoutProject,
  openProjectPath,
  readStoredUser,
  reapplyStoredSettings,
  rememberedList,
  syncRecentProjects,
} from './components/welcome/welcomeFlow';
import { clearStoredSignIn } from './domains/signIn';
import { createProject, openProject, type RecentProjectEntry } from './bridge/projectCommands';
import { readRecentProjects } from './services/projects/recentProjects';

const HEADLINES = ['Welcome to tavro', 'Upscale Video', 'Frontier AI models', 'Fast Processing'];

function ProjectAction({
  icon,
  title,
  line,
  variant,
  onClick,
}: {
  icon: ReactNode;
  title: string;
  line: string;
  variant: 'outline' | 'ghost';
  onClick: () => void;
}) {
  return (
    <UnstyledButton className="tavro-project-action" data-variant={variant} onClick={onClick} w="100%">
      <Group wrap="nowrap" gap="md">
        <ThemeIcon size={44} radius="md" variant={variant === 'outline' ? 'light' : 'default'}>
          {icon}
        </ThemeIcon>
        <Stack gap={2}>
          <Text fw={600} size="lg">
            {title}
          </Text>
          <Text size="sm" c="dimmed">
            {line}
          </Text>
        </Stack>
      </Group>
    </UnstyledButton>
  );
}

/** The welcome page: create or open a project, or pick a recent one. */
export function Welcome() {
  const [entries, setEntries] = useState<RecentProjectEntry[] | null>(null);
  const [user, setUser] = useState(() => readStoredUser());

  useEffect(() => {
    reapplyStoredSettings();
    let active = true;
    void syncRecentProjects(readRecentProjects()).then((answered) => {
      if (active) setEntries(answered);
    });
    return () => {
      active = false;
    };
  }, []);

  const rememberAndOpen = (path: string) => {
    void syncRecentProjects(rememberedList(path));
    openProjectPath(path);
  };

  const choose = async (command: () => Promise<string | null>, failure: string) => {
    try {
      const path = await command();
      if (path) rememberAndOpen(path);
    } catch (error) {
      console.error(failure, error);
    }
  };

  const signOut = () => {
    void clearStoredSignIn();
    setUser(null);
  };

  return (
    <div className="tavro-welcome" data-testid="welcome-page">
      <DragStrip />
      <section className="tavro-welcome-left">
        <Stack gap="xl" className="tavro-welcome-intro">
          <AppMark />
          <Title order={1} className="tavro-welcome-headline">
            <Typewriter words={HEADLINES} />
          </Title>
          <Text c="dimmed" size="lg" maw={440}>
            Upscale, interpolate and restore video with frontier AI models, on your own machine.
          </Text>
          <Stack gap="sm" className="tavro-welcome-actions" p="sm">
            <ProjectAction
              icon={<IconFolderPlus size={22} stroke={1.6} />}
              title="Create New Project"
              line="Create a new workspace to upscale or interpolate media"
              variant="outline"
              onClick={() => void choose(createProject, 'Failed to create project:')}
            />
            <ProjectAction
              icon={<IconFolderOpen size={22} stroke={1.6} />}
              title="Open existing project"
              line="Open an existing workspace to upscale or interpolate media"
              variant="ghost"
              onClick={() => void choose(openProject, 'Failed to open project:')}
            />
          </Stack>
          <Group>
            <ColorSchemeControl />
          </Group>
        </Stack>
      </section>
      <section className="tavro-welcome-right">
        <ShowcaseBackdrop />
        <div className="tavro-diagonal-column" aria-hidden="true" />
        <RecentProjectsPanel
          entries={entries}
          user={user}
          onOpen={rememberAndOpen}
          onContinue={continueWithoutProject}
          onSignOut={signOut}
        />
      </section>
    </div>
  );
}
