/**
 * Publishing a local plug-in or preset from the hub page: the form, whether a submission is under
 * way, the question that shows which files become public, and the listings read again after it.
 */

import { useState } from 'react';
import { failureText } from '../../../utils/failureText';
import type { HubPageServices } from '../hubPageServices';
import type { HubPreset } from '../hubPageTypes';
import { publishListing, type LocalPlugin, type PublishForm } from '../hubPublish';
import type { Pending } from './pendingAnswer';

const EMPTY_FORM: PublishForm = { kind: 'effect', pluginId: '', presetId: '', slug: '', title: '', longDescription: '', sourceRepoUrl: '' };

export interface ListingPublishTargets {
  services: HubPageServices;
  localPlugins: LocalPlugin[];
  localPresets: HubPreset[];
  refreshListings(): Promise<void>;
  setError(text: string | null): void;
  setNotice(text: string | null): void;
}

export function useListingPublish({ services, localPlugins, localPresets, refreshListings, setError, setNotice }: ListingPublishTargets) {
  const { catalog } = services;
  const [form, setForm] = useState<PublishForm>(EMPTY_FORM);
  const [publishing, setPublishing] = useState(false);
  const [filesConsent, setFilesConsent] = useState<Pending<{ name: string; paths: string[] }, boolean> | null>(null);

  const handlePublish = async () => {
    setError(null);
    setNotice(null);
    if (form.slug.trim() && form.title.trim()) setPublishing(true);
    try {
      const published = await publishListing(
        {
          plugins: localPlugins,
          presets: localPresets,
          readPluginFiles: services.readPluginFiles,
          submitEffectListing: (s) =>
            catalog.submitEffectListing(s.slug, s.title, s.summary, s.tags, s.manifest, s.files, s.version, undefined, undefined, s.extraMetadata),
          submitEngineListing: (s) =>
            catalog.submitEngineListing(s.slug, s.title, s.summary, s.tags, s.manifest, s.files, s.version, undefined, undefined, s.extraMetadata),
          submitPipelineListing: (...args) => catalog.submitPipelineListing(...args),
          confirmFiles: (name, paths) => new Promise<boolean>((resolve) => setFilesConsent({ request: { name, paths }, resolve })),
        },
        form,
      );
      if (published) {
        setForm((previous) => ({ ...previous, slug: '', title: '', longDescription: '', sourceRepoUrl: '' }));
        setNotice('Submitted to the hub.');
        await refreshListings();
      }
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setPublishing(false);
    }
  };

  const changeForm = (change: Partial<PublishForm>) => setForm((previous) => ({ ...previous, ...change }));
  const answerFilesConsent = (agreed: boolean) => {
    filesConsent?.resolve(agreed);
    setFilesConsent(null);
  };

  return { form, changeForm, publishing, handlePublish, filesConsentRequest: filesConsent?.request ?? null, answerFilesConsent };
}
