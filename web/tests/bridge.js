// The far end of the stand-in port: a WebSocket server on 127.0.0.1 that hands each byte on to
// a fresh lumetra-sim over its emulator pipe, and back. It counts what crosses it.
import { spawn } from 'node:child_process';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { WebSocketServer } from 'ws';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
export const simPath = process.env.LUMETRA_SIM ?? path.join(root, 'build', 'dev', 'sim', 'lumetra-sim');

// Starts `lumetra-sim --pipe` with `options` (e.g. ['--fault', 'silent']) in a private pipe
// folder, and the bridge in front of it.
export async function startDevice(options = []) {
  const folder = await mkdtemp(path.join(tmpdir(), 'lumetra-web-'));
  const flashPath = path.join(folder, 'flash.bin');
  const reportPath = path.join(folder, 'report.json');
  const sim = spawn(simPath, ['--pipe', 'QZ42', '--once', '--flash-out', flashPath, '--report',
                              reportPath, ...options],
                    { env: { ...process.env, XDG_RUNTIME_DIR: folder },
                      stdio: ['ignore', 'pipe', 'inherit'] });
  const exited = new Promise((resolve) => sim.on('exit', (code, signal) => resolve({ code, signal })));
  const first = await new Promise((resolve, reject) => {
    createInterface({ input: sim.stdout }).once('line', resolve);
    sim.once('exit', () => reject(new Error('lumetra-sim ended before it named its port')));
  });
  if (first !== 'PORT QZ42') {
    throw new Error(`lumetra-sim said ${first}`);
  }
  const pipePath = path.join(folder, 'lumetra-pipe', 'QZ42');

  const counts = { connections: 0, toDevice: 0, fromDevice: 0 };
  const server = new WebSocketServer({ host: '127.0.0.1', port: 0 });
  await new Promise((resolve) => server.once('listening', resolve));
  server.on('connection', (socket) => {
    counts.connections += 1;
    const device = net.connect(pipePath);
    device.setNoDelay?.(true);
    socket.on('message', (data) => {
      counts.toDevice += data.length;
      device.write(data);
    });
    device.on('data', (data) => {
      counts.fromDevice += data.length;
      socket.send(data);
    });
    socket.on('close', () => device.end());
    device.on('close', () => socket.close());
    device.on('error', () => socket.close());
  });

  return {
    url: `ws://127.0.0.1:${server.address().port}/`,
    counts,
    // The simulator's exit: it leaves once the page has let the port go.
    exited,
    flash: () => readFile(flashPath),
    report: async () => JSON.parse(await readFile(reportPath, 'utf8')),
    async stop() {
      if (sim.exitCode === null && sim.signalCode === null) {
        sim.kill('SIGTERM');
      }
      await exited;
      for (const client of server.clients) {
        client.terminate();
      }
      await new Promise((resolve) => server.close(resolve));
      await rm(folder, { recursive: true, force: true });
    },
  };
}

// A bridge with nothing behind it: answers 'Y' to every `pageBytes` it receives, at once. It
// times the WebSocket hop alone.
export async function startPageAnswerer(pageBytes) {
  const server = new WebSocketServer({ host: '127.0.0.1', port: 0 });
  await new Promise((resolve) => server.once('listening', resolve));
  server.on('connection', (socket) => {
    let received = 0;
    socket.on('message', (data) => {
      received += data.length;
      if (received % pageBytes === 0) {
        socket.send(Buffer.from('Y'));
      }
    });
  });
  return {
    url: `ws://127.0.0.1:${server.address().port}/`,
    async stop() {
      for (const client of server.clients) {
        client.terminate();
      }
      await new Promise((resolve) => server.close(resolve));
    },
  };
}
