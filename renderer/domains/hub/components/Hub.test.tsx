// @vitest-environment jsdom
import { MantineProvider } from '@mantine/core';
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { pipelinePresetManager } from '../pipelinePresetManager';
import { pluginManager } from '../../plugins/pluginManager';
import { Hub } from './Hub';
import { askAsPageOpens } from '../hooks/useHubListings';
import type { HubPageServices } from '../hubPageServices';
import type { HubListing } from '../hubPageTypes';

vi.mock('../../plugins/InstalledPluginsPanel', () => ({ InstalledPluginsPanel: () => null }));

const listing = (id: string, kind: HubListing['kind'], extra: Partial<HubListing> = {}): HubListing => ({
  id, slug: id, kind, title: id, summary: '', tags: [], status: 'published', latestVersion: '1.0.0', installCount: 0, ratingAverage: 0, metadata: {}, ...extra,
});

function services(listings: HubListing[], { recordInstall = vi.fn(async () => undefined) } = {}) {
  const catalog = {
    syncDynamicModelCatalog: vi.fn(async () => undefined),
    listListings: vi.fn(async () => listings),
    getListingById: vi.fn(async (id: string) => {
      const found = listings.find((entry) => entry.id === id);
      return found ? { listing: found, versions: [{ id: 'v', listingId: id, version: '1.0.0', manifest: { manifest: { id }, files: { 'main.py': '' } } }] } : null;
    }),
    getGithubListingData: vi.fn(async () => null),
    getHuggingFaceListingData: vi.fn(async () => null),
    recordInstall,
    submitEffectListing: vi.fn(),
    submitEngineListing: vi.fn(),
    submitPipelineListing: vi.fn(),
  };
  const value = {
    catalog,
    plugins: { installFromHub: vi.fn(), installFromHubInline: vi.fn(async () => undefined) },
    presets: { importFromJson: vi.fn() },
    checkHubDependencies: vi.fn(),
    installHubPipelinePreset: vi.fn(),
    readPluginFiles: vi.fn(),
  } as unknown as HubPageServices;
  return { value, catalog };
}

const draw = (value: HubPageServices) =>
  render(
    <MantineProvider>
      <Hub services={value} />
    </MantineProvider>,
  );

const preset = (id: string, name: string) => JSON.stringify({ id, name, steps: [] });

beforeEach(() => {
  localStorage.clear();
  pluginManager.state.reset();
});

describe('hub page', () => {
  it('searches on the page, asks the catalog again for a new kind with the current query, and selects the first listing', async () => {
    const { value, catalog } = services([listing('upscaler', 'effect', { tags: ['UpScaler'] }), listing('denoise', 'engine', { summary: 'Clean' })]);
    draw(value);
    await screen.findByTestId('hub-card-upscaler');
    expect(catalog.listListings).toHaveBeenCalledWith({ status: 'published', kind: 'all', query: '', limit: 200 });
    await waitFor(() => expect(screen.getByTestId('hub-card-upscaler')).toHaveAttribute('data-selected', 'true'));

    fireEvent.change(screen.getByPlaceholderText('Search effects, engines, models, and pipelines...'), { target: { value: ' upscale ' } });
    expect(screen.queryByTestId('hub-card-denoise')).toBeNull();
    expect(catalog.listListings).toHaveBeenCalledTimes(1);

    fireEvent.click(screen.getByText('Engines'));
    await waitFor(() => expect(catalog.listListings).toHaveBeenLastCalledWith({ status: 'published', kind: 'engine', query: ' upscale ', limit: 200 }));
  });

  it('shows the answers to the requests sent as the page was opened, without asking again; requests of another catalog are left', async () => {
    const opened = services([listing('fx', 'effect')]);
    askAsPageOpens(opened.catalog as unknown as HubPageServices['catalog']);
    expect(opened.catalog.listListings).toHaveBeenCalledTimes(1);
    draw(opened.value);
    await screen.findByTestId('hub-card-fx');
    expect(opened.catalog.listListings).toHaveBeenCalledTimes(1);
    expect(opened.catalog.syncDynamicModelCatalog).toHaveBeenCalledTimes(1);
    cleanup();

    const other = services([listing('grain', 'effect')]);
    askAsPageOpens(opened.catalog as unknown as HubPageServices['catalog']);
    draw(other.value);
    await screen.findByTestId('hub-card-grain');
    expect(other.catalog.listListings).toHaveBeenCalledTimes(1);
  });

  it('shows the listings while the model catalog is still on its way, and a failed catalog sync as the error', async () => {
    const { value, catalog } = services([listing('fx', 'effect')]);
    let syncFails: (failure: Error) => void = () => undefined;
    catalog.syncDynamicModelCatalog.mockImplementation(() => new Promise<undefined>((_resolve, reject) => (syncFails = reject)));
    draw(value);
    await screen.findByTestId('hub-card-fx');
    expect(screen.queryByTestId('hub-loading')).toBeNull();
    act(() => syncFails(new Error('catalog offline')));
    expect(await screen.findByTestId('hub-error')).toHaveTextContent('catalog offline');
    expect(screen.getByTestId('hub-card-fx')).toBeInTheDocument();
  });

  it('keeps an install whose record in the catalog fails, shows the failure and does not reload', async () => {
    const recordInstall = vi.fn(async () => {
      throw new Error('Not authenticated');
    });
    const { value, catalog } = services([listing('fx', 'effect')], { recordInstall });
    draw(value);
    const card = await screen.findByTestId('hub-card-fx');
    fireEvent.click(within(card).getByRole('button', { name: 'Install' }));
    const consent = await screen.findByTestId('hub-install-consent-body');
    fireEvent.click(within(consent).getByRole('checkbox'));
    fireEvent.click(within(consent).getByRole('button', { name: 'Install' }));
    expect(await screen.findByTestId('hub-error')).toHaveTextContent('Not authenticated');
    expect(value.plugins.installFromHubInline).toHaveBeenCalledWith('fx', '1.0.0', { id: 'fx' }, { 'main.py': '' });
    expect(recordInstall).toHaveBeenCalledWith('fx', '1.0.0');
    expect(catalog.listListings).toHaveBeenCalledTimes(1);
    expect(within(card).getByRole('button', { name: 'Install' })).toBeEnabled();
  });

  it("lists this machine's presets and plug-ins from their stores and follows them while open", async () => {
    pipelinePresetManager.importFromJson(preset('night', 'Night'));
    draw(services([]).value);
    expect(await screen.findByTestId('preset-card-night')).toHaveTextContent('Night');

    // A preset saved elsewhere (an install, the node editor) shows without a reload.
    act(() => void pipelinePresetManager.importFromJson(preset('dawn', 'Dawn')));
    expect(screen.getByTestId('preset-card-dawn')).toHaveTextContent('Dawn');

    fireEvent.click(screen.getByRole('button', { name: 'Publish' }));
    const item = screen.getByTestId('hub-publish-item');
    expect(item).toHaveAttribute('placeholder', 'No compatible items found');
    act(() => pluginManager.state.update({ plugins: [{ manifest: { id: 'glow', kind: 'effect' } }] }));
    expect(item).toHaveAttribute('placeholder', 'Choose…');
  });
});
