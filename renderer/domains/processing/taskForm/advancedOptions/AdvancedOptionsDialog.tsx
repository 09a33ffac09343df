/**
 * The advanced options dialog: model, encoding and advanced tabs for one
 * queued job or pipeline step, with the profile actions. Its state, sources
 * and sub-dialogs are modules of their own.
 */

import { Button, Group, Modal, Stack, Tabs, Text } from '@mantine/core';
import { useCallback, useState } from 'react';
import { updateSettings } from '../../../settings/settingsStore';
import type { EffectValues } from '../../effects/effectValues';
import { EncodingTabContent } from '../../encoding/EncodingTabContent';
import { pluginManager } from '../sources/plugins';
import { ProfileManager } from '../sources/profileManager';
import { AdvancedTabContent } from './AdvancedTabContent';
import {
  buildSavedOptions,
  changeOperationType,
  choosePlugin,
  followOnnxPrecision,
  type AdvancedInitialValues,
  type AdvancedOptionsRecord,
} from './advancedOptionsState';
import { cachedDefaultProfile } from './defaultProfileCache';
import { ModelTabContent } from './ModelTabContent';
import { configurationSnapshot, profileActions } from './profileActions';
import { DeleteProfileDialog, ProfileEditorDialog, type ProfileEditor } from './ProfileDialogs';
import { useAdvancedOptionsState } from './useAdvancedOptionsState';
import { useDetectedGpus, useModelSources, usePlugins } from './useDialogSources';

export { cachedDefaultProfile, forgetDefaultProfiles } from './defaultProfileCache';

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

const developmentBuild = Boolean(import.meta.env?.DEV);

/** Configures one queued job or pipeline step; returns one options record on save. */
export function AdvancedOptionsDialog(props: AdvancedOptionsDialogProps) {
  const { opened, onClose, operationType, currentProfileId, initialValues, isCloud, itemId } = props;
  const showEncodingTab = props.showEncodingTab ?? true;
  const [tab, setTab] = useState<string | null>('model');
  const [editor, setEditor] = useState<ProfileEditor | null>(null);
  const [confirmDelete, setConfirmDelete] = useState(false);
  const modelSources = useModelSources();
  const gpus = useDetectedGpus();
  const plugins = usePlugins();
  const { state, setState, patch, candidates } = useAdvancedOptionsState(
    { opened, operationType, currentProfileId, initialValues, isCloud, itemId, showEncodingTab },
    modelSources,
    () => {
      setTab('model');
      setEditor(null);
      setConfirmDelete(false);
    },
  );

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

  const profiles = profileActions({ state, setState, patch, editor, setEditor, setConfirmDelete, onProfileDeleted: props.onProfileDeleted });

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

  const saveOptions = () => {
    const profile = state.selectedProfileId ? ProfileManager.getProfile(state.selectedProfileId) : undefined;
    const plugin = state.selectedPluginId ? pluginManager.getPlugin(state.selectedPluginId) : undefined;
    props.onSave(buildSavedOptions(state, { showEncodingTab, ...(profile ? { profile } : {}), ...(plugin ? { plugin } : {}) }));
    updateSettings({ fp16: state.fp16 });
    onClose();
  };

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
                onProfileSelect={profiles.selectProfile}
                onAddProfile={profiles.startCreate}
                onEditProfile={profiles.startEdit}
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

      <DeleteProfileDialog opened={confirmDelete} onClose={() => setConfirmDelete(false)} onDelete={profiles.deleteProfile} />
      <ProfileEditorDialog editor={editor} setEditor={setEditor} snapshot={configurationSnapshot(state)} onSave={profiles.saveProfile} />
    </>
  );
}

