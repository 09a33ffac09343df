// @vitest-environment jsdom
import { MantineProvider } from '@mantine/core';
import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { PluginParameterFields } from './PluginParameterFields';
import type { PluginParameter } from './pluginManager';

function draw(parameters: PluginParameter[], values: Record<string, unknown> = {}) {
  const onChange = vi.fn();
  const view = render(
    <MantineProvider>
      <PluginParameterFields parameters={parameters} values={values} onChange={onChange} />
    </MantineProvider>,
  );
  return { onChange, view };
}

describe('plug-in parameter fields', () => {
  it('say so when the manifest declares none', () => {
    draw([]);
    expect(screen.getByText('No parameters in manifest')).toBeInTheDocument();
  });

  it('draw a slider only with both bounds, a number input otherwise, and nothing for unknown types', () => {
    const { view } = draw([
      { id: 'mix', type: 'float', label: 'Mix', min: 0, max: 1, default: 0.5 },
      { id: 'radius', type: 'int', label: 'Radius', min: 1, max: null },
      { id: 'odd', type: 'colour', label: 'Odd' },
      { id: 'name', type: 'string', label: 'Name' },
    ]);
    expect(view.container.querySelectorAll('.mantine-Slider-root')).toHaveLength(1);
    expect(view.container.querySelector('#plugin-param-radius')).not.toBeNull();
    expect(screen.queryByText('Odd')).toBeNull();
    expect(view.container.querySelector('#plugin-param-name')).not.toBeNull();
  });

  it('writes the whole record with only the edited member replaced', () => {
    const { onChange, view } = draw(
      [
        { id: 'mode', type: 'enum', label: 'Mode', options: ['fast', 'slow'] },
        { id: 'count', type: 'int', label: 'Count' },
        { id: 'on', type: 'bool', label: 'On', default: true },
      ],
      { keep: 1 },
    );
    const select = view.container.querySelector('#plugin-param-mode') as HTMLSelectElement;
    expect(select.value).toBe('fast');
    expect(onChange).not.toHaveBeenCalled();
    fireEvent.change(select, { target: { value: 'slow' } });
    expect(onChange).toHaveBeenLastCalledWith({ keep: 1, mode: 'slow' });
    fireEvent.click(screen.getByRole('switch'));
    expect(onChange).toHaveBeenLastCalledWith({ keep: 1, on: false });
    fireEvent.change(view.container.querySelector('#plugin-param-count')!, { target: { value: '7' } });
    expect(onChange).toHaveBeenLastCalledWith({ keep: 1, count: 7 });
  });
});
