import { TextInput } from '@mantine/core';
import { useEffect, useState } from 'react';

export interface ParsedNumberFieldProps {
  label: string;
  value: number;
  /** The number a text stands for. */
  read: (text: string) => number;
  onChange: (value: number) => void;
  placeholder?: string;
}

/** A number field that keeps what is typed while it reports the reading of the text. */
export function ParsedNumberField({ label, value, read, onChange, placeholder }: ParsedNumberFieldProps) {
  const [text, setText] = useState(String(value));
  useEffect(() => {
    setText((current) => (read(current) === value ? current : String(value)));
  }, [value, read]);
  return (
    <TextInput
      label={label}
      inputMode="decimal"
      placeholder={placeholder}
      value={text}
      onChange={(event) => {
        const typed = event.currentTarget.value;
        setText(typed);
        onChange(read(typed));
      }}
    />
  );
}
