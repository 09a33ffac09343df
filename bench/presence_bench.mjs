// Exit while the Discord presence waits on a Discord that accepted the connection and never
// answers, beside the exit of the same back end with no Discord at all, over interleaved rounds.
// A ratio near 1 shows that the exit does not wait for the presence (its handshake limit is 3 s).
// Usage: node bench/presence_bench.mjs build/default/tavro
import { mkdtempSync, rmSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import WebSocket from 'ws';
import { interleave, row, startProcess, tempHome } from './lib/rounds.mjs';

const tavro = process.argv[2];
const ROUNDS = Number(process.env.TAVRO_BENCH_ROUNDS ?? 7);

async function exitWhileConnecting(withPeer) {
  const dir = mkdtempSync(join(tmpdir(), 'tavro-bench-discord-'));
  let handshake;
  const shaken = new Promise((r) => (handshake = r));
  const sockets = [];
  const server = withPeer
    ? await new Promise((resolve) => {
        const s = net.createServer((socket) => {
          sockets.push(socket);
          socket.once('data', () => handshake());
        });
        s.listen(join(dir, 'discord-ipc-0'), () => resolve(s));
      })
    : null;
  const home = tempHome();
  const t = startProcess(tavro, [], { ...home.env, TAVRO_SHELL: 'http', XDG_RUNTIME_DIR: dir }, /TAVRO_SHELL_READY (\S+)/);
  const url = new URL((await t.ready).match[1]);
  const ws = new WebSocket(`ws://${url.host}/__ipc?token=${url.searchParams.get('token')}`, { headers: { Origin: url.origin } });
  await new Promise((resolve, reject) => ws.once('open', resolve).once('error', reject));
  const answered = new Promise((r) => ws.once('message', r));
  ws.send(JSON.stringify({ id: 1, cmd: 'discord_rpc_connect', payload: {} }));
  // With the peer: the back end now waits for the handshake reply. Without: the connect has failed.
  await (withPeer ? shaken : answered);
  const t0 = performance.now();
  await t.stop();
  const ms = performance.now() - t0;
  ws.terminate();
  for (const s of sockets) s.destroy();
  if (server) await new Promise((r) => server.close(r));
  home.remove();
  rmSync(dir, { recursive: true, force: true });
  return ms;
}

row('exit while Discord never answers vs no Discord', await interleave(ROUNDS, () => exitWhileConnecting(true), () => exitWhileConnecting(false)), 'ms', 'lower');
