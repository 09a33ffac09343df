import { ScrollArea, Text } from '@mantine/core';

/** One line per received event text, oldest first. */
export function EventLogList({ lines, emptyText }: { lines: string[]; emptyText: string }) {
  return (
    <ScrollArea.Autosize mah={320} type="auto" offsetScrollbars>
      <ol className="tavro-event-log" data-testid="event-log">
        {lines.map((line, index) => (
          <li key={index}>{line}</li>
        ))}
      </ol>
      {lines.length === 0 && (
        <Text size="sm" c="dimmed">
          {emptyText}
        </Text>
      )}
    </ScrollArea.Autosize>
  );
}
