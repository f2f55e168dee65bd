// The page's download benchmark: the page served by web/serve.py in headless Chromium flashes
// a 131,072-byte image into lumetra-sim paced at 115,200 baud, through the stand-in serial port
// and the WebSocket bridge of the page's tests. T runs from the click on Download to the page's
// end of the download (port closed); M is the desktop's line model (line_model, built from
// bench/line_model.cpp). Meanwhile the page's frames are watched: every long animation frame
// and long task the browser reports, and the gaps between animation frames. The browser's
// processor time comes from /proc, for all its processes, idle and during the download.
//
// The port is held by the page's own worker for it, as Chromium offers Web Serial to workers;
// --port-holder page takes Web Serial from that worker, so that the page holds the port.
//
//   node bench/web_download.mjs --sim build/bench/sim/lumetra-sim \
//        --line-model build/bench/bench/line_model [--runs 3] \
//        [--results bench/results-browser.md] [--port-holder worker|page]
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import { parseArgs } from 'node:util';

const { values: options } = parseArgs({
  options: {
    sim: { type: 'string' },
    'line-model': { type: 'string' },
    runs: { type: 'string', default: '3' },
    results: { type: 'string' },
    commit: { type: 'string', default: 'unknown' },
    'port-holder': { type: 'string', default: 'worker' },
  },
});
if (!options.sim || !options['line-model']) {
  console.error('usage: web_download.mjs --sim PATH --line-model PATH [--runs N] [--results FILE]');
  process.exit(1);
}
process.env.LUMETRA_SIM = options.sim;
const { startDevice, startPageAnswerer } = await import('../web/tests/bridge.js');
const { startSite } = await import('../web/tests/harness.js');
const { launchChromium } = await import('../web/tests/bare_browser.js');
const standIn = readFileSync(new URL('../web/tests/serial_stand_in.js', import.meta.url), 'utf8');

const Baud = 115200;
const HostBytes = 132144;  // as bench/line_model.h counts them
const DeviceBytes = 523;
const PageBytes = 256;
const Pages = 512;
const model = Number(execFileSync(options['line-model'], ['--baud', String(Baud)], { encoding: 'utf8' }));
const ticks = 100;  // USER_HZ of /proc/PID/stat

function image() {
  const bytes = Buffer.alloc(131072);
  let state = 2024;
  for (let i = 0; i < bytes.length; i += 1) {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    bytes[i] = state >>> 24;
  }
  return bytes;
}

// Processor seconds used so far by the browser: every Chromium process this one started.
function processorSeconds() {
  const root = process.pid;
  const parents = new Map();
  const used = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) {
      continue;
    }
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parents.set(Number(entry), Number(fields[1]));
      if (/chrom/i.test(stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')))) {
        used.set(Number(entry), (Number(fields[11]) + Number(fields[12])) / ticks);
      }
    } catch (error) {
      // Ended meanwhile.
    }
  }
  let total = 0;
  for (const [pid, seconds] of used) {
    for (let p = pid; p > 1; p = parents.get(p) ?? 0) {
      if (p === root) {
        total += seconds;
        break;
      }
    }
  }
  return total;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function run(browser, site, bytes) {
  const device = await startDevice(['--baud', String(Baud)]);
  try {
    const page = await browser.newPage(
        site.url, `const bridgeUrl = ${JSON.stringify(device.url)};
          const serialInWorkers = ${options['port-holder'] !== 'page'};\n${standIn}`);
    // Idle: the page loaded, its worker waiting for work.
    await sleep(3000);
    let before = processorSeconds();
    await sleep(5000);
    const idle = (processorSeconds() - before) / 5;

    await page.evaluate(`document.getElementById('connect').click();
      new Promise((resolve) => setTimeout(resolve, 200))`);
    // The image as a picked file, the way the file chooser hands it to the page.
    await page.evaluate(`(() => {
      const picked = new DataTransfer();
      const bytes = Uint8Array.from(atob('${bytes.toString('base64')}'), (c) => c.charCodeAt(0));
      picked.items.add(new File([bytes], 'os.bin', { type: 'application/octet-stream' }));
      const input = document.getElementById('file');
      input.files = picked.files;
      input.dispatchEvent(new Event('change', { bubbles: true }));
    })()`);
    // The page takes the image once it has checked it: its size and SHA-256 then show.
    await page.evaluate(`new Promise((resolve) => {
      const facts = document.getElementById('image-facts');
      const shown = () => facts.textContent !== '' && resolve();
      new MutationObserver(shown).observe(facts, { childList: true, characterData: true,
                                                   subtree: true });
      shown();
    })`);
    await page.evaluate(`(${() => {
      const watch = { gaps: [], longFrames: [], longTasks: [], last: null, start: 0, end: 0 };
      window.benchWatch = watch;
      const frame = (now) => {
        if (watch.last !== null) {
          watch.gaps.push(now - watch.last);
        }
        watch.last = now;
        if (watch.end === 0) {
          requestAnimationFrame(frame);
        }
      };
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) {
          watch.longFrames.push(entry.duration);
          watch.frameDetails = (watch.frameDetails ?? []).concat([{
            at: entry.startTime - watch.start, duration: entry.duration,
            blocking: entry.blockingDuration, render: entry.renderStart,
            styleAndLayout: entry.styleAndLayoutStart,
            scripts: entry.scripts.map((s) => `${s.invoker} ${s.duration.toFixed(0)}ms`),
          }]);
        }
      }).observe({ type: 'long-animation-frame' });
      // The page's own scripts in those frames: the browser lists each that ran 5 ms or more.
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) {
          for (const script of entry.scripts) {
            watch.longestScript = Math.max(watch.longestScript ?? 0, script.duration);
          }
        }
      }).observe({ type: 'long-animation-frame' });
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) {
          watch.longTasks.push(entry.duration);
        }
      }).observe({ type: 'longtask' });
      document.getElementById('download').addEventListener('click', () => {
        watch.start = performance.now();
        requestAnimationFrame(frame);
      }, { capture: true });
      document.addEventListener('lumetra-done', (event) => {
        watch.end = performance.now();
        watch.outcome = event.detail;
      });
    }})()`);
    before = processorSeconds();
    await page.evaluate(`new Promise((resolve) => {
      document.addEventListener('lumetra-done', () => resolve(), { once: true });
      document.getElementById('download').click();
    })`);
    const busy = processorSeconds() - before;
    const watch = await page.evaluate('window.benchWatch');
    const outcome = watch.outcome;
    const exit = await device.exited;
    const flashed = (await device.flash()).equals(bytes);
    if (outcome !== 0 || exit.code !== 0 || !flashed || device.counts.toDevice !== HostBytes ||
        device.counts.fromDevice !== DeviceBytes) {
      throw new Error(`a run went wrong: outcome ${outcome}, simulator ${JSON.stringify(exit)}, ` +
                      `flash ${flashed ? 'right' : 'wrong'}, bytes ${JSON.stringify(device.counts)}`);
    }
    if (watch.frameDetails) {
      console.log('long animation frames:', JSON.stringify(watch.frameDetails));
    }
    await page.close();
    const seconds = (watch.end - watch.start) / 1000;
    return {
      seconds,
      ratio: seconds / model,
      longestFrame: Math.max(0, ...watch.longFrames),
      longFrames: watch.longFrames.length,
      longTasks: watch.longTasks.length,
      longestScript: watch.longestScript ?? 0,
      longestGap: Math.max(0, ...watch.gaps),
      idle,
      busy: busy / seconds,
    };
  } finally {
    await device.stop();
  }
}

// The stand-in's own share: the round trip of a page (256 bytes and its check byte) and the
// one-byte answer between the page and a WebSocket server in this process, as many times as a
// download has pages, with nothing behind the server. Seconds in all.
async function bridgeRoundTrips(browser, site) {
  const answerer = await startPageAnswerer(PageBytes + 1);
  try {
    const page = await browser.newPage(site.url, '');
    const seconds = await page.evaluate(`new Promise((resolve) => {
      const socket = new WebSocket('${answerer.url}');
      socket.binaryType = 'arraybuffer';
      const pageBytes = new Uint8Array(${PageBytes});
      const check = new Uint8Array(1);
      let left = ${Pages};
      let start = 0;
      const send = () => {
        socket.send(pageBytes);
        socket.send(check);
      };
      socket.onopen = () => {
        start = performance.now();
        send();
      };
      socket.onmessage = () => {
        left -= 1;
        if (left > 0) {
          send();
        } else {
          resolve((performance.now() - start) / 1000);
          socket.close();
        }
      };
    })`);
    await page.close();
    return seconds;
  } finally {
    await answerer.stop();
  }
}

function summary(values, digits, scale = 1) {
  const sorted = [...values].sort((a, b) => a - b);
  const f = (v) => (v * scale).toFixed(digits);
  return `${f(sorted[Math.floor(sorted.length / 2)])} (${f(sorted[0])}–${f(sorted.at(-1))})`;
}

const site = await startSite();
const browser = await launchChromium();
const results = [];
try {
  const bytes = image();
  for (let i = 0; i < Number(options.runs); i += 1) {
    const result = await run(browser, site, bytes);
    result.hop = await bridgeRoundTrips(browser, site);
    result.withoutHop = (result.seconds - result.hop) / model;
    console.log(`run ${i + 1}: T ${result.seconds.toFixed(3)} s, T/M ${result.ratio.toFixed(4)}, ` +
                `longest animation frame ${result.longestFrame.toFixed(0)} ms ` +
                `(${result.longFrames} over 50 ms), long tasks ${result.longTasks}, ` +
                `longest script ${result.longestScript.toFixed(0)} ms, ` +
                `longest gap between frames ${result.longestGap.toFixed(1)} ms, ` +
                `browser processor idle ${(result.idle * 100).toFixed(2)} %, ` +
                `downloading ${(result.busy * 100).toFixed(1)} %, ` +
                `the WebSocket hop alone ${result.hop.toFixed(3)} s`);
    results.push(result);
  }
} finally {
  await browser.close();
  await site.stop();
}

const pick = (key) => results.map((r) => r[key]);
const holds = (ok) => (ok ? 'holds' : 'misses');
const worstRatio = Math.max(...pick('ratio'));
const version = browserVersion();
const rows = [
  `| page, paced 115,200 baud: T / M, M = ${model.toFixed(3)} s | ${summary(pick('ratio'), 3)}; ` +
    `T ${summary(pick('seconds'), 2)} s | ≤ 1.05 | ${holds(worstRatio <= 1.05)} |`,
  `| the stand-in's WebSocket hop alone: ${Pages} round trips of a page and its answer, ` +
    `nothing behind the bridge | ${summary(pick('hop'), 3)} s | report | — |`,
  `| the page without that hop: (T − the hop) / M | ${summary(pick('withoutHop'), 3)} | ` +
    `report | — |`,
  `| the longest time between two frames of the page during a download | ` +
    `${summary(pick('longestGap'), 1)} ms; long tasks: ${summary(pick('longTasks'), 0)} | ` +
    `≤ 50 ms, none | ${holds(Math.max(...pick('longestGap')) <= 50 &&
                             Math.max(...pick('longTasks')) === 0)} |`,
  `| the browser's long animation frames (over 50 ms) during a download | ` +
    `${summary(pick('longFrames'), 0)}, the longest ${summary(pick('longestFrame'), 0)} ms; ` +
    `the page's scripts in them: ${summary(pick('longestScript'), 0)} ms | report | — |`,
  `| processor time of the whole browser, page idle (5 s) | ${summary(pick('idle'), 2, 100)} % | ` +
    `report | — |`,
  `| processor time of the whole browser during a download / T | ${summary(pick('busy'), 1, 100)} % | ` +
    `report | — |`,
];
const section = [
  '# In the browser',
  '',
  `Measured ${new Date().toISOString().slice(0, 16).replace('T', ' ')} UTC at commit ${options.commit} ` +
    `by \`bench/web_download.mjs\`, in headless ${version}, on ${os.cpus().length} processors with a ` +
    `load average of ${os.loadavg().map((l) => l.toFixed(2)).join(' ')} at the end; ${results.length} runs. ` +
    'The page served by `web/serve.py`, its serial port a stand-in that carries the bytes over a ' +
    'WebSocket to a bridge and on to `lumetra-sim --pipe --baud 115200`; T runs from the click on ' +
    'Download to the page\'s end of the download, port closed. Every run checks the flash and the ' +
    `${HostBytes} + ${DeviceBytes} bytes of the model.`,
  '',
  '| case | measured: median (min–max) | goal | |',
  '|---|---|---|---|',
  ...rows,
  '',
].join('\n');
console.log(`\n${section}`);

if (options.results) {
  writeFileSync(options.results, section);
}

function browserVersion() {
  try {
    return execFileSync(process.env.LUMETRA_CHROMIUM ?? '/usr/bin/chromium', ['--version'],
                        { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();
  } catch (error) {
    return 'Chromium';
  }
}
