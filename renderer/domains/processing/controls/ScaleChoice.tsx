/** The upscaling factor buttons: only the factors the model list reaches, with what the chosen one does with the chosen model. */

import { Text } from '@mantine/core';
import type { ModelOption } from '../../models/modelCatalog';
import { offeredScales, scaleNote } from '../taskForm/scaleChoice';
import { ChoiceButtons } from './ChoiceButtons';

export function ScaleChoice({ models, model, scale, onChange }: { models: readonly ModelOption[]; model: string; scale: string; onChange: (scale: string) => void }) {
  const note = scaleNote(model, scale, models);
  const options = offeredScales(models);
  return (
    <ChoiceButtons
      label="Scale"
      options={options.includes(scale) ? options : [...options, scale].sort()}
      value={scale}
      text={(option) => option}
      onChange={onChange}
      footer={
        note && (
          <Text size="xs" c="dimmed" data-testid="scale-note">
            {note}
          </Text>
        )
      }
    />
  );
}
