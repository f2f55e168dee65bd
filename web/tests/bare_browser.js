// Debian's Chromium, headless, driven over a bare DevTools connection that enables nothing but
// the Page domain. The bench uses it rather than Playwright: Playwright turns on the Network
// domain, and the browser then copies every WebSocket frame of the stand-in port (two a page,
// base64) to the driver while the page waits on them, a cost of the harness that the
// download's own figures must not carry.
import { spawn } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import WebSocket from 'ws';

export const chromiumPath = process.env.LUMETRA_CHROMIUM ?? '/usr/bin/chromium';

// One DevTools session: send(method, params) resolves with the result or rejects with the error.
async function connect(url) {
  const socket = new WebSocket(url, { perMessageDeflate: false, maxPayload: 0 });
  await new Promise((resolve, reject) => {
    socket.once('open', resolve);
    socket.once('error', reject);
  });
  let last = 0;
  const waiting = new Map();
  const listeners = new Map();
  socket.on('message', (data) => {
    const message = JSON.parse(data);
    if (message.method) {
      const listener = listeners.get(message.method);
      listeners.delete(message.method);
      listener?.(message.params);
      return;
    }
    const call = waiting.get(message.id);
    if (call) {
      waiting.delete(message.id);
      if (message.error) {
        call.reject(new Error(`${call.method}: ${message.error.message}`));
      } else {
        call.resolve(message.result);
      }
    }
  });
  socket.on('close', () => {
    for (const call of waiting.values()) {
      call.reject(new Error(`${call.method}: the browser closed the connection`));
    }
    waiting.clear();
  });
  return {
    send(method, params = {}) {
      last += 1;
      const id = last;
      return new Promise((resolve, reject) => {
        waiting.set(id, { method, resolve, reject });
        socket.send(JSON.stringify({ id, method, params }));
      });
    },
    // Resolves with the parameters of the next `method` event.
    next(method) {
      return new Promise((resolve) => listeners.set(method, resolve));
    },
    close: () => socket.close(),
  };
}

// Starts the browser with a fresh profile; resolves to { newPage, pid, close }.
export async function launchChromium() {
  const profile = await mkdtemp(path.join(tmpdir(), 'lumetra-bench-chromium-'));
  const browser = spawn(chromiumPath,
                        ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic',
                         '--no-first-run', '--disable-background-networking',
                         '--disable-component-update', '--disable-sync',
                         '--remote-debugging-port=0', `--user-data-dir=${profile}`, 'about:blank'],
                        { stdio: ['ignore', 'ignore', 'pipe'] });
  const exited = new Promise((resolve) => browser.once('exit', resolve));
  const address = await new Promise((resolve, reject) => {
    const lines = createInterface({ input: browser.stderr });
    lines.on('line', (line) => {
      const found = line.match(/DevTools listening on (ws:\/\/\S+)/);
      if (found) {
        resolve(new URL(found[1]));
      }
    });
    browser.once('exit', () => reject(new Error(`${chromiumPath} ended before it listened`)));
  });
  const devtools = `http://${address.host}`;

  return {
    pid: browser.pid,
    // A new tab that runs `initScript` before the page's own scripts, then loads `url`.
    async newPage(url, initScript) {
      const target = await (await fetch(`${devtools}/json/new?about:blank`, { method: 'PUT' })).json();
      const session = await connect(target.webSocketDebuggerUrl);
      await session.send('Page.enable');
      await session.send('Page.addScriptToEvaluateOnNewDocument', { source: initScript });
      const loaded = session.next('Page.loadEventFired');
      await session.send('Page.navigate', { url });
      await loaded;
      return {
        // Evaluates `expression` as if the person had just clicked (for the page's gestures);
        // resolves to its value, which must be JSON.
        async evaluate(expression) {
          const answer = await session.send('Runtime.evaluate', {
            expression, awaitPromise: true, returnByValue: true, userGesture: true,
          });
          if (answer.exceptionDetails) {
            throw new Error(answer.exceptionDetails.exception?.description ??
                            answer.exceptionDetails.text);
          }
          return answer.result.value;
        },
        async close() {
          session.close();
          await fetch(`${devtools}/json/close/${target.id}`);
        },
      };
    },
    async close() {
      browser.kill('SIGTERM');
      await exited;
      // The browser's helper processes may still be writing to the profile for a moment.
      await rm(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    },
  };
}
