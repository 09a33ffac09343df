/**
 * Renders a listing's README: GitHub Flavored Markdown, raw HTML shown as
 * literal text, every URL through the README URL rule, drawn with the kit.
 */

import { Anchor, AspectRatio, Box, CopyButton, Divider, Group, Image, List, Modal, Paper, Text, Title, UnstyledButton, ActionIcon, Tooltip } from '@mantine/core';
import { IconCheck, IconCopy, IconLink } from '@tabler/icons-react';
import { isValidElement, useMemo, useState, type ReactNode } from 'react';
import Markdown, { type Components } from 'react-markdown';
import remarkGfm from 'remark-gfm';
import { isRelativeUrl, isWebUrl, safeUrl } from '../markdownUrl';
import { slugify } from '../slugify';

export const MEDIA_SRC_WARNING = "Media requires a valid 'src' property.";
const LANGUAGE_CLASS = /(?:^|\s)language-([A-Za-z0-9_-]+)/;

function languageOf(className: unknown): string | null {
  if (typeof className !== 'string') return null;
  const match = LANGUAGE_CLASS.exec(className);
  return match ? match[1] : null;
}

function textOf(children: ReactNode): string {
  if (typeof children === 'string' || typeof children === 'number') return String(children);
  if (Array.isArray(children)) return children.map(textOf).join('');
  if (isValidElement<{ children?: ReactNode }>(children)) return textOf(children.props.children);
  return '';
}

function CodeBlock({ language, code }: { language: string; code: string }) {
  const label = language.charAt(0).toUpperCase() + language.slice(1);
  return (
    <Paper withBorder radius="md" my="sm" data-testid="markdown-code-block">
      <Group justify="space-between" px="sm" py={4} style={{ borderBottom: '1px solid var(--mantine-color-default-border)' }}>
        <Text size="xs" fw={600} c="dimmed">
          {label}
        </Text>
        <CopyButton value={code}>
          {({ copied, copy }) => (
            <Tooltip label={copied ? 'Copied' : 'Copy'} withArrow>
              <ActionIcon variant="subtle" size="sm" onClick={copy} aria-label="Copy code">
                {copied ? <IconCheck size={14} /> : <IconCopy size={14} />}
              </ActionIcon>
            </Tooltip>
          )}
        </CopyButton>
      </Group>
      <Box component="pre" m={0} p="sm" style={{ overflowX: 'auto', fontSize: 'var(--mantine-font-size-sm)' }}>
        <code>{code}</code>
      </Box>
    </Paper>
  );
}

function MarkdownImage({ src, alt }: { src?: string; alt?: string }) {
  const [open, setOpen] = useState(false);
  if (!src) {
    console.warn(MEDIA_SRC_WARNING);
    return null;
  }
  return (
    <>
      <UnstyledButton onClick={() => setOpen(true)} display="block" w="100%" maw={960} my="sm" aria-label={alt ? `Enlarge ${alt}` : 'Enlarge image'}>
        <AspectRatio ratio={16 / 9}>
          <Image src={src} alt={alt ?? ''} radius="md" fit="contain" sizes="(max-width: 960px) 100vw, 960px" />
        </AspectRatio>
      </UnstyledButton>
      <Modal opened={open} onClose={() => setOpen(false)} size="auto" centered withCloseButton title={alt || undefined}>
        <Image src={src} alt={alt ?? ''} radius="md" mah="80vh" fit="contain" />
      </Modal>
    </>
  );
}

function heading(order: 1 | 2 | 3 | 4 | 5 | 6) {
  return function MarkdownHeading({ children }: { children?: ReactNode }) {
    const id = slugify(children);
    return (
      <Title order={order} id={id} mt="md" mb="xs" className="tavro-markdown-heading">
        <Group gap={6} wrap="nowrap" component="span" display="inline-flex">
          <span>{children}</span>
          <Anchor href={`#${id}`} aria-label="Link to this section" c="dimmed" display="inline-flex">
            <IconLink size={14} />
          </Anchor>
        </Group>
      </Title>
    );
  };
}

/**
 * Where a relative README link leads: resolved against the README's web page
 * when that is known; null when it is not (or when it is a link within the README).
 */
export function relativeLinkTarget(href: string, baseUrl: string | undefined): string | null {
  if (href.startsWith('#') || !isRelativeUrl(href)) return null;
  if (!baseUrl || !isWebUrl(baseUrl)) return null;
  try {
    const resolved = new URL(href, baseUrl).href;
    return isWebUrl(resolved) ? resolved : null;
  } catch {
    return null;
  }
}

function MarkdownLink({ href, baseUrl, children }: { href?: string; baseUrl?: string; children?: ReactNode }) {
  if (!href) return <>{children}</>;
  if (isWebUrl(href))
    return (
      <Anchor href={href} target="_blank" rel="noopener noreferrer">
        {children}
      </Anchor>
    );
  if (!isRelativeUrl(href) || href.startsWith('#')) return <Anchor href={href}>{children}</Anchor>;
  // A relative link names a file of the plug-in's repository, not a page of this application:
  // following it in place would take the window away from the application.
  return (
    <Anchor
      href={href}
      onClick={(event) => {
        event.preventDefault();
        const target = relativeLinkTarget(href, baseUrl);
        if (target) window.open(target, '_blank', 'noopener,noreferrer');
      }}
    >
      {children}
    </Anchor>
  );
}

const components: Components = {
  p: ({ children }) => (
    <Text lh="175%" my="xs">
      {children}
    </Text>
  ),
  h1: heading(1),
  h2: heading(2),
  h3: heading(3),
  h4: heading(4),
  h5: heading(5),
  h6: heading(6),
  img: ({ src, alt }) => <MarkdownImage src={typeof src === 'string' ? src : undefined} alt={alt} />,
  pre: ({ node, children }) => {
    const first = node?.children[0];
    const className = first && first.type === 'element' ? first.properties.className : undefined;
    const language = languageOf(Array.isArray(className) ? className.join(' ') : className);
    return language ? <>{children}</> : <pre>{children}</pre>;
  },
  code: ({ className, children }) => {
    const language = languageOf(className);
    if (!language) return <code className={className}>{children}</code>;
    return <CodeBlock language={language} code={textOf(children).replace(/\n$/, '')} />;
  },
  ul: ({ children }) => <List my="xs">{children}</List>,
  ol: ({ children }) => <List my="xs">{children}</List>,
  li: ({ children }) => <List.Item>{children}</List.Item>,
  hr: () => <Divider my="md" />,
};

const remarkPlugins = [remarkGfm];

/**
 * A README as the hub's store page shows it. `baseUrl`, the README's web page
 * where known, is where its relative links lead.
 */
export function HubMarkdownRenderer({ markdown, baseUrl }: { markdown: string; baseUrl?: string }) {
  const linked = useMemo<Components>(
    () => ({ ...components, a: ({ href, children }) => <MarkdownLink href={href} baseUrl={baseUrl}>{children}</MarkdownLink> }),
    [baseUrl],
  );
  return (
    <Box className="tavro-hub-markdown" data-testid="hub-markdown">
      <Markdown remarkPlugins={remarkPlugins} components={linked} urlTransform={safeUrl}>
        {markdown}
      </Markdown>
    </Box>
  );
}

export default HubMarkdownRenderer;
