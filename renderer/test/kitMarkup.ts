import { MantineProvider } from '@mantine/core';
import { createElement, type ReactElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';

/**
 * An element's markup with its attributes in name order, its style declarations in order and
 * the ids the kit and React generate replaced by one name, so that two drawings compare as equal
 * when they make the same page.
 */
export function kitMarkup(root: Element, ids: string[] = []): string {
  const plain = (value: string) => ids.reduce((text, id) => text.split(id).join('ID'), value);
  const element = (node: Element): string => {
    const attributes = [...node.attributes]
      .map(({ name, value }) => {
        const shown = name === 'style' ? value.split(';').map((part) => part.trim()).filter(Boolean).sort().join('; ') : value;
        return `${name}="${plain(shown)}"`;
      })
      .sort();
    const children = [...node.childNodes].map((child) => (child instanceof Element ? element(child) : child.textContent)).join('');
    return `<${node.tagName} ${attributes.join(' ')}>${children}</${node.tagName}>`;
  };
  return element(root);
}

/** What `element` draws inside the kit's provider, as server markup without the kit's style tags. */
export function kitStaticMarkup(element: ReactElement): string {
  return renderToStaticMarkup(createElement(MantineProvider, null, element)).replace(/<style[^]*?<\/style>/g, '');
}
