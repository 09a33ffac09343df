// A stand-in for the Discord desktop client on a Unix socket: speaks its IPC framing (little-endian
// opcode and length, then JSON) and records every frame it receives, in order.
import { mkdtempSync, rmSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const OP = { HANDSHAKE: 0, FRAME: 1, CLOSE: 2, PING: 3, PONG: 4 };

function frame(op, body) {
  const json = Buffer.from(JSON.stringify(body));
  const head = Buffer.alloc(8);
  head.writeUInt32LE(op, 0);
  head.writeUInt32LE(json.length, 4);
  return Buffer.concat([head, json]);
}

// mode "normal" answers the handshake with READY and each command with its echo; "mute" accepts
// and reads but never answers.
export async function startFakeDiscord(mode = 'normal') {
  const dir = mkdtempSync(join(tmpdir(), 'tavro-discord-'));
  const frames = [];
  let connections = 0;
  const sockets = new Set();
  const server = net.createServer((socket) => {
    connections++;
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
    socket.on('error', () => {});
    let buffer = Buffer.alloc(0);
    socket.on('data', (chunk) => {
      buffer = Buffer.concat([buffer, chunk]);
      while (buffer.length >= 8) {
        const op = buffer.readUInt32LE(0);
        const length = buffer.readUInt32LE(4);
        if (buffer.length < 8 + length) break;
        const body = JSON.parse(buffer.subarray(8, 8 + length).toString('utf8'));
        buffer = buffer.subarray(8 + length);
        frames.push({ op, body });
        if (mode === 'mute') continue;
        if (op === OP.HANDSHAKE) socket.write(frame(OP.FRAME, { cmd: 'DISPATCH', evt: 'READY', data: { v: 1, user: { id: '1', username: 'fake' } } }));
        else if (op === OP.FRAME) socket.write(frame(OP.FRAME, { cmd: body.cmd, nonce: body.nonce, data: null, evt: null }));
        else if (op === OP.CLOSE) socket.end();
      }
    });
  });
  await new Promise((resolve) => server.listen(join(dir, 'discord-ipc-0'), resolve));
  return {
    dir,
    frames,
    connections: () => connections,
    // The activities of the SET_ACTIVITY frames, in order (null for the clearing request).
    activities: () => frames.filter((f) => f.op === OP.FRAME && f.body.cmd === 'SET_ACTIVITY').map((f) => f.body.args.activity ?? null),
    async stop() {
      for (const s of sockets) s.destroy();
      await new Promise((resolve) => server.close(resolve));
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
