// Loopback ports for the tests that must name one to a back end. Test files run side by side, each
// starting back ends of its own, so a port is either left to the system (0, the harness's default
// for the back end's own servers) or searched here.
import { createServer } from 'node:net';

// A port free at the moment of asking, from the kernel's range for outgoing connections: good for
// one start of one server. Anything may take it once it is given back, a client socket of this
// machine included, so a back end that must come back on the same port takes a steadyPortRun.
export async function freePort() {
  const server = createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

const portFree = (port) =>
  new Promise((resolve) => {
    const server = createServer();
    server.once('error', () => resolve(false));
    server.listen(port, '127.0.0.1', () => server.close(() => resolve(true)));
  });

// The first of `count` consecutive free loopback ports, below the kernel's range for outgoing
// connections (32768 and up), so that no client socket of this machine takes one meanwhile. The
// search starts at a place of this process's own, so that test files running side by side look
// at different ports.
export async function steadyPortRun(count = 1) {
  for (let base = 20000 + (process.pid % 1000) * 10; base < 32768 - count; base += count + 1) {
    let all = true;
    for (let i = 0; i < count && all; i++) all = await portFree(base + i);
    if (all) return base;
  }
  throw new Error('no free port run');
}
