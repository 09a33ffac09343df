// @vitest-environment jsdom
import { fireEvent, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { DEFAULT_EFFECT_VALUES } from '../../effects/effectValues';
import { renderWithKit } from '../renderWithKit';
import { ModelTabContent, type ModelTabContentProps } from './ModelTabContent';
import { EMPTY_MODEL_SOURCES } from './modelTabRules';

function renderTab(patch: Partial<ModelTabContentProps>) {
  const callbacks = {
    onEffectChange: vi.fn(),
    onPluginParamsChange: vi.fn(),
    onPluginChoose: vi.fn(),
    onOperationTypeChange: vi.fn(),
    onProfileSelect: vi.fn(),
    onAddProfile: vi.fn(),
    onEditProfile: vi.fn(),
    onDeleteProfile: vi.fn(),
    onEngineChange: vi.fn(),
    onBackendChange: vi.fn(),
    onModelChange: vi.fn(),
    onMultiplierChange: vi.fn(),
    onScaleChange: vi.fn(),
  };
  renderWithKit(
    <ModelTabContent
      operationType="interpolation"
      selectedProfileId=""
      engine="rife"
      backend="cpu"
      model=""
      interpolationMultiplier={2}
      scale="2x"
      isCloud
      modelSources={EMPTY_MODEL_SOURCES}
      effectValues={DEFAULT_EFFECT_VALUES}
      plugins={[]}
      selectedPluginId={null}
      pluginParams={{}}
      relaxUpstream={false}
      {...callbacks}
      {...patch}
    />,
  );
  return callbacks;
}

describe('ModelTabContent', () => {
  it('offers a current model file first and keeps it', () => {
    const callbacks = renderTab({ model: 'C:\\models\\mine.pth' });
    const select = screen.getByLabelText('Model');
    expect(select).toHaveValue('C:\\models\\mine.pth');
    expect(screen.getByRole('option', { name: 'mine.pth (Current)' })).toBeInTheDocument();
    expect(callbacks.onModelChange).not.toHaveBeenCalled();
  });

  it('hides the model row without models and clears a catalog model, but not a file path', () => {
    const cleared = renderTab({ operationType: 'upscaling', engine: 'unlisted', model: 'realesr-general' });
    expect(screen.queryByLabelText('Model')).toBeNull();
    expect(cleared.onModelChange).toHaveBeenCalledWith('');
  });

  it('keeps an external file when the engine has no models', () => {
    const kept = renderTab({ operationType: 'upscaling', engine: 'unlisted', model: '/m/x.onnx' });
    expect(kept.onModelChange).not.toHaveBeenCalled();
  });

  it('switching the algorithm sets engine, backend and first model', () => {
    const callbacks = renderTab({ backend: 'ncnn' });
    fireEvent.change(screen.getByLabelText('Algorithm'), { target: { value: 'cain' } });
    expect(callbacks.onEngineChange).toHaveBeenCalledWith('cain');
    expect(callbacks.onModelChange).toHaveBeenLastCalledWith('rvp-v1');
  });

  it('shows the effect controls of a built-in effect and no profile row', () => {
    renderTab({ operationType: 'temporal_fix', engine: 'temporal_fix' });
    expect(screen.getByText('Effect Options')).toBeInTheDocument();
    expect(screen.getByText('Reduces temporal flickering by averaging nearby frames.')).toBeInTheDocument();
    expect(screen.queryByLabelText('Profile')).toBeNull();
  });
});
