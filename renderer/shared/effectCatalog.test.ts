import { describe, expect, it } from 'vitest';
import { effectOptionList } from '../domains/processing/effects/effectControlSchema';
import { EFFECT_SCHEMA_TYPES } from '../domains/processing/effects/effectParamSchema';
import { EFFECT_CATALOG, effectFieldsWithDefault, studioStepFields, type EffectDefaultColumn } from './effectCatalog';

// The product's documented defaults, one table per column: effect type -> queue key -> default.
const HDR_TUNED = {
  hdrMethod: 'technical', targetPeakNits: 1000, exposure: 0.12, contrast: 1.18, saturation: 1.2, highlightCompression: 0.18,
  shadowLift: 0.04, midtoneGamma: 0.95, warmth: 0, preserveSkin: true, aiModel: 'fmnet', aiStrength: 0.2, aiDetailBoost: 0.1,
};

const DOCUMENTED: Record<EffectDefaultColumn, Record<string, Record<string, unknown>>> = {
  schema: {
    sharpening: { sharpness: 0.5 },
    line_darken: { lineDarkenStrength: 48, lineDarkenCap: 191, lineDarkenThinning: 0 },
    temporal_fix: { temporalStrength: 400, temporalRadius: 6 },
    qtgmc: { qtgmcPreset: 'medium', qtgmcTff: true, qtgmcOutputFps: 'same' },
    hdr_convert: HDR_TUNED,
    color_fix: { waveletLevels: 5, colorStrength: 0.5, referencePath: '' },
    chroma_key: { keyer: 'classic', keyColor: '#00FF00', tolerance: 0.45, softness: 0.25, spillSuppression: false },
    scene_detect: { sceneThreshold: 0.5 },
    warp_sharpen: { warpThresh: 128, warpBlurType: 1, warpBlur: 2, warpDepth: 16, warpChroma: 0 },
    descale: { descaleHeight: 720, descaleKernel: 'bicubic', descaleB: 0.3333, descaleC: 0.3333, descaleTaps: 3 },
  },
  studio: {
    sharpening: { sharpness: 0.5 },
    line_darken: { lineDarkenStrength: 48, lineDarkenCap: 191, lineDarkenThinning: 0 },
    temporal_fix: { temporalStrength: 400, temporalRadius: 6 },
    qtgmc: { qtgmcPreset: 'medium', qtgmcTff: true, qtgmcOutputFps: 'same' },
    hdr_convert: { ...HDR_TUNED, targetPeakNits: '1000' },
    warp_sharpen: { warpThresh: 128, warpBlur: 2, warpDepth: 16 },
    descale: { descaleHeight: 720, descaleKernel: 'bicubic' },
    color_fix: { waveletLevels: 5, colorStrength: 0.5 },
    chroma_key: { keyColor: '#00FF00', tolerance: 0.45, softness: 0.25, spillSuppression: false },
    scene_detect: { sceneModel: '', sceneThreshold: 0.5 },
  },
  compiler: {
    sharpening: { sharpness: 0.5 },
    line_darken: { lineDarkenStrength: 48, lineDarkenCap: 191, lineDarkenThinning: 0 },
    temporal_fix: { temporalStrength: 400, temporalRadius: 6 },
    qtgmc: { qtgmcPreset: 'medium', qtgmcTff: true, qtgmcOutputFps: 'same' },
    warp_sharpen: { warpThresh: 128, warpBlur: 2, warpDepth: 16 },
    descale: { descaleHeight: 720, descaleKernel: 'bicubic' },
    hdr_convert: {
      hdrMethod: 'technical', targetPeakNits: 1000, exposure: 0, contrast: 1.1, saturation: 1.1, highlightCompression: 0.35,
      shadowLift: 0.08, midtoneGamma: 1.0, warmth: 0.0, preserveSkin: true, aiModel: 'fmnet', aiStrength: 0.35, aiDetailBoost: 0.2,
    },
  },
  // The node editor keys its settings by request key; the table names them by queue key.
  node: {
    scene_detect: { sceneModel: '', sceneThreshold: 0.5 },
    sharpening: { sharpness: 0.5 },
    line_darken: { lineDarkenStrength: 48, lineDarkenCap: 191, lineDarkenThinning: 0 },
    temporal_fix: { temporalStrength: 400, temporalRadius: 6 },
    color_fix: { waveletLevels: 5, colorStrength: 0.5 },
    chroma_key: { keyColor: '#00FF00', tolerance: 0.45, softness: 0.25, spillSuppression: false },
    hdr_convert: HDR_TUNED,
  },
};

function column(name: EffectDefaultColumn): Record<string, Record<string, unknown>> {
  const table: Record<string, Record<string, unknown>> = {};
  for (const { type } of EFFECT_CATALOG.effects) {
    const fields = effectFieldsWithDefault(type, name);
    if (fields.length > 0) table[type] = Object.fromEntries(fields.map((field) => [field.queueKey, field.defaults[name]]));
  }
  return table;
}

describe('effect catalog', () => {
  it.each(Object.keys(DOCUMENTED) as EffectDefaultColumn[])('holds the documented %s defaults, field for field and in order', (name) => {
    const table = column(name);
    expect(table).toEqual(DOCUMENTED[name]);
    for (const [type, fields] of Object.entries(DOCUMENTED[name])) expect(Object.keys(table[type]!)).toEqual(Object.keys(fields));
  });

  it('lists the schema types and names the keys a studio step payload uses', () => {
    expect(EFFECT_CATALOG.effects.map((entry) => entry.type)).toEqual([...EFFECT_SCHEMA_TYPES]);
    const payloadKeys = Object.fromEntries(studioStepFields().map((field) => [field.queueKey, field.stepKey]));
    expect(payloadKeys).toMatchObject({
      lineDarkenStrength: 'strength', lineDarkenCap: 'cap', temporalStrength: 'strength', temporalRadius: 'radius', qtgmcOutputFps: 'outputFps',
      warpBlurType: 'blur_type', warpChroma: 'chroma', descaleHeight: 'height', descaleB: 'b', descaleTaps: 'taps', hdrMethod: 'hdrMethod',
    });
    // A step record holds each field once, under a key of its own within its effect.
    expect(Object.keys(payloadKeys)).toHaveLength(studioStepFields().length);
    for (const type of EFFECT_CATALOG.studioStepOrder) {
      const stepKeys = studioStepFields([type]).map((field) => field.stepKey);
      expect(new Set(stepKeys).size, type).toBe(stepKeys.length);
    }
  });

  it('holds well-formed entries: one type each, keys unique within an effect, defaults of the field\'s kind within its range', () => {
    const types = EFFECT_CATALOG.effects.map((entry) => entry.type);
    expect(new Set(types).size).toBe(types.length);
    for (const type of EFFECT_CATALOG.studioStepOrder) expect(types, type).toContain(type);
    for (const entry of EFFECT_CATALOG.effects) {
      for (const key of ['queueKey', 'requestKey'] as const) {
        const keys = entry.fields.map((field) => field[key]);
        expect(new Set(keys).size, `${entry.type} ${key}`).toBe(keys.length);
      }
      for (const field of entry.fields) {
        const name = `${entry.type}.${field.queueKey}`;
        if (field.range) expect(field.range.min <= field.range.max && field.range.step > 0, name).toBe(true);
        for (const [column, value] of Object.entries(field.defaults)) {
          if (field.type === 'boolean') expect(typeof value, `${name} ${column}`).toBe('boolean');
          else if (field.type === 'text') expect(typeof value, `${name} ${column}`).toBe('string');
          else {
            const number = Number(value);
            expect(Number.isFinite(number), `${name} ${column}`).toBe(true);
            if (field.type === 'integer') expect(Number.isInteger(number), `${name} ${column}`).toBe(true);
            if (field.range) expect(number >= field.range.min && number <= field.range.max, `${name} ${column}: ${value}`).toBe(true);
          }
        }
      }
    }
  });

  it('gives every control what it draws: option lists that exist and a range for each number', () => {
    for (const entry of EFFECT_CATALOG.effects) {
      for (const field of entry.fields) {
        if (field.options) expect(effectOptionList(field.options).length, field.queueKey).toBeGreaterThan(0);
        const shown = field.defaults.studio !== undefined || ['number', 'percent', 'slider'].includes(field.node?.kind ?? '');
        if (shown && !field.options && field.type !== 'boolean' && field.type !== 'text') expect(field.range ?? field.node?.range, field.queueKey).toBeDefined();
      }
    }
  });
});
