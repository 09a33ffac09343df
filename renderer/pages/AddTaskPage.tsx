import { Stack } from '@mantine/core';
import { IconPlus } from '@tabler/icons-react';
import { useSyncExternalStore } from 'react';
import { FileInput } from '../components/FileInput';
import { getTaskFormState, subscribeTaskForm, updateTaskForm } from '../stores/taskFormStore';
import { PagePlaceholder } from './PagePlaceholder';

export function AddTaskPage() {
  const form = useSyncExternalStore(subscribeTaskForm, getTaskFormState, getTaskFormState);
  return (
    <PagePlaceholder icon={IconPlus} title="Add Task" line="Choose a video and where its result goes." testId="page-addtask">
      <Stack w={420} gap="sm">
        <FileInput label="Input video" value={form.input} onChange={(input) => updateTaskForm({ input })} />
        <FileInput
          label="Output folder"
          directory
          placeholder="Select a folder..."
          value={form.output}
          onChange={(output) => updateTaskForm({ output })}
        />
      </Stack>
    </PagePlaceholder>
  );
}
