import { beforeEach, describe, expect, it, vi } from 'vitest';
import { queueItem } from '../../../test/queueItems';
import { installFakeBackend, settle } from '../runner/testing/fakeBackend';
import type { QueueItem } from './types';

async function load() {
  vi.resetModules();
  const [repair, store] = await Promise.all([import('./thumbnailRepair'), import('./queueStore')]);
  return { ...repair, store };
}

const item = (id: string, extra: Partial<QueueItem> = {}): QueueItem =>
  queueItem({ id, type: 'upscaling', createdAt: '', inputVideo: `/in/${id}.mp4`, thumbnail: `/app/thumbs/${id}.jpg`, ...extra });

/** A back end whose thumbnails wait until released; it counts how many are in flight at most. */
function slowThumbnails() {
  let inFlight = 0;
  let peak = 0;
  const waiting: (() => void)[] = [];
  const backend = installFakeBackend({
    generate_thumbnail: ({ filePath }) => {
      inFlight += 1;
      peak = Math.max(peak, inFlight);
      return new Promise((resolve) =>
        waiting.push(() => {
          inFlight -= 1;
          resolve(`/app/thumbs/new-${String(filePath).slice(4, -4)}.jpg`);
        }),
      );
    },
  });
  const releaseAll = async () => {
    await settle();
    while (waiting.length > 0) {
      waiting.splice(0).forEach((release) => release());
      await settle();
    }
  };
  return { backend, peak: () => peak, releaseAll };
}

beforeEach(() => {
  window.localStorage.clear();
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

describe('thumbnail repair of the cards on screen', () => {
  it('keeps at most three checks in flight and writes the new thumbnails in one store update', async () => {
    const slow = slowThumbnails();
    const { requestThumbnailRepair, store, THUMBNAIL_REPAIRS_IN_FLIGHT } = await load();
    const items = Array.from({ length: 12 }, (_, i) => item(`i${i}`));
    store.updateQueueState({ items });
    const setItem = vi.spyOn(Storage.prototype, 'setItem');
    items.forEach((one) => requestThumbnailRepair(one));
    await settle();
    expect(slow.backend.commandCalls('generate_thumbnail')).toHaveLength(THUMBNAIL_REPAIRS_IN_FLIGHT);
    await slow.releaseAll();
    await vi.waitFor(() => expect(store.getQueueState().items.every((one) => one.thumbnail === `/app/thumbs/new-${one.id}.jpg`)).toBe(true));
    expect(slow.peak()).toBe(THUMBNAIL_REPAIRS_IN_FLIGHT);
    expect(slow.backend.commandCalls('generate_thumbnail')).toHaveLength(12);
    // The stored record is rewritten once per batch of thumbnails that arrive together, not once per item.
    expect(setItem.mock.calls.filter(([key]) => key === store.QUEUE_STORAGE_KEY).length).toBeLessThan(6);
  });

  it('a card that leaves the screen before its turn is not checked; one that comes back is', async () => {
    const slow = slowThumbnails();
    const { requestThumbnailRepair, store } = await load();
    const items = ['a', 'b', 'c', 'd', 'e'].map((id) => item(id));
    store.updateQueueState({ items });
    const withdraw = items.map((one) => requestThumbnailRepair(one));
    withdraw[3]!();
    withdraw[4]!();
    await slow.releaseAll();
    expect(slow.backend.commandCalls('generate_thumbnail').map((call) => call.filePath)).toEqual(['/in/a.mp4', '/in/b.mp4', '/in/c.mp4']);
    requestThumbnailRepair(items[4]!);
    await slow.releaseAll();
    expect(slow.backend.commandCalls('generate_thumbnail').map((call) => call.filePath)).toContain('/in/e.mp4');
  });

  it('checks an item once per input and thumbnail; a present file is kept and a forbidden one left alone', async () => {
    const backend = installFakeBackend({ generate_thumbnail: () => '/app/thumbs/fresh.jpg' });
    backend.files.set('/app/thumbs/kept.jpg', 1);
    backend.table['plugin:fs|exists'] = ({ path }) => {
      if (String(path).startsWith('/secret')) throw 'forbidden path: /secret/x.jpg';
      return backend.files.has(String(path));
    };
    const { requestThumbnailRepair, store } = await load();
    const kept = item('kept', { thumbnail: '/app/thumbs/kept.jpg' });
    const secret = item('secret', { thumbnail: '/secret/x.jpg' });
    const none = item('none', { thumbnail: undefined });
    store.updateQueueState({ items: [kept, secret, none] });
    for (let round = 0; round < 3; round++) [kept, secret, none].forEach((one) => requestThumbnailRepair(one));
    await settle();
    await vi.waitFor(() => expect(store.getQueueState().items.map((one) => one.thumbnail)).toEqual(['/app/thumbs/kept.jpg', '/secret/x.jpg', '/app/thumbs/fresh.jpg']));
    expect(backend.commandCalls('plugin:fs|exists')).toHaveLength(2);
    expect(backend.commandCalls('generate_thumbnail')).toEqual([{ filePath: '/in/none.mp4' }]);
    expect(console.error).not.toHaveBeenCalled();
  });
});
