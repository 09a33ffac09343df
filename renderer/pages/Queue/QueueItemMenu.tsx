/**
 * A queue card's item menu. Until the pointer reaches its button or the button takes focus, the
 * button is drawn as plain elements with the kit's classes (it looks exactly as the kit's does and
 * costs no menu, popover or floating position per card); from then on it is the kit's menu, which
 * opens on the click that follows and does the keyboard, focus and placement of its items.
 */

import { ActionIcon, Menu } from '@mantine/core';
import { IconArrowUp, IconCopy, IconDots, IconPlayerPlay, IconTrash } from '@tabler/icons-react';
import { useLayoutEffect, useRef, useState } from 'react';
import { flushSync } from 'react-dom';
import { PlainActionIcon } from '../../shared/plainKit';
import type { QueueItemActionsProps } from './QueueItemActions';

export function QueueItemMenu({ props, marked }: { props: QueueItemActionsProps; marked: boolean }) {
  const { item } = props;
  // 'focus' when it came alive by taking focus: the kit's button then takes the focus over.
  const [live, setLive] = useState<false | 'pointer' | 'focus'>(false);
  const target = useRef<HTMLButtonElement | null>(null);
  const cameByFocus = live === 'focus';
  useLayoutEffect(() => {
    if (cameByFocus) target.current?.focus();
  }, [cameByFocus]);

  if (!live) {
    const wake = (how: 'pointer' | 'focus') => flushSync(() => setLive(how));
    return (
      <PlainActionIcon aria-label="Item actions" aria-haspopup="menu" aria-expanded={false} onPointerEnter={() => wake('pointer')} onFocus={() => wake('focus')}>
        <IconDots size={16} />
      </PlainActionIcon>
    );
  }
  return (
    <Menu position="bottom-end">
      <Menu.Target>
        <ActionIcon ref={target} variant="subtle" aria-label="Item actions">
          <IconDots size={16} />
        </ActionIcon>
      </Menu.Target>
      <Menu.Dropdown>
        <Menu.Item
          leftSection={<IconPlayerPlay size={14} />}
          disabled={item.status === 'processing' || marked}
          onClick={() => (item.status === 'stopped' ? props.onResume(item.id) : props.onStartNow(item.id))}
        >
          {item.status === 'stopped' ? 'Resume Now' : 'Start Now'}
        </Menu.Item>
        <Menu.Item leftSection={<IconArrowUp size={14} />} disabled={props.isFirst} onClick={() => props.onMoveToTop(item.id)}>
          Move to Top
        </Menu.Item>
        <Menu.Item leftSection={<IconCopy size={14} />} onClick={() => props.onDuplicate(item.id)}>
          Duplicate
        </Menu.Item>
        <Menu.Item leftSection={<IconTrash size={14} />} color="red" onClick={() => props.onRemove(item.id)}>
          Remove
        </Menu.Item>
      </Menu.Dropdown>
    </Menu>
  );
}
