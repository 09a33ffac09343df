/** The advanced options dialog's profile actions: choose, create, edit, save and delete a profile. */

import type { Dispatch, SetStateAction } from 'react';
import { resolveEngineDisplayName } from '../../../models/displayNames';
import { isAiOperation } from '../../../models/modelCatalog';
import { ProfileManager, type Profile } from '../sources/profileManager';
import { applyProfile, defaultProfileName, profileOptionsFromState, type AdvancedOptionsState } from './advancedOptionsState';
import { cachedDefaultProfile } from './defaultProfileCache';
import type { ProfileEditor } from './ProfileDialogs';

export interface ProfileActionContext {
  state: AdvancedOptionsState;
  setState: Dispatch<SetStateAction<AdvancedOptionsState | null>>;
  patch: (changes: Partial<AdvancedOptionsState>) => void;
  editor: ProfileEditor | null;
  setEditor: Dispatch<SetStateAction<ProfileEditor | null>>;
  setConfirmDelete: (open: boolean) => void;
  onProfileDeleted?: (() => void) | undefined;
}

/** Engine, model, operation and factor of the dialog's configuration, in one line. */
export function configurationSnapshot(state: AdvancedOptionsState): string {
  return [
    resolveEngineDisplayName(state.engine, state.backend),
    state.model || 'auto model',
    state.operationType,
    ...(state.operationType === 'interpolation' ? [`${state.interpolationMultiplier}x`] : state.operationType === 'upscaling' ? [state.scale] : []),
  ].join(' • ');
}

export function profileActions({ state, setState, patch, editor, setEditor, setConfirmDelete, onProfileDeleted }: ProfileActionContext) {
  const selectProfile = (id: string) => {
    const profile = ProfileManager.getProfile(id);
    setState((current) => (current ? (profile ? applyProfile({ ...current, selectedProfileId: id }, profile) : { ...current, selectedProfileId: id }) : current));
  };


  const startCreate = () =>
    setEditor({ mode: 'create', name: defaultProfileName(state.operationType), includeEncoding: true, includeAdvanced: true });

  const startEdit = () => {
    const profile = ProfileManager.getProfile(state.selectedProfileId);
    if (!profile) return;
    setEditor({
      mode: 'edit',
      name: profile.name,
      includeEncoding: profile.includeEncodingPresets !== false,
      includeAdvanced: profile.includeAdvancedOptions !== false,
    });
  };

  const deleteProfile = () => {
    ProfileManager.deleteProfile(state.selectedProfileId);
    const fallback = cachedDefaultProfile(state.operationType);
    setState((current) =>
      current ? (fallback ? applyProfile({ ...current, selectedProfileId: fallback.id }, fallback) : { ...current, selectedProfileId: '' }) : current,
    );
    setConfirmDelete(false);
    onProfileDeleted?.();
  };

  const saveProfile = () => {
    if (!editor || !isAiOperation(state.operationType)) return;
    const name = editor.name.trim();
    if (name === '') return;
    const options = profileOptionsFromState(state, editor.includeEncoding, editor.includeAdvanced);
    if (editor.mode === 'create') {
      const created = ProfileManager.createProfileFromOptions(name, state.operationType, options);
      patch({ selectedProfileId: created.id });
    } else {
      const existing = ProfileManager.getCustomProfiles().find((profile) => profile.id === state.selectedProfileId);
      if (existing) ProfileManager.saveProfile({ ...existing, ...options, name } as Profile);
    }
    setEditor(null);
  };

  return { selectProfile, startCreate, startEdit, deleteProfile, saveProfile };
}
