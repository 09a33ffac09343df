import { Button, Group, Modal, SegmentedControl, Stack, Tabs, Text, TextInput } from '@mantine/core';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { getHardwareInfo } from '../../../../frontendCommandBridge';
import { getSettings, updateSettings } from '../../../../stores/settingsStore';
import { resolveEngineDisplayName } from '../../../../utils/displayNames';
import type { EffectValues } from '../../effects/effectValues';
import { EncodingTabContent } from '../../encoding/EncodingTabContent';
import { bundledModelProbeCache } from '../sources/bundledModels';
import { isAiOperation, subscribeModelSources, type CustomModelInfo } from '../sources/modelCatalog';
import { pluginManager, type PluginInfo } from '../sources/plugins';
import { ProfileManager, type Profile } from '../sources/profileManager';
import { AdvancedTabContent, type DetectedGpu } from './AdvancedTabContent';
import {
  applyProfile,
  buildSavedOptions,
  changeOperationType,
  choosePlugin,
  defaultProfileName,
  followOnnxPrecision,
  resolveModelPrecision,
  openAdvancedDialog,
  profileOptionsFromState,
  type AdvancedInitialValues,
  type AdvancedOptionsRecord,
  type AdvancedOptionsState,
} from './advancedOptionsState';
import { ModelTabContent } from './ModelTabContent';
import { modelListFor, type ModelSourcesSnapshot } from './modelTabRules';
import { listCustomModels } from '../../../../bridge/processingCommands';

export interface AdvancedOptionsDialogProps {
  opened: boolean;
  onClose: () => void;
  /** A change reopens the dialog's state. */
  itemId?: string;
  operationType: string;
  onSave: (options: AdvancedOptionsRecord) => void;
  currentProfileId?: string;
  onProfileDeleted?: () => void;
  initialValues?: AdvancedInitialValues;
  isCloud?: boolean;
  showEncodingTab?: boolean;
}

const defaultProfiles = new Map<string, Profile | undefined>();

/** The hardware default profile of a type, found once per page load; effects and plug-ins use restoration's. */
export function cachedDefaultProfile(type: string): Profile | undefined {
  const key = isAiOperation(type) ? type : 'restoration';
  if (!defaultProfiles.has(key)) defaultProfiles.set(key, ProfileManager.getDefaultProfile(key));
  return defaultProfiles.get(key);
}

export function forgetDefaultProfiles(): void {
  defaultProfiles.clear();
}

const developmentBuild = Boolean(import.meta.env?.DEV);

interface ProfileEditor {
  mode: 'create' | 'edit';
  name: string;
  includeEncoding: boolean;
  includeAdvanced: boolean;
}

function useModelSources(): ModelSourcesSnapshot {
  const [customModels, setCustomModels] = useState<CustomModelInfo[]>([]);
  const [bundled, setBundled] = useState(bundledModelProbeCache.getSnapshot());
  const [revision, setRevision] = useState(0);
  useEffect(() => {
    let live = true;
    listCustomModels()
      .then((answer) => {
        if (live && Array.isArray(answer)) setCustomModels(answer as CustomModelInfo[]);
      })
      .catch((error: unknown) => console.warn('[AdvancedOptions] Custom models unavailable:', error));
    bundledModelProbeCache.warmUp();
    const stopBundled = bundledModelProbeCache.subscribe(setBundled);
    const stopSources = subscribeModelSources(() => setRevision((value) => value + 1));
    return () => {
      live = false;
      stopBundled();
      stopSources();
    };
  }, []);
  return useMemo(
    () => ({ customModels, bundledModelsByEngine: bundled.modelsByEngine, bundledScalesByEngine: bundled.modelScalesByEngine }),
    // The revision redraws the lists when the model library's sources change.
    [customModels, bundled, revision],
  );
}

function useDetectedGpus(): DetectedGpu[] {
  const [gpus, setGpus] = useState<DetectedGpu[]>([]);
  useEffect(() => {
    let live = true;
    void getHardwareInfo().then((info) => {
      const list = info && Array.isArray((info as { gpu?: unknown }).gpu) ? ((info as { gpu: Record<string, unknown>[] }).gpu) : [];
      if (!live) return;
      setGpus(
        list.map((entry, index) => ({
          index,
          name: typeof entry.name === 'string' ? entry.name : `GPU ${index}`,
          ...(typeof entry.vram_mb === 'number' ? { vramMb: entry.vram_mb } : {}),
        })),
      );
    });
    return () => {
      live = false;
    };
  }, []);
  return gpus;
}

function usePlugins(): readonly PluginInfo[] {
  const [plugins, setPlugins] = useState<readonly PluginInfo[]>(pluginManager.getPlugins());
  useEffect(() => {
    void pluginManager.init();
    setPlugins(pluginManager.getPlugins());
    return pluginManager.subscribe(setPlugins);
  }, []);
  return plugins;
}

/** Configures one queued job or pipeline step; returns one options record on save. */
export function AdvancedOptionsDialog(props: AdvancedOptionsDialogProps) {
  const { opened, onClose, operationType, currentProfileId, initialValues, isCloud, itemId } = props;
  const showEncodingTab = props.showEncodingTab ?? true;
  const [state, setState] = useState<AdvancedOptionsState | null>(null);
  const [tab, setTab] = useState<string | null>('model');
  const [editor, setEditor] = useState<ProfileEditor | null>(null);
  const [confirmDelete, setConfirmDelete] = useState(false);
  const [profileToResolve, setProfileToResolve] = useState<{ profile: Profile; token: number } | null>(null);
  const modelSources = useModelSources();
  const gpus = useDetectedGpus();
  const plugins = usePlugins();
  const openToken = useRef(0);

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
    setTab('model');
    setEditor(null);
    setConfirmDelete(false);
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

  const onEngineChange = useCallback((engine: string) => patch({ engine }), [patch]);
  const onBackendChange = useCallback((backend: string) => patch({ backend }), [patch]);
  const onModelChange = useCallback((model: string) => patch({ model }), [patch]);
  const onMultiplierChange = useCallback((interpolationMultiplier: number) => patch({ interpolationMultiplier }), [patch]);
  const onEffectChange = useCallback((changes: Partial<EffectValues>) => patch(changes), [patch]);
  const onFp16Follow = useCallback(
    (fp16: boolean) => {
      patch({ fp16 });
      updateSettings({ fp16 });
    },
    [patch],
  );

  if (!state) {
    return <Modal opened={opened} onClose={onClose} title="Advanced Options" size="lg" centered children={null} />;
  }

  const selectProfile = (id: string) => {
    const profile = ProfileManager.getProfile(id);
    setState((current) => (current ? (profile ? applyProfile({ ...current, selectedProfileId: id }, profile) : { ...current, selectedProfileId: id }) : current));
  };

  const changeType = (type: string) => setState((current) => (current ? changeOperationType(current, type, cachedDefaultProfile(type)) : current));

  const changeFp16 = (fp16: boolean) => {
    updateSettings({ fp16 });
    const follow = followOnnxPrecision({ ...state, fp16 }, fp16, candidates);
    if (!follow) {
      patch({ fp16 });
      return;
    }
    patch(follow);
    if (follow.fp16 !== fp16) updateSettings({ fp16: follow.fp16 });
  };

  const deleteProfile = () => {
    ProfileManager.deleteProfile(state.selectedProfileId);
    const fallback = cachedDefaultProfile(state.operationType);
    setState((current) =>
      current ? (fallback ? applyProfile({ ...current, selectedProfileId: fallback.id }, fallback) : { ...current, selectedProfileId: '' }) : current,
    );
    setConfirmDelete(false);
    props.onProfileDeleted?.();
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

  const saveOptions = () => {
    const profile = state.selectedProfileId ? ProfileManager.getProfile(state.selectedProfileId) : undefined;
    const plugin = state.selectedPluginId ? pluginManager.getPlugin(state.selectedPluginId) : undefined;
    props.onSave(buildSavedOptions(state, { showEncodingTab, ...(profile ? { profile } : {}), ...(plugin ? { plugin } : {}) }));
    updateSettings({ fp16: state.fp16 });
    onClose();
  };

  const snapshot = [
    resolveEngineDisplayName(state.engine, state.backend),
    state.model || 'auto model',
    state.operationType,
    ...(state.operationType === 'interpolation' ? [`${state.interpolationMultiplier}x`] : state.operationType === 'upscaling' ? [state.scale] : []),
  ].join(' • ');

  return (
    <>
      <Modal opened={opened} onClose={onClose} title="Advanced Options" size="lg" centered>
        <Stack gap="md">
          <Text size="sm" c="dimmed">
            {`Configure ${state.operationType} settings`}
          </Text>
          <Tabs value={tab} onChange={setTab}>
            <Tabs.List>
              <Tabs.Tab value="model">Model</Tabs.Tab>
              {showEncodingTab && <Tabs.Tab value="encoding">Encoding</Tabs.Tab>}
              <Tabs.Tab value="advanced">Advanced</Tabs.Tab>
            </Tabs.List>
            <Tabs.Panel value="model" pt="sm">
              <ModelTabContent
                operationType={state.operationType}
                selectedProfileId={state.selectedProfileId}
                engine={state.engine}
                backend={state.backend}
                model={state.model}
                fp16={state.fp16}
                onFp16Follow={onFp16Follow}
                interpolationMultiplier={state.interpolationMultiplier}
                scale={state.scale}
                isCloud={state.useModal}
                modelSources={modelSources}
                effectValues={state}
                onEffectChange={onEffectChange}
                plugins={plugins}
                selectedPluginId={state.selectedPluginId}
                pluginParams={state.pluginParams}
                onPluginParamsChange={(pluginParams) => patch({ pluginParams })}
                onPluginChoose={(plugin) => setState((current) => (current ? choosePlugin(current, plugin) : current))}
                relaxUpstream={developmentBuild}
                onOperationTypeChange={changeType}
                onProfileSelect={selectProfile}
                onAddProfile={() =>
                  setEditor({ mode: 'create', name: defaultProfileName(state.operationType), includeEncoding: true, includeAdvanced: true })
                }
                onEditProfile={() => {
                  const profile = ProfileManager.getProfile(state.selectedProfileId);
                  if (!profile) return;
                  setEditor({
                    mode: 'edit',
                    name: profile.name,
                    includeEncoding: profile.includeEncodingPresets !== false,
                    includeAdvanced: profile.includeAdvancedOptions !== false,
                  });
                }}
                onDeleteProfile={() => setConfirmDelete(true)}
                onEngineChange={onEngineChange}
                onBackendChange={onBackendChange}
                onModelChange={onModelChange}
                onMultiplierChange={onMultiplierChange}
                onScaleChange={(scale) => patch({ scale })}
              />
            </Tabs.Panel>
            {showEncodingTab && (
              <Tabs.Panel value="encoding" pt="sm">
                <EncodingTabContent
                  encoderSettings={state.encoderSettings}
                  onEncoderSettingsChange={(encoderSettings) => patch({ encoderSettings })}
                  onCodecChange={(codec) => patch({ codec })}
                  onContainerChange={(container) => patch({ container })}
                  onFfmpegParamsChange={(ffmpegParams) => patch({ ffmpegParams })}
                  onUseRawParamsChange={(useRawParams) => patch({ useRawParams })}
                  outputFileName={state.outputFileName}
                  onOutputFileNameChange={(outputFileName) => patch({ outputFileName })}
                />
              </Tabs.Panel>
            )}
            <Tabs.Panel value="advanced" pt="sm">
              <AdvancedTabContent state={state} gpus={gpus} developmentBuild={developmentBuild} onChange={patch} onFp16Change={changeFp16} />
            </Tabs.Panel>
          </Tabs>
          <Group justify="flex-end">
            <Button variant="default" onClick={onClose}>
              Cancel
            </Button>
            <Button onClick={saveOptions}>Save Options</Button>
          </Group>
        </Stack>
      </Modal>

      <Modal opened={confirmDelete} onClose={() => setConfirmDelete(false)} title="Delete Profile" centered size="sm">
        <Stack gap="md">
          <Text size="sm">Are you sure you want to delete this profile?</Text>
          <Group justify="flex-end">
            <Button variant="default" onClick={() => setConfirmDelete(false)}>
              Cancel
            </Button>
            <Button color="red" onClick={deleteProfile}>
              Delete
            </Button>
          </Group>
        </Stack>
      </Modal>

      <Modal opened={editor !== null} onClose={() => setEditor(null)} title={editor?.mode === 'edit' ? 'Edit Profile' : 'Add Profile'} centered>
        {editor && (
          <Stack gap="sm">
            <Text size="sm" c="dimmed">
              Save the full current configuration as a reusable profile.
            </Text>
            <TextInput
              aria-label="Profile name"
              placeholder="Profile name"
              data-autofocus
              value={editor.name}
              onChange={(event) => {
                const name = event.currentTarget.value;
                setEditor((current) => (current ? { ...current, name } : current));
              }}
            />
            <YesNo label="Include Encoding Presets" value={editor.includeEncoding} onChange={(includeEncoding) => setEditor({ ...editor, includeEncoding })} />
            <YesNo label="Include Advanced Options" value={editor.includeAdvanced} onChange={(includeAdvanced) => setEditor({ ...editor, includeAdvanced })} />
            <Text size="xs" c="dimmed">
              The profile will capture all current model, advanced, and effect settings from this dialog.
            </Text>
            <Text size="xs">{`Current snapshot: ${snapshot}`}</Text>
            <Group justify="flex-end">
              <Button variant="default" onClick={() => setEditor(null)}>
                Cancel
              </Button>
              <Button onClick={saveProfile} disabled={editor.name.trim() === ''}>
                {editor.mode === 'edit' ? 'Save Profile' : 'Add Profile'}
              </Button>
            </Group>
          </Stack>
        )}
      </Modal>
    </>
  );
}

function YesNo({ label, value, onChange }: { label: string; value: boolean; onChange: (value: boolean) => void }) {
  return (
    <Stack gap={2}>
      <Text size="sm">{label}</Text>
      <SegmentedControl
        data={[
          { value: 'yes', label: 'Yes' },
          { value: 'no', label: 'No' },
        ]}
        value={value ? 'yes' : 'no'}
        onChange={(choice) => onChange(choice === 'yes')}
      />
    </Stack>
  );
}
