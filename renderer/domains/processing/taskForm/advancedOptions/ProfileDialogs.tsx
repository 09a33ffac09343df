/** The advanced options dialog's profile dialogs: naming a new or edited profile, and confirming a delete. */

import { Button, Group, Modal, SegmentedControl, Stack, Text, TextInput } from '@mantine/core';
import type { Dispatch, SetStateAction } from 'react';

export interface ProfileEditor {
  mode: 'create' | 'edit';
  name: string;
  includeEncoding: boolean;
  includeAdvanced: boolean;
}

export function DeleteProfileDialog({ opened, onClose, onDelete }: { opened: boolean; onClose: () => void; onDelete: () => void }) {
  return (
    <Modal opened={opened} onClose={onClose} title="Delete Profile" centered size="sm">
      <Stack gap="md">
        <Text size="sm">Are you sure you want to delete this profile?</Text>
        <Group justify="flex-end">
          <Button variant="default" onClick={onClose}>
            Cancel
          </Button>
          <Button color="red" onClick={onDelete}>
            Delete
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}

export interface ProfileEditorDialogProps {
  editor: ProfileEditor | null;
  setEditor: Dispatch<SetStateAction<ProfileEditor | null>>;
  /** The dialog's current configuration in one line. */
  snapshot: string;
  onSave: () => void;
}

export function ProfileEditorDialog({ editor, setEditor, snapshot, onSave }: ProfileEditorDialogProps) {
  return (
    <Modal opened={editor !== null} onClose={() => setEditor(null)} title={editor?.mode === 'edit' ? 'Edit Profile' : 'Add Profile'} centered>
      {editor && (
        <Stack gap="sm">
          <Text size="sm" c="dimmed">
            Save the full current configuration as a reusable profile.
          </Text>
          <TextInput
            aria-label="Profile name"
            placeholder="Profile name"
            data-autofocus
            value={editor.name}
            onChange={(event) => {
              const name = event.currentTarget.value;
              setEditor((current) => (current ? { ...current, name } : current));
            }}
          />
          <YesNo label="Include Encoding Presets" value={editor.includeEncoding} onChange={(includeEncoding) => setEditor({ ...editor, includeEncoding })} />
          <YesNo label="Include Advanced Options" value={editor.includeAdvanced} onChange={(includeAdvanced) => setEditor({ ...editor, includeAdvanced })} />
          <Text size="xs" c="dimmed">
            The profile will capture all current model, advanced, and effect settings from this dialog.
          </Text>
          <Text size="xs">{`Current snapshot: ${snapshot}`}</Text>
          <Group justify="flex-end">
            <Button variant="default" onClick={() => setEditor(null)}>
              Cancel
            </Button>
            <Button onClick={onSave} disabled={editor.name.trim() === ''}>
              {editor.mode === 'edit' ? 'Save Profile' : 'Add Profile'}
            </Button>
          </Group>
        </Stack>
      )}
    </Modal>
  );
}

function YesNo({ label, value, onChange }: { label: string; value: boolean; onChange: (value: boolean) => void }) {
  return (
    <Stack gap={2}>
      <Text size="sm">{label}</Text>
      <SegmentedControl
        data={[
          { value: 'yes', label: 'Yes' },
          { value: 'no', label: 'No' },
        ]}
        value={value ? 'yes' : 'no'}
        onChange={(choice) => onChange(choice === 'yes')}
      />
    </Stack>
  );
}
