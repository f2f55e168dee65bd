// The download window as a page. The page owns the serial port (Web Serial lives on the page's
// thread), the controls and the history; the download core runs in a worker and talks to the
// page through messages one way and the shared ring the other.
'use strict';

const HistoryKey = 'lumetra.history';
const PortKey = 'lumetra.port';
const IsolationReloadKey = 'lumetra.isolation-reload';
const HistoryLength = 16;
const BaudRate = 115200;

const $ = (id) => document.getElementById(id);
const controls = {
  connect: $('connect'),
  port: $('port'),
  drop: $('drop'),
  file: $('file'),
  browse: $('browse'),
  download: $('download'),
  status: $('status'),
  progress: $('progress'),
  history: $('history'),
  dialog: $('message'),
  saveLog: $('save-log'),
};

// DownloadPhase's and DownloadOutcome's names, by their numbers.
const Phases = ['waking the boot monitor', 'preparing the device', 'uploading the loader',
                'streaming the pages'];
const Outcomes = ['done', 'image missing', 'image size', 'port unavailable', 'monitor silent',
                  'prepare failed', 'upload failed', 'stream failed', 'interrupted'];

let chosenPort = null;  // the SerialPort the person chose
let chosenFile = null;  // the File picked or dropped
let busy = false;
let ring = null;
let worker = null;
let link = null;  // the open port while a download holds it
let refusal = null;  // why the port would not open in this download, once it would not

// What happened in this visit, for a support request: each step and message with its time.
const visit = { opened: new Date(), version: 'unknown (the download core has not loaded)',
                port: 'none chosen', steps: [] };

function note(text) {
  if (visit.steps.at(-1)?.text !== text) {
    visit.steps.push({ at: new Date(), text });
  }
}

function browserName() {
  const brands = navigator.userAgentData?.brands
    ?.map((brand) => `${brand.brand} ${brand.version}`).join(', ');
  return brands ? `${brands}; ${navigator.userAgent}` : navigator.userAgent;
}

function logText() {
  return [
    `Lumetra page ${visit.version}`,
    `Browser: ${browserName()}`,
    `Page: ${location.href}`,
    `Port: ${visit.port}`,
    `Opened: ${visit.opened.toISOString()}`,
    '',
    ...visit.steps.map((step) => `${step.at.toISOString()}  ${step.text}`),
    '',
  ].join('\n');
}

function saveLog() {
  const stamp = new Date().toISOString().slice(0, 19).replace(/[-:]/g, '').replace('T', '-');
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([logText()], { type: 'text/plain' }));
  link.download = `lumetra-log-${stamp}.txt`;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

// Why the page cannot work in this browser, or an empty text. Said by what the browser lacks,
// not by a list of browsers and versions that would go stale.
function missingFeature() {
  if (!window.isSecureContext) {
    return 'A browser lets only a secure page use a serial port: open this page over HTTPS ' +
           '(or from this computer, as scripts/web serves it).';
  }
  if (!('serial' in navigator)) {
    return 'This browser has no Web Serial, the way a page reaches a serial port. The desktop ' +
           'browsers built on Chromium have it, on a computer or a Chromebook; browsers on ' +
           'phones do not.';
  }
  if (!window.crossOriginIsolated) {
    return 'This page could not isolate itself from other sites, which the download needs: ' +
           'its service worker did not start (the browser may refuse service workers here). ' +
           'Reload the page; if this stays, serve it with the headers ' +
           'Cross-Origin-Opener-Policy: same-origin and Cross-Origin-Embedder-Policy: ' +
           'require-corp, as scripts/web does.';
  }
  return '';
}

// The adapters a person knows by name (usb-adapters.tsv: vendor, product, name, tab-separated),
// keyed "vvvv:pppp" in lowercase hexadecimal. Without the table every port goes by its numbers.
const adapterNames = fetch('usb-adapters.tsv')
  .then((response) => (response.ok ? response.text() : ''))
  .catch(() => '')
  .then((text) => new Map(text.split('\n')
    .filter((line) => line.trim() !== '' && !line.startsWith('#'))
    .map((line) => line.split('\t'))
    .filter((fields) => fields.length === 3)
    .map(([vendor, product, name]) => [`${vendor}:${product}`, name.trim()])));

function usbNumbers(port) {
  const info = port.getInfo ? port.getInfo() : {};
  if (info.usbVendorId === undefined || info.usbProductId === undefined) {
    return null;
  }
  const hex = (n) => n.toString(16).padStart(4, '0');
  return `${hex(info.usbVendorId)}:${hex(info.usbProductId)}`;
}

// How the port is shown: "FTDI FT232R (0403:6001)", or "USB 1234:abcd" for an adapter the
// table does not name.
function portLabel(port, names) {
  const numbers = usbNumbers(port);
  if (numbers === null) {
    return 'Serial port';
  }
  return names.has(numbers) ? `${names.get(numbers)} (${numbers})` : `USB ${numbers}`;
}

// How the port is remembered between visits: "USB 0403:6001", as earlier versions kept it.
function portIdentity(port) {
  const numbers = usbNumbers(port);
  return numbers === null ? 'Serial port' : `USB ${numbers.toUpperCase()}`;
}

// The history: file names, the most recently sent last, letter case ignored when matching.
function readHistory() {
  try {
    const list = JSON.parse(localStorage.getItem(HistoryKey) || '[]');
    return Array.isArray(list) ? list.filter((name) => typeof name === 'string') : [];
  } catch (error) {
    return [];
  }
}

function moveToEndOfHistory(name) {
  const folded = name.toUpperCase();
  const list = readHistory().filter((entry) => entry.toUpperCase() !== folded);
  list.push(name);
  localStorage.setItem(HistoryKey, JSON.stringify(list.slice(-HistoryLength)));
  showHistory();
}

function showHistory() {
  controls.history.replaceChildren(...readHistory().map((name) => {
    const item = document.createElement('li');
    item.textContent = name;
    return item;
  }));
}

// Download is open exactly when a port has been chosen, as in the window.
function applyDownloadRule() {
  controls.download.disabled = chosenPort === null;
}

// Port box, Browse, Download, file box: off in that order at the start, on at the end.
function setControlsEnabled(enabled) {
  controls.connect.disabled = !enabled;
  controls.browse.classList.toggle('disabled', !enabled);
  controls.file.disabled = !enabled;
  controls.download.disabled = !enabled;
  controls.drop.classList.toggle('disabled', !enabled);
}

async function choosePort(port) {
  chosenPort = port;
  localStorage.setItem(PortKey, portIdentity(port));
  const label = portLabel(port, await adapterNames);
  if (chosenPort === port) {
    controls.port.textContent = label;
    visit.port = `${label}, ${JSON.stringify(port.getInfo ? port.getInfo() : {})}`;
    note(`port chosen: ${label}`);
    applyDownloadRule();
  }
}

function chooseFile(file) {
  if (busy || !file) {
    return;
  }
  chosenFile = file;
  $('file-name').textContent = file.name;
  note(`image chosen: ${file.name}, ${file.size} bytes`);
}

// A modal dialog with the system's text and caption and an OK button; resolves once dismissed.
function showMessage(text, caption, error) {
  note(`message "${caption}": ${text}`);
  const dialog = controls.dialog;
  $('message-caption').textContent = caption;
  $('message-text').textContent = text;
  dialog.classList.toggle('error', error);
  return new Promise((resolve) => {
    dialog.addEventListener('close', resolve, { once: true });
    dialog.showModal();
  });
}

// What to check when no port comes: `caption` says what happened, `reason` the browser's words.
function showPortHelp(caption, reason) {
  note(`help shown: ${caption}${reason === '' ? '' : `; ${reason}`}`);
  const dialog = $('help');
  $('help-caption').textContent = caption;
  $('help-reason').textContent = reason;
  $('help-reason').hidden = reason === '';
  return new Promise((resolve) => {
    dialog.addEventListener('close', resolve, { once: true });
    dialog.showModal();
  });
}

// The port while a download holds it: its writer takes the core's bytes in order, its reader
// fills the ring until the port is closed or fails.
async function openLink() {
  const port = chosenPort;
  await port.open({ baudRate: BaudRate, dataBits: 8, parity: 'none', stopBits: 1,
                    flowControl: 'none' });
  try {
    ring.reset();
    const opened = { port, writer: port.writable.getWriter(), reader: null,
                     writes: Promise.resolve(), closing: false, closed: null };
    // DTR and RTS stay off, as on the desktop.
    await port.setSignals({ dataTerminalReady: false, requestToSend: false }).catch(() => {});
    opened.reading = readLoop(opened);
    return opened;
  } catch (error) {
    await port.close().catch(() => {});
    throw error;
  }
}

async function readLoop(opened) {
  while (opened.port.readable && !opened.closing) {
    opened.reader = opened.port.readable.getReader();
    try {
      for (;;) {
        const { value, done } = await opened.reader.read();
        if (done) {
          break;
        }
        await ring.put(value);
      }
    } catch (error) {
      // A framing or parity error leaves a new readable behind; a lost port does not.
    } finally {
      opened.reader.releaseLock();
    }
  }
  if (!opened.closing) {
    ring.fail();
  }
}

function write(opened, bytes) {
  opened.writes = opened.writes.then(() => opened.writer.write(bytes)).catch(() => ring.fail());
}

async function closeLink(opened) {
  opened.closing = true;
  // A reader waiting for room in the ring (a device that never fell silent) goes on and ends.
  ring.discard();
  await opened.writes;
  if (opened.reader) {
    await opened.reader.cancel().catch(() => {});
  }
  await opened.reading;
  opened.writer.releaseLock();
  await opened.port.close().catch(() => {});
}

async function onWorkerMessage(event) {
  const message = event.data;
  switch (message.kind) {
    case 'open':
      try {
        link = await openLink();
        note('port opened');
        ring.answer(true);
      } catch (error) {
        link = null;
        refusal = error.message || String(error);
        note(`port would not open: ${refusal}`);
        ring.answer(false);
      }
      break;
    case 'write':
      if (link) {
        write(link, message.bytes);
      }
      break;
    case 'close':
      if (link) {
        link.closed = closeLink(link);
      }
      break;
    case 'status':
      controls.status.textContent = message.text;
      note(`status: ${message.text}`);
      break;
    case 'progress-max':
      controls.progress.max = message.value;
      break;
    case 'progress-position':
      controls.progress.value = message.value;
      break;
    case 'phase':
      note(`${Phases[message.phase]}${message.attempt > 1 ? `, attempt ${message.attempt}` : ''}`);
      break;
    case 'link-opened':
      note('link opened');
      if (chosenFile) {
        moveToEndOfHistory(chosenFile.name);
      }
      break;
    case 'message':
      await showMessage(message.text, message.caption, message.error);
      ring.answer(true);
      break;
    case 'done':
      if (link) {
        // A core that ended without letting the port go (it failed) leaves it to the page.
        await (link.closed ?? closeLink(link));
        link = null;
      }
      busy = false;
      setControlsEnabled(true);
      note(`download ended: ${Outcomes[message.outcome] ?? 'the core failed'} (${message.outcome})`);
      document.dispatchEvent(new CustomEvent('lumetra-done', { detail: message.outcome }));
      if (refusal !== null) {
        // After the system's own message: what to look at before trying again.
        await showPortHelp('The port would not open', `The browser said: ${refusal}`);
      }
      break;
    case 'ready':
      visit.version = message.version;
      document.documentElement.dataset.core = 'ready';
      break;
    case 'failed':
      document.documentElement.dataset.core = 'failed';
      controls.status.textContent = 'The download core did not load: ' + message.text;
      note(controls.status.textContent);
      break;
  }
}

function startDownload() {
  if (busy || chosenPort === null || worker === null) {
    return;
  }
  busy = true;
  refusal = null;
  setControlsEnabled(false);
  note(`download started: ${chosenFile ? chosenFile.name : 'no image'} to ${controls.port.textContent}`);
  worker.postMessage({ kind: 'download', file: chosenFile,
                       portName: controls.port.textContent });
}

async function connect() {
  if (busy) {
    return;
  }
  try {
    await choosePort(await navigator.serial.requestPort());
  } catch (error) {
    // The chooser was closed with no port chosen (perhaps none was there to choose): the port
    // stays as it was, and the page says what to check.
    await showPortHelp('No port was chosen',
                       error.name === 'NotFoundError' ? '' : `The browser said: ${error.message}`);
  }
}

// A port that this site was given before and that the last session used is chosen again.
async function restorePort() {
  const saved = localStorage.getItem(PortKey);
  const ports = await navigator.serial.getPorts();
  const port = ports.find((p) => portIdentity(p) === saved);
  if (port && chosenPort === null) {
    await choosePort(port);
  }
}

// Resolves once the registered service worker runs (true), or has failed to install (false):
// one whose files cannot all be kept is never activated.
async function serviceWorkerRuns(registration) {
  const worker = registration?.active ?? registration?.waiting ?? registration?.installing;
  if (!worker) {
    return false;
  }
  while (worker.state !== 'activated') {
    if (worker.state === 'redundant') {
      return false;
    }
    await new Promise((resolve) => worker.addEventListener('statechange', resolve, { once: true }));
  }
  return true;
}

// A page served without the isolation headers (most static hosts) gets them from its service
// worker, which adds them to every response it serves; the page as first loaded was served
// without it, so it reloads once, as soon as the worker runs. Once only: a page that is still
// not isolated after that reload stays as it is and says why (no reload loop), and a later
// reload by hand tries once again. True when the page is about to reload.
async function reloadIsolated(registered) {
  if (window.crossOriginIsolated || !window.isSecureContext || !('serial' in navigator)) {
    sessionStorage.removeItem(IsolationReloadKey);
    return false;
  }
  if (sessionStorage.getItem(IsolationReloadKey) !== null) {
    sessionStorage.removeItem(IsolationReloadKey);
    return false;
  }
  if (!(await serviceWorkerRuns(await registered))) {
    return false;
  }
  sessionStorage.setItem(IsolationReloadKey, String(Date.now()));
  location.reload();
  return true;
}

async function start() {
  controls.saveLog.addEventListener('click', saveLog);
  note('page opened');
  const registered = 'serviceWorker' in navigator
    ? navigator.serviceWorker.register('service_worker.js').catch(() => null)
    : Promise.resolve(null);
  if (await reloadIsolated(registered)) {
    return;
  }
  showHistory();
  const missing = missingFeature();
  if (missing !== '') {
    note(missing);
    $('unsupported').textContent = missing;
    $('unsupported').hidden = false;
    setControlsEnabled(false);
    return;
  }
  ring = SerialRing.create();
  worker = new Worker('worker.js');
  worker.onmessage = onWorkerMessage;
  worker.postMessage({ kind: 'init', ring: ring.buffer });

  controls.connect.addEventListener('click', connect);
  controls.download.addEventListener('click', startDownload);
  controls.file.addEventListener('change', () => chooseFile(controls.file.files[0]));
  controls.drop.addEventListener('dragover', (event) => {
    event.preventDefault();
    controls.drop.classList.toggle('over', !busy);
  });
  controls.drop.addEventListener('dragleave', () => controls.drop.classList.remove('over'));
  controls.drop.addEventListener('drop', (event) => {
    event.preventDefault();
    controls.drop.classList.remove('over');
    chooseFile(event.dataTransfer.files[0]);
  });
  // Leaving mid-download would cut the stream and leave the device in its loader: ask first.
  window.addEventListener('beforeunload', (event) => {
    if (busy) {
      event.preventDefault();
      event.returnValue = '';
    }
  });
  navigator.serial.addEventListener('disconnect', (event) => {
    if (link && event.target === link.port) {
      ring.fail();
    }
    if (event.target === chosenPort && !busy) {
      chosenPort = null;
      controls.port.textContent = '';
      applyDownloadRule();
    }
  });
  restorePort();
}

start();
