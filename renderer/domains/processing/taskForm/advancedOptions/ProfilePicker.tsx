/** The model tab's profile choice, with adding, editing and deleting the user's own profiles. */

import { Button, Group, NativeSelect, Stack, Text } from '@mantine/core';
import { ProfileManager } from '../sources/profileManager';

export interface ProfilePickerProps {
  type: string;
  selectedProfileId: string;
  onProfileSelect: (id: string) => void;
  onAddProfile: () => void;
  onEditProfile: () => void;
  onDeleteProfile: () => void;
}

export function ProfilePicker(props: ProfilePickerProps) {
  const profiles = ProfileManager.getProfilesForPicker(props.type);
  const userProfileSelected = Boolean(props.selectedProfileId) && ProfileManager.getCustomProfiles().some((profile) => profile.id === props.selectedProfileId);
  return (
    <Stack gap={4}>
      <Group justify="space-between">
        <Text size="sm" fw={500}>
          Profile
        </Text>
        <Group gap={4}>
          {userProfileSelected && (
            <>
              <Button size="compact-xs" variant="subtle" onClick={props.onEditProfile}>
                Edit
              </Button>
              <Button size="compact-xs" variant="subtle" color="red" onClick={props.onDeleteProfile}>
                Delete
              </Button>
            </>
          )}
          <Button size="compact-xs" variant="light" onClick={props.onAddProfile}>
            Add Profile
          </Button>
        </Group>
      </Group>
      <NativeSelect
        aria-label="Profile"
        data={[
          ...(profiles.some((profile) => profile.id === props.selectedProfileId) ? [] : [{ value: props.selectedProfileId, label: '—' }]),
          ...profiles.map((profile) => ({ value: profile.id, label: profile.name })),
        ]}
        value={props.selectedProfileId}
        onChange={(event) => props.onProfileSelect(event.currentTarget.value)}
      />
    </Stack>
  );
}
