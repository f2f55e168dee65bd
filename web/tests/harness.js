// The page served as scripts/web serves it, in Debian's Chromium, headless.
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import http from 'node:http';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const root = path.resolve(here, '..', '..');
export const sitePath = process.env.LUMETRA_WEB_SITE ?? path.join(root, 'build', 'web', 'site');
const standIn = readFileSync(path.join(here, 'serial_stand_in.js'), 'utf8');

// A server as a child process; resolves to { url, stop } once `address` has found the page's
// address in the server's first line on standard output; `log` is where its standard error goes.
async function startServer(command, args, address, log = 'inherit') {
  const server = spawn(command, args, { stdio: ['ignore', 'pipe', log] });
  const url = await new Promise((resolve, reject) => {
    createInterface({ input: server.stdout }).once('line', (line) => resolve(address(line)));
    server.once('exit', () => reject(new Error(`${command} ended before it gave its address`)));
  });
  return {
    url,
    stop: () => new Promise((resolve) => {
      if (server.exitCode !== null || server.signalCode !== null) {
        resolve();
        return;
      }
      server.once('exit', resolve);
      server.kill('SIGTERM');
    }),
  };
}

// web/serve.py on a free port, with the isolation headers: the built page, or `folder`.
export function startSite(folder = sitePath) {
  return startServer('python3', [path.join(root, 'web', 'serve.py'), folder, '--port', '0'],
                     (line) => line);
}

// Python's own static file server on a free port: no isolation headers, as a plain static host.
export function startPlainSite() {
  return startServer('python3', ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1',
                                 '--directory', sitePath], (line) => {
    const found = /port (\d+)/.exec(line);
    if (!found) {
      throw new Error(`python3 -m http.server said ${line}`);
    }
    return `http://127.0.0.1:${found[1]}/`;
  }, 'ignore');
}

// A static server in this process that sends `headers` with every file. Resolves to
// { url, stop }.
export async function startHeaderSite(headers) {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
                  '.css': 'text/css', '.svg': 'image/svg+xml', '.tsv': 'text/plain',
                  '.webmanifest': 'application/manifest+json' };
  const site = {};
  const server = http.createServer(async (request, response) => {
    const name = path.basename(new URL(request.url, 'http://site/').pathname) || 'index.html';
    try {
      const body = await readFile(path.join(sitePath, name));
      const type = types[path.extname(name)] ?? 'application/octet-stream';
      response.writeHead(200, { ...headers, 'Content-Type': type });
      response.end(body);
    } catch (error) {
      response.writeHead(404, headers);
      response.end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  site.url = `http://127.0.0.1:${server.address().port}/`;
  site.stop = () => new Promise((resolve) => {
    server.closeAllConnections();
    server.close(resolve);
  });
  return site;
}

const browserOptions = {
  executablePath: process.env.LUMETRA_CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
         '--disable-background-networking', '--disable-component-update', '--disable-sync'],
};

// A fresh profile each time (Playwright gives every launch a new temporary one).
export function launchBrowser() {
  return chromium.launch(browserOptions);
}

// A browser whose one context is an ordinary profile in `folder`, not an off-the-record one
// (which Chromium never offers to install an app from).
export function launchProfile(folder) {
  return chromium.launchPersistentContext(folder, browserOptions);
}

// Opens the page with the stand-in for navigator.serial wired to `bridgeUrl` (one address, or
// one per port), or with no serial port API at all when `bridgeUrl` is null; in a context of its
// own unless `context`. `serialInWorkers` false takes Web Serial from the port's worker, so that
// the page holds the port; `standIn` gives the stand-in's options (serial_stand_in.js).
export async function openPage(browser, siteUrl, bridgeUrl, context = null,
                               { serialInWorkers = true, standIn: options = {} } = {}) {
  const owner = context ?? await browser.newContext({ viewport: { width: 800, height: 720 } });
  const page = await owner.newPage();
  if (bridgeUrl === null) {
    await page.addInitScript(() => {
      delete Navigator.prototype.serial;
      delete navigator.serial;
    });
  } else {
    await page.addInitScript(`const bridgeUrl = ${JSON.stringify(bridgeUrl)};
      const serialInWorkers = ${serialInWorkers};
      const standInOptions = ${JSON.stringify(options)};\n${standIn}`);
  }
  await page.goto(siteUrl);
  return page;
}

// Resolves with the outcome once the page reports the end of a download (link closed too).
export function downloadDone(page) {
  return page.evaluate(() => new Promise((resolve) => {
    document.addEventListener('lumetra-done', (event) => resolve(event.detail), { once: true });
  }));
}

// What was asked of the stand-in port, from whoever held it: the port's worker or the page.
export async function portRecord(page) {
  const portWorker = page.workers().find((worker) => worker.url().startsWith('blob:'));
  const record = await portWorker?.evaluate(() => self.standInSerial ?? null);
  return record ?? page.evaluate(() => window.standInSerial);
}

// An image of `size` bytes that `seed` makes again.
export function randomImage(size, seed) {
  const bytes = Buffer.alloc(size);
  let state = seed;
  for (let i = 0; i < size; i += 1) {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    bytes[i] = state >>> 24;
  }
  return bytes;
}

// The page's modal dialog: its caption and text once it shows; OK dismisses it.
// `cause` is there when the dialog says why under the system's text.
export async function dismissMessage(page, timeout) {
  await page.waitForSelector('#message[open]', { timeout });
  const shown = await page.evaluate(() => {
    const cause = document.getElementById('message-cause');
    return {
      caption: document.getElementById('message-caption').textContent,
      text: document.getElementById('message-text').textContent,
      ...(cause.hidden ? {} : { cause: cause.textContent }),
    };
  });
  const count = await page.getAttribute('#message', 'data-shown');
  await page.click('#message-ok');
  // Gone, or the next message in its place.
  await page.waitForFunction((before) => {
    const dialog = document.getElementById('message');
    return !dialog.open || dialog.dataset.shown !== before;
  }, count);
  return shown;
}
