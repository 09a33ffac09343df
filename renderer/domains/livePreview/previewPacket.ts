/**
 * The binary frame packet of the live-preview socket, big-endian:
 *   2 bytes  L, the stream id's length
 *   L bytes  the stream id (UTF-8)
 *   8 bytes  the frame number
 *   rest     the JPEG picture
 */

export interface PreviewPacket {
  streamId: string;
  jpeg: Uint8Array;
}

const utf8 = new TextDecoder('utf-8');

/** The packet's stream id and picture, or null when the bytes are no packet (too short, or no picture). */
export function decodePreviewPacket(data: ArrayBuffer | Uint8Array): PreviewPacket | null {
  const bytes = data instanceof Uint8Array ? data : new Uint8Array(data);
  if (bytes.length < 10) return null;
  const idLength = (bytes[0] << 8) | bytes[1];
  if (bytes.length <= idLength + 10) return null;
  return {
    streamId: utf8.decode(bytes.subarray(2, 2 + idLength)),
    jpeg: bytes.subarray(10 + idLength),
  };
}
