/** Facts of a cloud job's input file: size, content type and SHA-256 fingerprint. */

import { fileSystem } from '../../../bridge/fileSystem';
import { hashFileSha256 } from '../../../frontendCommandBridge';

const VIDEO_TYPES: Readonly<Record<string, string>> = {
  mp4: 'video/mp4',
  m4v: 'video/x-m4v',
  mkv: 'video/x-matroska',
  webm: 'video/webm',
  mov: 'video/quicktime',
  avi: 'video/x-msvideo',
  wmv: 'video/x-ms-wmv',
  flv: 'video/x-flv',
  mpg: 'video/mpeg',
  mpeg: 'video/mpeg',
  ts: 'video/mp2t',
  m2ts: 'video/mp2t',
  '3gp': 'video/3gpp',
  ogv: 'video/ogg',
};

/** The extension's video type; "video/mp4" for anything else (object storage takes video types only). */
export function inputContentType(path: string): string {
  const match = /\.([A-Za-z0-9]+)$/.exec(path);
  return (match && VIDEO_TYPES[match[1]!.toLowerCase()]) || 'video/mp4';
}

export async function inputFileSize(path: string): Promise<number | null> {
  try {
    const stat = await fileSystem.stat(path);
    return typeof stat.size === 'number' && stat.size > 0 ? stat.size : null;
  } catch {
    return null;
  }
}

/** 64 lower-case hexadecimal characters, or null. */
export async function inputFingerprint(path: string): Promise<string | null> {
  const digest = String(await hashFileSha256(path)).trim().toLowerCase();
  return /^[0-9a-f]{64}$/.test(digest) ? digest : null;
}
