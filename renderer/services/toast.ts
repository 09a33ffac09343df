/**
 * Short notices in the lower right corner. One list per page, oldest first,
 * shared by every caller; the toast area shows it.
 */

import type { ReactNode } from 'react';
import { createStore } from '../utils/createStore';

export type ToastVariant = 'success' | 'danger';

export interface ToastMessage {
  id: string;
  variant: ToastVariant;
  message?: string;
  /** Shown in place of the message, without the variant's icon. */
  content?: ReactNode;
  /** Neither hides itself nor offers a close button; only `removeToast` removes it. */
  persistent?: boolean;
}

export const TOAST_DURATION_MS = 6000;

/** The page's toast list, oldest first; the toast area follows it. */
export const toastState = createStore<{ toasts: readonly ToastMessage[] }>({ toasts: [] });

/** What the stopping toast shows; the toast area sets it at start-up. */
const stoppingContent = createStore<{ render: () => ReactNode }>({ render: () => 'Stopping…' });

const publish = (next: readonly ToastMessage[]): void => toastState.update({ toasts: next });
const currentToasts = () => toastState.get().toasts;

const randomPart = () => Math.random().toString().slice(2);

/** Appends a toast and removes it again after six seconds; answers its id. */
export function showToast(variant: ToastVariant, message: string): string {
  const id = `${Date.now()}${randomPart()}`;
  publish([...currentToasts(), { id, variant, message }]);
  setTimeout(() => removeToast(id), TOAST_DURATION_MS);
  return id;
}

/** Sets what the stopping toast shows (the toast area gives it a spinner). */
export function setStoppingToastContent(render: () => ReactNode): void {
  stoppingContent.update({ render });
}

/** A persistent toast that says work is being stopped; answers its id for `removeToast`. */
export function showStoppingToast(): string {
  const id = `stopping-${Date.now()}-${randomPart()}`;
  publish([...currentToasts(), { id, variant: 'success', content: stoppingContent.get().render(), message: 'Stopping…', persistent: true }]);
  return id;
}

/** Removes the toast with the id; an unknown id is ignored. */
export function removeToast(id: string): void {
  const toasts = currentToasts();
  if (!toasts.some((toast) => toast.id === id)) return;
  publish(toasts.filter((toast) => toast.id !== id));
}
