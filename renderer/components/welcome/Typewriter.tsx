import { useEffect, useState } from 'react';

/** Types each word character by character, holds it, then goes on to the next, looping. */
export function Typewriter({ words, charMs = 80, holdMs = 2000 }: { words: readonly string[]; charMs?: number; holdMs?: number }) {
  const [wordIndex, setWordIndex] = useState(0);
  const [length, setLength] = useState(0);
  const word = words[wordIndex % words.length] ?? '';

  useEffect(() => {
    const done = length >= word.length;
    const timer = setTimeout(
      () => {
        if (done) {
          setWordIndex((index) => (index + 1) % words.length);
          setLength(0);
        } else {
          setLength((value) => value + 1);
        }
      },
      done ? holdMs : charMs,
    );
    return () => clearTimeout(timer);
  }, [length, word, words.length, charMs, holdMs]);

  return (
    <span className="tavro-typewriter" aria-label={word}>
      <span aria-hidden="true">{word.slice(0, length)}</span>
      <span className="tavro-typewriter-caret" aria-hidden="true" />
    </span>
  );
}
