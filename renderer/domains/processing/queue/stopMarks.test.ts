import { describe, expect, it } from 'vitest';
import { markStopping, stopMarkOf, stopMarks } from './stopMarks';

describe('stop marks', () => {
  it("an earlier stop's end leaves a later mark of the same item; each item's marks are its own", () => {
    const firstEnd = markStopping('a', 'pausing');
    const laterEnd = markStopping('a', 'stopping');
    const otherEnd = markStopping('b', 'pausing');
    firstEnd();
    expect([stopMarkOf('a'), stopMarkOf('b')]).toEqual(['stopping', 'pausing']);
    laterEnd();
    laterEnd();
    expect(stopMarks.get().marks).toEqual({ b: 'pausing' });
    otherEnd();
    expect(stopMarks.get()).toEqual({ marks: {}, tokens: {} });
  });
});
