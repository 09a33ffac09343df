/** Sizes of the editor screen's panels and of the splitter between preview and timeline, in pixels. */
export const LAYOUT = {
  collapsedPanel: 44,
  libraryPanel: 240,
  inspectorPanel: 280,
  minTimeline: 120,
  minPreview: 180,
  splitter: 1,
} as const;
