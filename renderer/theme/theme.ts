import { createTheme, type MantineColorsTuple } from '@mantine/core';

// Violet-leaning brand scale used for primary actions and accents.
const brand: MantineColorsTuple = [
  '#f3efff',
  '#e2dbfb',
  '#c2b3f1',
  '#a088e8',
  '#8364e0',
  '#714ddc',
  '#6841db',
  '#5833c3',
  '#4d2caf',
  '#41249b',
];

export const tavroTheme = createTheme({
  primaryColor: 'brand',
  colors: { brand },
  defaultRadius: 'md',
  fontFamily: "'Inter', system-ui, -apple-system, 'Segoe UI', sans-serif",
  headings: {
    fontFamily: "'Instrument Serif', Georgia, serif",
    fontWeight: '400',
  },
  cursorType: 'pointer',
});
