import { TextInput } from '@mantine/core';
import { IconFile, IconFolder } from '@tabler/icons-react';
import { selectOutputDirectory, selectVideoFile } from '../frontendCommandBridge';

export interface FileInputProps {
  value: string;
  onChange: (path: string) => void;
  placeholder?: string;
  /** Chooses a folder instead of a video file. */
  directory?: boolean;
  label?: string;
}

/** A read-only path field that opens the native file or folder dialog. */
export function FileInput({ value, onChange, placeholder = 'Select a file...', directory = false, label }: FileInputProps) {
  const choose = async () => {
    try {
      const path = directory ? await selectOutputDirectory() : await selectVideoFile();
      if (path) onChange(path);
    } catch (error) {
      console.error('File selection error:', error);
      window.alert(`Error selecting file/directory: ${error instanceof Error ? error.message : String(error)}`);
    }
  };
  return (
    <TextInput
      id="file-input"
      readOnly
      value={value}
      placeholder={placeholder}
      label={label}
      onClick={choose}
      leftSection={directory ? <IconFolder size={16} stroke={1.6} /> : <IconFile size={16} stroke={1.6} />}
      styles={{ input: { cursor: 'pointer' }, label: { fontSize: 14, fontWeight: 500, color: 'var(--mantine-color-dimmed)' } }}
      w="100%"
    />
  );
}
