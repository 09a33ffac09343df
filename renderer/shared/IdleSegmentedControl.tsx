/**
 * A segmented control whose first frames cost what its markup costs. The kit's SegmentedControl
 * measures its items in its mount effect, mounts its sliding indicator twice and draws itself again a
 * moment later, all of it in the frames that first show the page. Until the page is first idle this
 * draws the kit's own markup and classes without the indicator, the way the kit draws itself before
 * its indicator is placed (the active item's background is the item's own); then the kit's control
 * takes over, with its sliding indicator. The page says when it has been idle (usePageIdle).
 */

import { SegmentedControl, useMantineTheme } from '@mantine/core';
import { useId, type CSSProperties, type ReactNode } from 'react';

export interface SegmentedItem<T extends string> {
  value: T;
  label: ReactNode;
}

interface IdleSegmentedControlProps<T extends string> {
  value: T;
  onChange: (value: T) => void;
  data: readonly SegmentedItem<T>[];
  'aria-label'?: string;
}

const { classes } = SegmentedControl;

/** The kit's markup for `data`, the item of `value` active. */
function FirstSegmentedControl<T extends string>({ value, onChange, data, 'aria-label': label }: IdleSegmentedControlProps<T>) {
  const name = useId();
  const { focusRing } = useMantineTheme();
  return (
    <div style={{ '--sc-shadow': 'var(--mantine-shadow-xs)' } as CSSProperties} className={`${classes.root} mantine-SegmentedControl-root`} data-with-items-borders="true" aria-label={label} role="radiogroup">
      {data.map((item) => {
        const active = item.value === value;
        const id = `${name}-${item.value}`;
        return (
          <div key={item.value} className={`${classes.control} mantine-SegmentedControl-control`} data-active={active || undefined}>
            <input
              className={`${classes.input} mantine-SegmentedControl-input`}
              type="radio"
              name={name}
              id={id}
              value={item.value}
              checked={active}
              data-focus-ring={focusRing}
              onChange={() => onChange(item.value)}
            />
            <label className={`${classes.label} mantine-SegmentedControl-label`} data-active={active || undefined} htmlFor={id}>
              <span className={`${classes.innerLabel} mantine-SegmentedControl-innerLabel`}>{item.label}</span>
            </label>
          </div>
        );
      })}
    </div>
  );
}

/** `idle`: whether the page has been idle (see usePageIdle); until then the kit's markup is drawn. */
export function IdleSegmentedControl<T extends string>({ idle, ...props }: IdleSegmentedControlProps<T> & { idle: boolean }) {
  if (!idle) return <FirstSegmentedControl {...props} />;
  const { value, onChange, data, 'aria-label': label } = props;
  return <SegmentedControl value={value} onChange={(next) => onChange(next as T)} data={data as SegmentedItem<T>[]} aria-label={label} />;
}
