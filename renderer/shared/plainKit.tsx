/**
 * The UI kit's Stack and Text as plain elements with the kit's classes and variables: cards drawn
 * by the dozen (node cards, hub listings) are built from them, and these draw the same markup as
 * the kit's components without the kit's per-component style work.
 */

import { Stack, Text } from '@mantine/core';
import type { CSSProperties, ReactNode } from 'react';

const STACK_CLASS = `${Stack.classes.root} mantine-Stack-root`;
const TEXT_CLASS = `mantine-focus-auto ${Text.classes.root} mantine-Text-root`;

/** A length in pixels as the kit writes it, scaled with the kit's scale. */
export function kitRem(px: number): string {
  return px === 0 ? '0rem' : `calc(${px / 16}rem * var(--mantine-scale))`;
}

export function PlainStack({ gap, style, testId, children }: { gap: number; style?: CSSProperties; testId?: string; children: ReactNode }) {
  const own = { '--stack-gap': kitRem(gap), '--stack-align': 'stretch', '--stack-justify': 'flex-start', ...style } as CSSProperties;
  return (
    <div style={own} className={STACK_CLASS} data-testid={testId}>
      {children}
    </div>
  );
}

/** Text of the kit's size `size` (the inherited one when none), cut after `lineClamp` lines when given. */
export function PlainText({ size, lineClamp, style, children }: { size?: 'xs' | 'sm'; lineClamp?: number; style?: CSSProperties; children: ReactNode }) {
  const own = {
    ...(size && { '--text-fz': `var(--mantine-font-size-${size})`, '--text-lh': `var(--mantine-line-height-${size})` }),
    ...(lineClamp !== undefined && { '--text-line-clamp': lineClamp }),
    ...style,
  } as CSSProperties;
  return (
    <p style={own} className={TEXT_CLASS} data-size={size} data-line-clamp={lineClamp !== undefined || undefined}>
      {children}
    </p>
  );
}
