import { describe, expect, it } from 'vitest';
import { decodePreviewPacket } from './previewPacket';
import { packet } from './livePreviewTestKit';

describe('preview packet', () => {
  it('reads the stream id and the picture after the frame number', () => {
    const decoded = decodePreviewPacket(packet('job-1', 7, 5));
    expect(decoded?.streamId).toBe('job-1');
    expect(Array.from(decoded?.jpeg ?? [])).toEqual([7, 7, 7, 7, 7]);
  });

  it('reads a UTF-8 stream id from an ArrayBuffer', () => {
    const bytes = packet('jöb-ü', 1, 3);
    expect(decodePreviewPacket(bytes.buffer as ArrayBuffer)?.streamId).toBe('jöb-ü');
  });

  it.each([
    ['fewer than 10 bytes', new Uint8Array(9)],
    ['no picture after the frame number', packet('job-1', 1, 0)],
    ['an id longer than the packet', new Uint8Array([0, 200, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10])],
  ])('is not a packet with %s', (_, bytes) => {
    expect(decodePreviewPacket(bytes)).toBeNull();
  });
});
