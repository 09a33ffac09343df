/**
 * The UI kit's Stack, Text, Group, Card, Image, Badge, Button, ActionIcon and NativeSelect as plain
 * elements with the kit's classes and variables: cards drawn by the dozen (node cards, hub listings,
 * queue items) are built from them, and these draw the same markup as the kit's components without
 * the kit's per-component style work. Only what those cards use is offered; colours are the theme's
 * (its primary colour when none is given).
 */

import { ActionIcon, Badge, Button, Card, Combobox, Group, Image, Input, Paper, Stack, Text, UnstyledButton } from '@mantine/core';
import { useId, type ChangeEvent, type CSSProperties, type HTMLAttributes, type MouseEventHandler, type ReactNode } from 'react';
import { tavroTheme } from '../theme/theme';

const STACK_CLASS = `${Stack.classes.root} mantine-Stack-root`;
const TEXT_CLASS = `mantine-focus-auto ${Text.classes.root} mantine-Text-root`;
const GROUP_CLASS = `${Group.classes.root} mantine-Group-root`;
const CARD_CLASS = `${Card.classes.root} mantine-Card-root ${Paper.classes.root} mantine-Paper-root`;
const IMAGE_CLASS = `${Image.classes.root} mantine-Image-root`;
const BADGE_CLASS = `${Badge.classes.root} mantine-Badge-root`;
const BUTTON_CLASS = `${Button.classes.root} mantine-Button-root ${UnstyledButton.classes.root} mantine-UnstyledButton-root`;
const ACTION_ICON_CLASS = `mantine-focus-auto mantine-active ${ActionIcon.classes.root} mantine-ActionIcon-root ${UnstyledButton.classes.root} mantine-UnstyledButton-root`;
const PRIMARY = tavroTheme.primaryColor ?? 'blue';

type KitSize = 'xs' | 'sm' | 'md' | 'lg' | 'xl';
/** Data attributes (a test id, a status) handed on to the element as given. */
type DataAttributes = { [name: `data-${string}`]: string | number | boolean | undefined };

/** A length in pixels as the kit writes it, scaled with the kit's scale. */
export function kitRem(px: number): string {
  return px === 0 ? '0rem' : `calc(${px / 16}rem * var(--mantine-scale))`;
}

/** A spacing of the theme by its name, or a length in pixels. */
const spacing = (gap: KitSize | number) => (typeof gap === 'number' ? kitRem(gap) : `var(--mantine-spacing-${gap})`);

export type KitVariant = 'filled' | 'light' | 'outline' | 'subtle';

/** The background, hover, text and border variables the kit writes for `variant` of the theme's colour `color`, named after `prefix`. */
function variantVars(prefix: string, variant: KitVariant, color: string, withHover: boolean): CSSProperties {
  const shade = (name: string) => `var(--mantine-color-${color}-${name})`;
  const border = (line: string) => `${kitRem(1)} solid ${line}`;
  const [bg, hover, text, bd] =
    variant === 'filled'
      ? [shade('filled'), shade('filled-hover'), 'var(--mantine-color-white)', border('transparent')]
      : variant === 'light'
        ? [shade('light'), shade('light-hover'), shade('light-color'), border('transparent')]
        : variant === 'outline'
          ? ['transparent', shade('outline-hover'), shade('outline'), border(shade('outline'))]
          : ['transparent', shade('light-hover'), shade('light-color'), border('transparent')];
  return { [`--${prefix}-bg`]: bg, ...(withHover && { [`--${prefix}-hover`]: hover }), [`--${prefix}-color`]: text, [`--${prefix}-bd`]: bd } as CSSProperties;
}

export function PlainStack({ gap, style, testId, children }: { gap: number; style?: CSSProperties; testId?: string; children: ReactNode }) {
  const own = { '--stack-gap': kitRem(gap), '--stack-align': 'stretch', '--stack-justify': 'flex-start', ...style } as CSSProperties;
  return (
    <div style={own} className={STACK_CLASS} data-testid={testId}>
      {children}
    </div>
  );
}

export interface PlainTextProps extends DataAttributes {
  size?: 'xs' | 'sm';
  /** The theme's colour of the text: 'dimmed' or a colour's name. */
  c?: string;
  lineClamp?: number;
  truncate?: 'end' | 'start';
  title?: string;
  style?: CSSProperties;
  children: ReactNode;
}

/** Text of the kit's size `size` (the inherited one when none), cut after `lineClamp` lines or at one line's end (`truncate`) when given. */
export function PlainText({ size, c, lineClamp, truncate, title, style, children, ...data }: PlainTextProps) {
  const own = {
    ...(size && { '--text-fz': `var(--mantine-font-size-${size})`, '--text-lh': `var(--mantine-line-height-${size})` }),
    ...(lineClamp !== undefined && { '--text-line-clamp': lineClamp }),
    ...(c && { color: c === 'dimmed' ? 'var(--mantine-color-dimmed)' : `var(--mantine-color-${c}-text)` }),
    ...style,
  } as CSSProperties;
  return (
    <p style={own} className={TEXT_CLASS} data-size={size} data-line-clamp={lineClamp !== undefined || undefined} data-truncate={truncate} title={title} {...data}>
      {children}
    </p>
  );
}

export interface PlainGroupProps extends DataAttributes {
  gap?: KitSize | number;
  align?: CSSProperties['alignItems'];
  justify?: CSSProperties['justifyContent'];
  wrap?: 'wrap' | 'nowrap';
  style?: CSSProperties;
  children: ReactNode;
}

export function PlainGroup({ gap = 'md', align = 'center', justify = 'flex-start', wrap = 'wrap', style, children, ...data }: PlainGroupProps) {
  const own = { '--group-gap': spacing(gap), '--group-align': align, '--group-justify': justify, '--group-wrap': wrap, ...style } as CSSProperties;
  return (
    <div style={own} className={GROUP_CLASS} {...data}>
      {children}
    </div>
  );
}

export interface PlainCardProps extends DataAttributes {
  radius: KitSize;
  padding: KitSize;
  style?: CSSProperties;
  onClick?: MouseEventHandler<HTMLDivElement>;
  children: ReactNode;
}

/** A card with its border, of the theme's radius `radius` and padding `padding`. */
export function PlainCard({ radius, padding, style, onClick, children, ...data }: PlainCardProps) {
  const own = { '--paper-radius': `var(--mantine-radius-${radius})`, '--card-padding': `var(--mantine-spacing-${padding})`, ...style } as CSSProperties;
  return (
    <div style={own} className={CARD_CLASS} data-with-border="true" onClick={onClick} {...data}>
      {children}
    </div>
  );
}

/** An image of `width` by `height` pixels, filling them as `fit` says, with the theme's radius `radius`. */
export function PlainImage({ src, width, height, fit, radius, alt }: { src: string; width: number; height: number; fit: CSSProperties['objectFit']; radius: KitSize; alt: string }) {
  const own = { '--image-radius': `var(--mantine-radius-${radius})`, '--image-object-fit': fit, width: kitRem(width), height: kitRem(height) } as CSSProperties;
  return <img style={own} className={IMAGE_CLASS} src={src} alt={alt} />;
}

export interface PlainBadgeProps extends DataAttributes {
  variant?: KitVariant;
  color?: string;
  size?: KitSize;
  leftSection?: ReactNode;
  className?: string;
  style?: CSSProperties;
  /** Drawn as a button that does `onClick` when given. */
  onClick?: MouseEventHandler<HTMLButtonElement>;
  'aria-label'?: string;
  children: ReactNode;
}

/** A badge as the kit draws it: its colour variables only when a colour or variant is given, as the kit writes them. */
export function PlainBadge({ variant, color, size, leftSection, className, style, onClick, children, ...rest }: PlainBadgeProps) {
  const own = {
    ...((variant || color) && variantVars('badge', variant ?? 'filled', color ?? PRIMARY, false)),
    ...(size && { '--badge-height': `var(--badge-height-${size})`, '--badge-padding-x': `var(--badge-padding-x-${size})`, '--badge-fz': `var(--badge-fz-${size})` }),
    ...style,
  } as CSSProperties;
  const attributes = {
    style: own,
    className: className ? `${className} ${BADGE_CLASS}` : BADGE_CLASS,
    'data-variant': variant,
    'data-size': size,
    'data-with-left-section': leftSection ? true : undefined,
    ...rest,
  };
  const inner = (
    <>
      {leftSection && (
        <span className={`${Badge.classes.section} mantine-Badge-section`} data-position="left">
          {leftSection}
        </span>
      )}
      <span className={`${Badge.classes.label} mantine-Badge-label`}>{children}</span>
    </>
  );
  return onClick ? (
    <button {...attributes} onClick={onClick}>
      {inner}
    </button>
  ) : (
    <div {...attributes}>{inner}</div>
  );
}

export interface PlainButtonProps extends DataAttributes {
  size: KitSize;
  variant: KitVariant;
  color?: string;
  leftSection?: ReactNode;
  disabled?: boolean;
  title?: string;
  onClick?: MouseEventHandler<HTMLButtonElement>;
  children: ReactNode;
}

export function PlainButton({ size, variant, color = PRIMARY, leftSection, disabled, title, onClick, children, ...data }: PlainButtonProps) {
  const own = {
    '--button-height': `var(--button-height-${size})`,
    '--button-padding-x': `var(--button-padding-x-${size})`,
    '--button-fz': `var(--mantine-font-size-${size})`,
    ...variantVars('button', variant, color, true),
  } as CSSProperties;
  return (
    <button
      style={own}
      className={`mantine-focus-auto ${disabled ? '' : 'mantine-active '}${BUTTON_CLASS}`}
      data-variant={variant}
      data-size={size}
      data-with-left-section={leftSection ? true : undefined}
      data-disabled={disabled || undefined}
      type="button"
      disabled={disabled}
      title={title}
      onClick={onClick}
      {...data}
    >
      <span className={`${Button.classes.inner} mantine-Button-inner`}>
        {leftSection && (
          <span className={`${Button.classes.section} mantine-Button-section`} data-position="left">
            {leftSection}
          </span>
        )}
        <span className={`${Button.classes.label} mantine-Button-label`}>{children}</span>
      </span>
    </button>
  );
}

/** The kit's subtle ActionIcon of its default size: `attributes` (a label, pointer and focus handlers) go to its button. */
export function PlainActionIcon({ children, ...attributes }: { children: ReactNode } & Omit<HTMLAttributes<HTMLButtonElement>, 'style' | 'className'>) {
  return (
    <button style={variantVars('ai', 'subtle', PRIMARY, true)} className={ACTION_ICON_CLASS} data-variant="subtle" type="button" {...attributes}>
      <span className={`${ActionIcon.classes.icon} mantine-ActionIcon-icon`}>{children}</span>
    </button>
  );
}

/** An option as the kit takes it: a value that is its own label, or a value and label (any further fields become the option's attributes, as the kit's do). */
export type SelectOption = string | { value: string; label: string };

const CHEVRON_PATH =
  'M4.93179 5.43179C4.75605 5.60753 4.75605 5.89245 4.93179 6.06819C5.10753 6.24392 5.39245 6.24392 5.56819 6.06819L7.49999 4.13638L9.43179 6.06819C9.60753 6.24392 9.89245 6.24392 10.0682 6.06819C10.2439 5.89245 10.2439 5.60753 10.0682 5.43179L7.81819 3.18179C7.73379 3.0974 7.61933 3.04999 7.49999 3.04999C7.38064 3.04999 7.26618 3.0974 7.18179 3.18179L4.93179 5.43179ZM10.0682 9.56819C10.2439 9.39245 10.2439 9.10753 10.0682 8.93179C9.89245 8.75606 9.60753 8.75606 9.43179 8.93179L7.49999 10.8636L5.56819 8.93179C5.39245 8.75606 5.10753 8.75606 4.93179 8.93179C4.75605 9.10753 4.75605 9.39245 4.93179 9.56819L7.18179 11.8182C7.35753 11.9939 7.64245 11.9939 7.81819 11.8182L10.0682 9.56819Z';
const LABEL_STYLE = { '--input-label-size': 'var(--mantine-font-size-xs)' } as CSSProperties;
const WRAPPER_STYLE = { '--input-height': 'var(--input-height-xs)', '--input-fz': 'var(--mantine-font-size-xs)', '--input-right-section-pointer-events': 'none' } as CSSProperties;
const CHEVRON_STYLE = { '--combobox-chevron-size': 'var(--combobox-chevron-size-xs)' } as CSSProperties;

/** A labelled native select of the kit's extra-small size: the browser's own select, so it behaves as the kit's does. */
export function PlainNativeSelect({ label, value, data, onChange }: { label: string; value: string; data: readonly SelectOption[]; onChange(event: ChangeEvent<HTMLSelectElement>): void }) {
  const id = useId();
  return (
    <div className={`${Input.classes.root} mantine-InputWrapper-root mantine-NativeSelect-root`} data-size="xs">
      <label className={`${Input.classes.label} mantine-InputWrapper-label mantine-NativeSelect-label`} data-size="xs" htmlFor={id} id={`${id}-label`} style={LABEL_STYLE}>
        {label}
      </label>
      <div className={`${Input.classes.wrapper} mantine-Input-wrapper mantine-NativeSelect-wrapper`} data-variant="default" data-size="xs" data-pointer="true" data-with-right-section="true" style={WRAPPER_STYLE}>
        <select className={`${Input.classes.input} mantine-Input-input mantine-NativeSelect-input`} data-variant="default" aria-invalid="false" id={id} value={value} onChange={onChange}>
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
        <div data-position="right" className={`${Input.classes.section} mantine-Input-section mantine-NativeSelect-section`}>
          <svg className={`${Combobox.classes.chevron} mantine-ComboboxChevron-chevron`} data-size="xs" data-combobox-chevron="true" viewBox="0 0 15 15" fill="none" xmlns="http://www.w3.org/2000/svg" style={CHEVRON_STYLE}>
            <path d={CHEVRON_PATH} fill="currentColor" fillRule="evenodd" clipRule="evenodd" />
          </svg>
        </div>
      </div>
    </div>
  );
}
