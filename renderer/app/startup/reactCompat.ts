// The UI runs on Preact through its React compatibility layer (see vite.config.ts). Two of React's
// behaviours that the app relies on are not part of that layer, and are added here. Import this
// module before anything renders: both page entries and the test set-up do.
import { options, type VNode } from 'preact';
import 'preact/compat';

// Preact's own names for some of its internals, as its debug module uses them: the error hook,
// and a node's parent and element.
type Internals = {
  __e: (error: unknown, vnode: VNode | null, oldVNode: VNode | null, errorInfo?: { componentStack?: string }) => void;
};
type TreeVNode = VNode & { __?: TreeVNode | null; __e?: Node | null };

const hooks = options as typeof options & Internals;

// A text field's onChange. The compatibility layer binds it to the `input` event alone, where
// React also answers a `change` event whose value the field has not reported yet (a value set
// by a script, or by a test); one that only closes the typing of a reported value stays silent.
const reported = new WeakMap<EventTarget, string>();
const changeSkipped = /fil|che|rad/;

// A controlled field shows its value again after an onChange that kept it (as React does): the
// value it was last drawn with, once the renders that the handler asked for have run.
const drawnValue = new WeakMap<EventTarget, string>();

function answered(field: HTMLInputElement, result: unknown): unknown {
  queueMicrotask(() => {
    const drawn = drawnValue.get(field);
    if (drawn !== undefined && field.value !== drawn) field.value = drawn;
  });
  return result;
}

type FieldProps = { type?: string; value?: unknown; onChange?: (event: Event) => unknown; onchangeCapture?: unknown };

function answerChangeToo(vnode: VNode): void {
  if (vnode.type !== 'input' && vnode.type !== 'textarea') return;
  const props = vnode.props as FieldProps;
  const onChange = props.onChange;
  if (typeof onChange !== 'function' || changeSkipped.test(String(props.type ?? '')) || props.onchangeCapture) return;
  props.onChange = (event: Event) => {
    const field = event.currentTarget as HTMLInputElement;
    reported.set(field, field.value);
    return answered(field, onChange(event));
  };
  props.onchangeCapture = (event: Event) => {
    const field = event.currentTarget as HTMLInputElement;
    // A controlled field was last drawn with its value; any other field last reported its own.
    const known = props.value != null ? String(props.value) : reported.get(field);
    if (field.value === known) return undefined;
    reported.set(field, field.value);
    return answered(field, onChange(event));
  };
}

// Runs before the compatibility layer's own hook, which turns onChange into an `input` listener.
const compatVNode = options.vnode;
options.vnode = (vnode) => {
  if (typeof vnode.type === 'string') answerChangeToo(vnode);
  compatVNode?.(vnode);
};

// A controlled field also carries its value as its `value` attribute (its default value), as
// React keeps it, so that the page can be searched by what its fields hold.
const diffed = options.diffed;
options.diffed = (vnode) => {
  diffed?.(vnode);
  if (vnode.type !== 'input' && vnode.type !== 'textarea') return;
  const field = (vnode as TreeVNode).__e as HTMLInputElement | HTMLTextAreaElement | null | undefined;
  const { type, value } = vnode.props as FieldProps;
  if (!field) return;
  if (value == null) {
    drawnValue.delete(field);
    return;
  }
  drawnValue.set(field, String(value));
  if (type !== 'file' && field.defaultValue !== String(value)) field.defaultValue = String(value);
};

// The component stack that an error boundary's componentDidCatch receives: Preact passes one
// only with its debug module loaded.
function componentStack(vnode: TreeVNode | null): string {
  let stack = '';
  for (let node = vnode; node; node = node.__ ?? null) {
    if (typeof node.type === 'function') {
      const type = node.type as { displayName?: string; name?: string };
      stack += `\n    in ${type.displayName || type.name || 'Anonymous'}`;
    }
  }
  return stack;
}

const catchError = hooks.__e;
hooks.__e = (error, vnode, oldVNode, errorInfo) => {
  catchError(error, vnode, oldVNode, { ...errorInfo, componentStack: errorInfo?.componentStack ?? componentStack(vnode) });
};
