import WebSocket from 'ws';
const url = new URL(process.argv[2]);
const ws = new WebSocket(`ws://${url.host}/__ipc?token=${url.searchParams.get('token')}`, { headers: { Origin: url.origin } });
await new Promise((r, j) => ws.once('open', r).once('error', j));
const N = Number(process.argv[3] ?? 200000);
const command = (i) => JSON.stringify({ id: i, cmd: 'is_app_packaged', payload: {} });
let sent = 0, received = 0; const t0 = performance.now();
await new Promise((resolve) => {
  ws.on('message', () => { received++; if (received === N) resolve(); else if (sent < N) ws.send(command(sent++)); });
  while (sent < 64) ws.send(command(sent++));
});
console.log('rate', (N / ((performance.now() - t0) / 1000)).toFixed(0));
ws.close();
