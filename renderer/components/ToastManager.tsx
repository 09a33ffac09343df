import { Group, Loader, Text } from '@mantine/core';
import { notifications } from '@mantine/notifications';
import { IconAlertTriangle, IconCheck } from '@tabler/icons-react';
import { useEffect } from 'react';
import { removeToast, setStoppingToastContent, toastState, TOAST_DURATION_MS, type ToastMessage } from '../services/toast';

setStoppingToastContent(() => (
  <Group gap="sm" wrap="nowrap">
    <Loader size="xs" aria-label="Stopping" />
    <Text size="sm">Stopping…</Text>
  </Group>
));

function showInKit(toast: ToastMessage): void {
  const danger = toast.variant === 'danger';
  notifications.show({
    id: toast.id,
    color: danger ? 'red' : 'teal',
    icon: toast.content ? undefined : danger ? <IconAlertTriangle size={18} /> : <IconCheck size={18} />,
    message: toast.content ?? toast.message,
    autoClose: toast.persistent ? false : TOAST_DURATION_MS,
    withCloseButton: !toast.persistent,
    closeButtonProps: { 'aria-label': 'Hide', title: 'Hide' },
    onClose: () => removeToast(toast.id),
    'data-testid': 'toast',
    'data-variant': toast.variant,
  } as Parameters<typeof notifications.show>[0]);
}

/** The toast area: keeps the kit's notices equal to the page's toast list. */
export function ToastManager() {
  useEffect(() => {
    const shown = new Set<string>();
    const sync = (list: readonly ToastMessage[]) => {
      const ids = new Set(list.map((toast) => toast.id));
      for (const id of shown) {
        if (!ids.has(id)) {
          shown.delete(id);
          notifications.hide(id);
        }
      }
      for (const toast of list) {
        if (shown.has(toast.id)) continue;
        shown.add(toast.id);
        showInKit(toast);
      }
    };
    sync(toastState.get().toasts);
    const stop = toastState.subscribe((state) => sync(state.toasts));
    return () => {
      stop();
      for (const id of shown) notifications.hide(id);
    };
  }, []);
  return null;
}
