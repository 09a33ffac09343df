/**
 * The advanced options dialog's state while it is open: set up from the item
 * or step, its profile and the settings whenever the dialog opens, with the
 * model and FP16 kept in step for ONNX models.
 */

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { getSettings, updateSettings } from '../../../settings/settingsStore';
import { pluginManager } from '../sources/plugins';
import { ProfileManager, type Profile } from '../sources/profileManager';
import { followOnnxPrecision, openAdvancedDialog, resolveModelPrecision, type AdvancedInitialValues, type AdvancedOptionsState } from './advancedOptionsState';
import { cachedDefaultProfile } from './defaultProfileCache';
import { modelListFor, type ModelSourcesSnapshot } from './modelTabRules';

export interface OpeningProps {
  opened: boolean;
  /** A change reopens the dialog's state. */
  itemId?: string | undefined;
  operationType: string;
  currentProfileId?: string | undefined;
  initialValues?: AdvancedInitialValues | undefined;
  isCloud?: boolean | undefined;
  showEncodingTab: boolean;
}

/** `onOpened` runs after each opening, for the dialog's own view state (tab, sub-dialogs). */
export function useAdvancedOptionsState(props: OpeningProps, modelSources: ModelSourcesSnapshot, onOpened: () => void) {
  const { opened, operationType, currentProfileId, initialValues, isCloud, itemId, showEncodingTab } = props;
  const [state, setState] = useState<AdvancedOptionsState | null>(null);
  const [profileToResolve, setProfileToResolve] = useState<{ profile: Profile; token: number } | null>(null);
  const openToken = useRef(0);
  const onOpenedRef = useRef(onOpened);
  onOpenedRef.current = onOpened;

  // Opening steps: on opening, and when the type, profile, tab set or item changes while open.
  useEffect(() => {
    if (!opened) return;
    const { state: opening, profile } = openAdvancedDialog({
      operationType,
      ...(currentProfileId !== undefined ? { currentProfileId } : {}),
      ...(initialValues !== undefined ? { initialValues } : {}),
      ...(isCloud !== undefined ? { isCloud } : {}),
      settings: getSettings(),
      getProfile: (id) => ProfileManager.getProfile(id),
      defaultProfileFor: cachedDefaultProfile,
      getPlugin: (id) => pluginManager.getPlugin(id),
    });
    setState(opening);
    onOpenedRef.current();
    openToken.current += 1;
    const resolvesPrecision = profile && (profile.type === 'upscaling' || profile.type === 'restoration') && profile.model;
    setProfileToResolve(resolvesPrecision ? { profile, token: openToken.current } : null);
    // The initial values are read when the dialog opens, not followed afterwards.
  }, [opened, operationType, currentProfileId, showEncodingTab, itemId]);

  const patch = useCallback((changes: Partial<AdvancedOptionsState>) => setState((current) => (current ? { ...current, ...changes } : current)), []);
  const candidates = useMemo(
    () => (state ? modelListFor(state.operationType, state.engine, state.backend, modelSources).map((option) => option.value) : []),
    [state?.operationType, state?.engine, state?.backend, modelSources],
  );

  // Model and FP16 stay in step for ONNX models of upscaling and restoration.
  useEffect(() => {
    if (!state) return;
    const follow = followOnnxPrecision(state, state.fp16, candidates);
    if (!follow) return;
    patch(follow);
    updateSettings({ fp16: follow.fp16 });
  }, [state?.operationType, state?.model, state?.fp16, candidates]);

  // A loaded profile's model follows the profile's own precision once the state has settled.
  useEffect(() => {
    if (!state || !profileToResolve || profileToResolve.token !== openToken.current) return;
    const follow = resolveModelPrecision(state, profileToResolve.profile.fp16 ?? false, candidates);
    setProfileToResolve(null);
    if (!follow) return;
    patch(follow);
    updateSettings({ fp16: follow.fp16 });
  }, [profileToResolve, candidates]);

  return { state, setState, patch, candidates };
}
