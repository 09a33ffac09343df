/**
 * The UI kit's NativeSelect as a plain element with the kit's classes and variables (its Stack and
 * Text are in shared/plainKit): a node card is built from many of them, and this draws the same
 * markup as the kit's component without the kit's per-component style work. Only what the node
 * cards use is offered.
 */

import { useId, type CSSProperties } from 'react';

/** An option as the kit takes it: a value that is its own label, or a value and label (any further fields become the option's attributes, as the kit's do). */
export type SelectOption = string | { value: string; label: string };

const CHEVRON_PATH =
  'M4.93179 5.43179C4.75605 5.60753 4.75605 5.89245 4.93179 6.06819C5.10753 6.24392 5.39245 6.24392 5.56819 6.06819L7.49999 4.13638L9.43179 6.06819C9.60753 6.24392 9.89245 6.24392 10.0682 6.06819C10.2439 5.89245 10.2439 5.60753 10.0682 5.43179L7.81819 3.18179C7.73379 3.0974 7.61933 3.04999 7.49999 3.04999C7.38064 3.04999 7.26618 3.0974 7.18179 3.18179L4.93179 5.43179ZM10.0682 9.56819C10.2439 9.39245 10.2439 9.10753 10.0682 8.93179C9.89245 8.75606 9.60753 8.75606 9.43179 8.93179L7.49999 10.8636L5.56819 8.93179C5.39245 8.75606 5.10753 8.75606 4.93179 8.93179C4.75605 9.10753 4.75605 9.39245 4.93179 9.56819L7.18179 11.8182C7.35753 11.9939 7.64245 11.9939 7.81819 11.8182L10.0682 9.56819Z';
const LABEL_STYLE = { '--input-label-size': 'var(--mantine-font-size-xs)' } as CSSProperties;
const WRAPPER_STYLE = { '--input-height': 'var(--input-height-xs)', '--input-fz': 'var(--mantine-font-size-xs)', '--input-right-section-pointer-events': 'none' } as CSSProperties;
const CHEVRON_STYLE = { '--combobox-chevron-size': 'var(--combobox-chevron-size-xs)' } as CSSProperties;

/** A labelled native select of the kit's extra-small size: the browser's own select, so it behaves as the kit's does. */
export function PlainNativeSelect({ label, value, data, onChange }: { label: string; value: string; data: readonly SelectOption[]; onChange(event: React.ChangeEvent<HTMLSelectElement>): void }) {
  const id = useId();
  return (
    <div className="m_46b77525 mantine-InputWrapper-root mantine-NativeSelect-root" data-size="xs">
      <label className="m_8fdc1311 mantine-InputWrapper-label mantine-NativeSelect-label" data-size="xs" htmlFor={id} id={`${id}-label`} style={LABEL_STYLE}>
        {label}
      </label>
      <div className="m_6c018570 mantine-Input-wrapper mantine-NativeSelect-wrapper" data-variant="default" data-size="xs" data-pointer="true" data-with-right-section="true" style={WRAPPER_STYLE}>
        <select className="m_8fb7ebe7 mantine-Input-input mantine-NativeSelect-input" data-variant="default" aria-invalid="false" id={id} value={value} onChange={onChange}>
          {data.map((item) => {
            if (typeof item === 'string')
              return (
                <option key={item} value={item}>
                  {item}
                </option>
              );
            const { value: optionValue, label: optionLabel, ...others } = item;
            return (
              <option key={optionValue} value={optionValue} {...others}>
                {optionLabel}
              </option>
            );
          })}
        </select>
        <div data-position="right" className="m_82577fc2 mantine-Input-section mantine-NativeSelect-section">
          <svg className="m_2943220b mantine-ComboboxChevron-chevron" data-size="xs" data-combobox-chevron="true" viewBox="0 0 15 15" fill="none" xmlns="http://www.w3.org/2000/svg" style={CHEVRON_STYLE}>
            <path d={CHEVRON_PATH} fill="currentColor" fillRule="evenodd" clipRule="evenodd" />
          </svg>
        </div>
      </div>
    </div>
  );
}
