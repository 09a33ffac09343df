/** The custom-models tab: the user's own model files, the import dialog and the classify dialog. */

import { Alert, Badge, Button, Card, Group, Loader, Modal, NativeSelect, Stack, Switch, Text, Title } from '@mantine/core';
import { IconFileCode, IconFileUnknown } from '@tabler/icons-react';
import { openCustomModelsFolder } from '../../frontendCommandBridge';
import type { ClassificationOption } from './customModelClassification';
import type { CustomModelOperationType } from '../../types/customModels';
import { importRefusal, type CustomModelsManager } from './useCustomModelsManager';
import { getClassificationEngineOptions } from './customModelClassification';
import { getCustomModelEngineGuidance } from './customModelRuntimeGuidance';

const OPERATION_OPTIONS = [
  { value: 'interpolation', label: 'Interpolation' },
  { value: 'upscaling', label: 'Upscaling' },
  { value: 'restoration', label: 'Restoration' },
];

function toggled(list: string[], value: string): string[] {
  return list.includes(value) ? list.filter((entry) => entry !== value) : [...list, value];
}

/** Operation, algorithm, guidance and backend toggles, shared by both dialogs. */
function ClassificationFields(props: {
  operation: CustomModelOperationType;
  engine: string;
  backends: string[];
  engineOptions: ClassificationOption[];
  backendOptions: ClassificationOption[];
  setOperation: (operation: CustomModelOperationType) => void;
  setEngine: (engine: string) => void;
  setBackends: (backends: string[]) => void;
}) {
  const guidance = getCustomModelEngineGuidance(props.engine);
  return (
    <Stack gap="sm">
      <NativeSelect
        label="Operation"
        data={OPERATION_OPTIONS}
        value={props.operation}
        onChange={(event) => {
          const operation = event.currentTarget.value as CustomModelOperationType;
          props.setOperation(operation);
          props.setEngine(getClassificationEngineOptions(operation)[0]?.value ?? '');
          props.setBackends([]);
        }}
      />
      <NativeSelect
        label="Algorithm"
        data={props.engineOptions}
        value={props.engine}
        onChange={(event) => {
          props.setEngine(event.currentTarget.value);
          props.setBackends([]);
        }}
      />
      <Card withBorder padding="sm">
        <Group gap="xs" mb={4}>
          <Badge variant="light">{guidance.executionMode}</Badge>
          {guidance.onnxViaVsmlrt && <Badge variant="outline">vs-mlrt ONNX path</Badge>}
        </Group>
        <Text size="xs">{guidance.summary}</Text>
      </Card>
      <Text size="sm" fw={500}>
        Backend Compatibility (optional)
      </Text>
      <Group gap="xs">
        {props.backendOptions.map((option) => (
          <Switch
            key={option.value}
            size="xs"
            label={option.label}
            checked={props.backends.includes(option.value)}
            onChange={() => props.setBackends(toggled(props.backends, option.value))}
          />
        ))}
      </Group>
    </Stack>
  );
}

function ImportDialog({ manager }: { manager: CustomModelsManager }) {
  const probe = manager.importProbe;
  const onnx = manager.importSourcePath?.toLowerCase().endsWith('.onnx') ?? false;
  const blocked = !manager.importSourcePath || manager.isUploading || manager.probeRunning || (onnx && probe?.onnxOk === false);
  const close = () => {
    manager.setShowUploadDialog(false);
    manager.setUploadError(null);
  };
  return (
    <Modal opened={manager.showUploadDialog} onClose={close} title="Import Custom Model" size="lg" centered>
      <Stack gap="sm">
        <Text size="sm" c="dimmed">
          Choose a file, confirm ONNX health, then assign operation and algorithm
        </Text>
        <Text size="sm" fw={500}>
          Model file
        </Text>
        <Card withBorder padding="sm" style={{ borderStyle: 'dashed' }} data-testid="import-file">
          <Text size="sm">{manager.importSourceLabel ?? 'No file selected'}</Text>
        </Card>
        <Text size="xs" c="dimmed">
          Use the system file picker so Tavro gets a real path (required for import and ONNX probing).
        </Text>
        <Group>
          <Button variant="default" onClick={() => void manager.pickImportFile()}>
            Choose file…
          </Button>
        </Group>
        {manager.probeRunning && (
          <Group gap="xs">
            <Loader size="xs" />
            <Text size="sm">Inspecting ONNX…</Text>
          </Group>
        )}
        {probe && probe.onnxOk === true && (
          <Stack gap={2} data-testid="import-probe">
            <Text size="sm" c="green">
              ONNX graph readable
            </Text>
            {probe.supportedScales.length > 0 && <Text size="xs">Inferred scales: {probe.supportedScales.join(', ')}</Text>}
            {probe.opsetSummary && (
              <Text size="xs">
                {probe.opsetSummary}
                {probe.irVersion !== undefined ? ` · IR ${probe.irVersion}` : ''}
              </Text>
            )}
            {probe.note && <Text size="xs">{probe.note}</Text>}
          </Stack>
        )}
        {probe && probe.onnxOk === false && (
          <Alert color="red" variant="light" title="ONNX parse failed" data-testid="import-probe">
            {probe.onnxError || 'Unknown error'}
          </Alert>
        )}
        {probe && probe.onnxOk === undefined && probe.note && <Text size="xs">{probe.note}</Text>}
        <Text size="sm" fw={600}>
          Classification (Required)
        </Text>
        <ClassificationFields
          operation={manager.uploadOperationType}
          engine={manager.uploadEngine}
          backends={manager.uploadBackends}
          engineOptions={manager.uploadEngineOptions}
          backendOptions={manager.uploadBackendOptions}
          setOperation={manager.setUploadOperationType}
          setEngine={manager.setUploadEngine}
          setBackends={manager.setUploadBackends}
        />
        {manager.uploadError && (
          <Alert color="red" variant="light" data-testid="upload-error">
            {manager.uploadError}
          </Alert>
        )}
        <Group justify="flex-end">
          <Button variant="default" onClick={close}>
            Cancel
          </Button>
          <Button onClick={() => void manager.handleUpload()} disabled={blocked || importRefusal(manager.importSourcePath, probe) !== null}>
            {manager.isUploading ? 'Importing…' : 'Import model'}
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}

function ClassifyDialog({ manager }: { manager: CustomModelsManager }) {
  const target = manager.classifyTarget;
  return (
    <Modal opened={target !== null} onClose={() => manager.setClassifyTarget(null)} title={target ? `Classify ${target.filename}` : 'Classify Model'} centered size="lg">
      <Stack gap="sm">
        <Text size="sm" c="dimmed">
          Set where this custom model should appear in Advanced Options
        </Text>
        <ClassificationFields
          operation={manager.classifyOperationType}
          engine={manager.classifyEngine}
          backends={manager.classifyBackends}
          engineOptions={manager.classifyEngineOptions}
          backendOptions={manager.classifyBackendOptions}
          setOperation={manager.setClassifyOperationType}
          setEngine={manager.setClassifyEngine}
          setBackends={manager.setClassifyBackends}
        />
        {manager.uploadError && target && (
          <Alert color="red" variant="light">
            {manager.uploadError}
          </Alert>
        )}
        <Group justify="flex-end">
          <Button variant="default" onClick={() => manager.setClassifyTarget(null)}>
            Cancel
          </Button>
          <Button onClick={() => void manager.handleSaveClassification()}>Save Classification</Button>
        </Group>
      </Stack>
    </Modal>
  );
}

export function CustomModelsTab({ manager }: { manager: CustomModelsManager }) {
  const actions = (
    <Group gap="xs">
      <Button variant="default" onClick={() => void openCustomModelsFolder()}>
        Open Folder
      </Button>
      <Button onClick={() => manager.setShowUploadDialog(true)}>Upload Model</Button>
    </Group>
  );
  return (
    <Stack gap="md" data-testid="custom-models">
      <Group justify="space-between" align="flex-start">
        <div>
          <Title order={4}>Custom Models</Title>
          <Text size="sm" c="dimmed">
            Import ONNX or PyTorch weights for a specific Tavro algorithm — files are not interchangeable across architectures
          </Text>
        </div>
        {actions}
      </Group>
      {manager.customModels.length === 0 ? (
        <Card withBorder padding="lg">
          <Stack align="center" gap="xs">
            <Text fw={500}>No custom models</Text>
            <Text size="sm" c="dimmed" ta="center">
              Use Upload Model, pick the matching algorithm, and import — ONNX is checked for a valid graph before copy
            </Text>
            {actions}
          </Stack>
        </Card>
      ) : (
        manager.customModels.map((model) => {
          const classification = model.isClassified ? model.classification : null;
          const backends = classification?.compatibleBackends?.length ?? 0;
          const Icon = model.fileType === 'onnx' ? IconFileCode : IconFileUnknown;
          return (
            <Card key={model.filename} withBorder padding="sm" data-testid={`custom-model-${model.filename}`}>
              <Group justify="space-between" wrap="nowrap">
                <Group gap="sm" wrap="nowrap">
                  <Icon size={20} />
                  <Stack gap={2}>
                    <Group gap="xs">
                      <Text fw={500}>{model.filename}</Text>
                      <Badge size="xs">Custom</Badge>
                    </Group>
                    <Text size="xs" c="dimmed">
                      {model.fileType.toUpperCase()} · {model.size}
                    </Text>
                    {classification ? (
                      <Group gap={4}>
                        <Badge size="xs" variant="light">
                          {classification.operationType}
                        </Badge>
                        <Badge size="xs" variant="outline">
                          {classification.engine}
                        </Badge>
                        {backends > 0 && (
                          <Badge size="xs" variant="outline">
                            {backends} {backends === 1 ? 'backend' : 'backends'}
                          </Badge>
                        )}
                      </Group>
                    ) : (
                      <Text size="xs" c="orange">
                        Unclassified (hidden in Advanced Options)
                      </Text>
                    )}
                  </Stack>
                </Group>
                <Group gap="xs" wrap="nowrap">
                  <Button size="xs" variant="default" onClick={() => manager.handleOpenClassifyDialog(model)}>
                    {classification ? 'Edit Class' : 'Classify'}
                  </Button>
                  <Button size="xs" color="red" variant="light" onClick={() => void manager.handleDeleteCustomModel(model.filename)}>
                    Remove
                  </Button>
                </Group>
              </Group>
            </Card>
          );
        })
      )}
      <ImportDialog manager={manager} />
      <ClassifyDialog manager={manager} />
    </Stack>
  );
}
