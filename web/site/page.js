// The download window as a page. The page owns the controls, the history and the dialogs; the
// download core runs in a worker and talks to the page through messages one way and the shared
// ring the other; the serial port is held by a worker of its own or by the page.
'use strict';

const HistoryKey = 'lumetra.history';
const PortKey = 'lumetra.port';
const IsolationReloadKey = 'lumetra.isolation-reload';
const LanguageKey = 'lumetra.language';
const HistoryLength = 16;

const $ = (id) => document.getElementById(id);
const controls = {
  connect: $('connect'),
  port: $('port'),
  drop: $('drop'),
  file: $('file'),
  browse: $('browse'),
  download: $('download'),
  saveFlash: $('save-flash'),
  compare: $('compare'),
  readResult: $('read-result'),
  status: $('status'),
  progress: $('progress'),
  history: $('history'),
  dialog: $('message'),
  saveLog: $('save-log'),
  imageSize: $('image-size'),
  fingerprint: $('image-fingerprint'),
  installList: $('install-list'),
  advice: $('advice'),
  announce: $('announce'),
};

// DownloadPhase's names, by their numbers, as the status line says each step; DownloadOutcome's,
// for the log.
const Phases = [N_('waking the boot monitor'), N_('preparing the device'),
                N_('uploading the loader'), N_('streaming the pages'),
                N_('starting the reading program'), N_('reading word by word')];
// TRANSLATORS: the status line when a step is tried again; {step} is one of the steps above, as
// in "waking the boot monitor, attempt 2".
const StepAgain = N_('{step}, attempt {attempt}');
const Outcomes = ['done', 'image missing', 'image size', 'port unavailable', 'monitor silent',
                  'prepare failed', 'upload failed', 'stream failed', 'interrupted'];
const Done = 0;
const MonitorSilent = 4;  // "Unable to connect": the port opened, the calculator never answered
// The status line after a download that did not send the image, as in the window.
const FailedStatus = N_('download failed');

// The page's own texts, by the element that shows them, in English as the page is written: its
// text, or one of its attributes; `code` names what goes into the text as code, as it is typed.
// Each is said anew whenever the reader's language changes.
const PageTexts = [
  { id: 'connect', text: N_('Connect to') }, { id: 'install-label', text: N_('Image') },
  { id: 'file-label', text: N_('File') }, { id: 'browse', text: N_('Browse') },
  { id: 'drop-hint', text: N_('Drop an image file here, or press to choose one') },
  { id: 'download', text: N_('Download') },
  { id: 'next-steps',
    // TRANSLATORS: "sent in" is how the status line begins once the image is sent ("sent in 13
    // seconds"): quote it as your translation of that line begins.
    text: N_('Download takes about 13 seconds. Do not unplug the cable or switch the ' +
             'calculator off until the status says "sent in"; then the calculator restarts with ' +
             'the new image.') },
  { id: 'save-flash', text: N_('Save what the calculator holds') },
  { id: 'compare', text: N_('Compare with the image') },
  { id: 'progress', attribute: 'aria-label', text: N_('Progress') },
  { id: 'history-heading', text: N_('Images sent before') },
  { id: 'save-log', text: N_('Save the log') },
  { id: 'save-log-hint', text: N_('what happened in this visit, for whoever helps you') },
  { id: 'language-label', text: N_('Language') },
  { id: 'language-auto', text: N_('As the browser') },
  { id: 'message-ok', text: N_('OK') }, { id: 'help-ok', text: N_('OK') },
  // The help's checks, in the order a person goes through them.
  { id: 'help-intro', text: N_('Check these, in this order:') },
  { id: 'check-monitor',
    text: N_('The calculator is on and in its boot monitor, waiting for the computer.') },
  { id: 'check-cable',
    text: N_('The cable carries data: a charge-only cable powers the adapter but gives no port. ' +
             'Try another cable.') },
  { id: 'check-driver',
    text: N_("On Windows and macOS, the adapter's driver is installed (from the adapter's " +
             'maker): without it there is no port to choose.') },
  { id: 'check-linux',
    // TRANSLATORS: {group}, {command} and {snap} are shown as code, as they are typed.
    text: N_('On Linux, your user is in the {group} group ({command}, then log in again). ' +
             'Chromium installed as a snap also needs {snap}.'),
    code: { group: 'dialout', command: 'sudo usermod -aG dialout $USER',
            snap: 'snap connect chromium:raw-usb' } },
  { id: 'check-holder',
    text: N_('No other program holds the port (a terminal, another flasher, this page in ' +
             'another tab): close it, then try again.') },
];
const PageTitle = N_('Lumetra: Download');
const Purpose = N_("Writes a firmware image into your calculator's flash over a serial cable, " +
                   'from this browser: choose the port, the image, then press Download.');
// TRANSLATORS: under the title of a project's install page; {name} is the project's ("QZ OS").
const InstallPurpose = N_("Installs {name} into your calculator's flash over a serial cable, " +
                          'from this browser: choose the port, the image, then press Download.');
const NoImage = N_('Drop the image here');

// `element` says `text`, each {name} of `code` in it shown as code.
function sayWithCode(element, text, code) {
  element.replaceChildren(...text.split(/\{([a-z_0-9]+)\}/).map((part, i) => {
    if (i % 2 === 0) {
      return part;
    }
    if (!Object.hasOwn(code, part)) {
      return `{${part}}`;
    }
    const shown = document.createElement('code');
    shown.textContent = code[part];
    return shown;
  }));
}

// The languages the reader reads, best first: their choice on the page, else the browser's.
function readerLanguages() {
  const chosen = localStorage.getItem(LanguageKey);
  return chosen ? [chosen] : Array.from(navigator.languages ?? [navigator.language]);
}

// The core speaks `language` now, with `texts` its catalogue: everything the page says at rest
// follows it. What a download or read already said (the status line, the lines under it) stays
// as it was said, until the next.
function applyLanguage(language, texts) {
  speak(language, texts);
  document.documentElement.lang = language;
  for (const { id, text, attribute, code } of PageTexts) {
    const element = $(id);
    if (attribute) {
      element.setAttribute(attribute, tr(text));
    } else if (code) {
      sayWithCode(element, tr(text), code);
    } else {
      element.textContent = tr(text);
    }
  }
  document.title = install?.title ?? tr(PageTitle);
  $('heading').textContent = install?.heading ?? tr(N_('Download'));
  $('purpose').textContent = install ? tr(InstallPurpose, { name: install.name }) : tr(Purpose);
  $('file-name').textContent = chosenImage ? chosenImage.name : tr(NoImage);
  if (chosenImage) {
    controls.imageSize.textContent = imageFacts(chosenImage);
  }
  for (const mark of controls.installList.querySelectorAll('.recommended')) {
    mark.textContent = tr(RecommendedMark);
  }
  setProgress(controls.progress.value);
  if (unsupported !== null) {
    $('unsupported').textContent = tr(unsupported);
  }
  if (refusedList !== null) {
    $('install-notice').textContent = tr(refusedList.text, refusedList.values);
  }
  if (chosenPort !== null) {
    adapterNames.then((names) => {
      controls.port.textContent = portLabel(chosenPort, names).local;
    });
  }
}

function chooseLanguage(code) {
  if (code) {
    localStorage.setItem(LanguageKey, code);
  } else {
    localStorage.removeItem(LanguageKey);
  }
  worker?.postMessage({ kind: 'language', languages: readerLanguages() });
}

let chosenPort = null;  // the SerialPort the person chose
let chosenLabel = '';  // how it is shown, in English
let chosenImage = null;  // checkImage's answer for the file picked or dropped, or the site's image
let install = null;  // on an install page, the site's list of images
let busy = false;
let unsupported = null;  // why this browser cannot flash, in English, once the page knows it
let refusedList = null;  // why the site's list of images was refused (a saying), if it was
let ring = null;
let worker = null;
let workersStarted = null;  // resolves once the workers are there
// What this download or read has to say once it has ended: the system's messages (each with the
// lines that say why), the page's own notes on the port, why the port would not open; the name
// of a download's image, for the history; for a read, the image it is compared with, if any.
let ending = null;

function newEnding(image, read = null) {
  return { messages: [], portNotes: [], refusal: null, image, read };
}

// What a screen reader is told of a download or read: its start, each tenth of the way, its end and
// each failure, once each; the status line itself changes with every page and is not announced.
const spoken = { text: '', tenth: 0 };

function announce(text) {
  if (text !== spoken.text) {
    spoken.text = text;
    controls.announce.textContent = text;
  }
}

// A new download or read: nothing of it said yet.
function hushed() {
  spoken.text = '';
  spoken.tenth = 0;
  controls.announce.textContent = '';
}

// The status line as it is at `position` of `max`, said once the bar has passed another tenth.
function announceProgress(position, max) {
  const tenth = Math.floor((10 * position) / max);
  if (tenth > spoken.tenth && tenth < 10) {
    spoken.tenth = tenth;
    announce(controls.status.textContent);
  }
}

function setProgress(position) {
  controls.progress.value = position;
  // TRANSLATORS: the progress bar's value as a screen reader says it, as in "300 of 512".
  controls.progress.setAttribute('aria-valuetext', tr('{position} of {max}',
                                                      { position, max: controls.progress.max }));
}

function setProgressMax(max) {
  controls.progress.max = max;
  setProgress(Math.min(controls.progress.value, max));
}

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

// The browser saves `blob` as a file named `name`, where it saves what is downloaded.
function saveFile(blob, name) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

function saveLog() {
  const stamp = new Date().toISOString().slice(0, 19).replace(/[-:]/g, '').replace('T', '-');
  saveFile(new Blob([logText()], { type: 'text/plain' }), `lumetra-log-${stamp}.txt`);
}

// Why the page cannot work in this browser (in English, for tr), or an empty text. Said by what
// the browser lacks, not by a list of browsers and versions that would go stale.
function missingFeature() {
  if (!window.isSecureContext) {
    return N_('A browser lets only a secure page use a serial port: open this page over HTTPS ' +
              '(or from this computer, as scripts/web serves it).');
  }
  if (!('serial' in navigator)) {
    return N_('This browser has no Web Serial, the way a page reaches a serial port. The ' +
              'desktop browsers built on Chromium have it, on a computer or a Chromebook; ' +
              'browsers on phones do not.');
  }
  if (!window.crossOriginIsolated) {
    return N_('This page could not isolate itself from other sites, which the download needs: ' +
              'its service worker did not start (the browser may refuse service workers here). ' +
              'Reload the page; if this stays, serve it with the headers ' +
              'Cross-Origin-Opener-Policy: same-origin and Cross-Origin-Embedder-Policy: ' +
              'require-corp, as scripts/web does.');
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

// How the port is shown ({ local, english }): "FTDI FT232R (0403:6001)", or "USB 1234:abcd" for
// an adapter the table does not name.
function portLabel(port, names) {
  const numbers = usbNumbers(port);
  if (numbers === null) {
    // TRANSLATORS: a port that says nothing of itself (no USB numbers).
    return said(N_('Serial port'));
  }
  const label = names.has(numbers) ? `${names.get(numbers)} (${numbers})` : `USB ${numbers}`;
  return { local: label, english: label };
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

// Download is open once a port has been chosen, as in the window; on an install page, once an
// image of the list has passed its checks too.
function downloadAllowed() {
  return chosenPort !== null && (install === null || chosenImage !== null);
}

// Reading needs a port; comparing, an image too. Once both a port and an image are chosen, the
// focus goes to Download.
let bothChosen = false;
function applyDownloadRule(enabled = !busy) {
  controls.download.disabled = !enabled || !downloadAllowed();
  const chosen = chosenPort !== null && chosenImage !== null;
  if (chosen && !bothChosen && !controls.download.disabled) {
    controls.download.focus();
  }
  bothChosen = chosen;
  controls.saveFlash.disabled = !enabled || chosenPort === null;
  controls.compare.disabled = !enabled || chosenPort === null || chosenImage === null;
}

// Port box, Browse, Download and the reads, file box (or the list): off in that order at the
// start, on at the end.
function setControlsEnabled(enabled) {
  controls.connect.disabled = !enabled;
  controls.browse.disabled = !enabled;
  controls.file.disabled = !enabled;
  applyDownloadRule(enabled);
  controls.drop.disabled = !enabled;
  for (const choice of controls.installList.querySelectorAll('input')) {
    choice.disabled = !enabled;
  }
}

async function choosePort(port) {
  chosenPort = port;
  localStorage.setItem(PortKey, portIdentity(port));
  const label = portLabel(port, await adapterNames);
  if (chosenPort === port) {
    controls.port.textContent = label.local;
    chosenLabel = label.english;
    visit.port = `${label.english}, ${JSON.stringify(port.getInfo ? port.getInfo() : {})}`;
    note(`port chosen: ${label.english}`);
    applyDownloadRule();
  }
}

// The image is checked as soon as it is there; one that does not fit, or that is not the one the
// site's list names (`expected`, its SHA-256), is refused at once, with the lines that say why,
// and leaves no image chosen. `choice` numbers the choices: a later one wins over one still
// being checked.
let imageChoices = 0;
async function checkChosen(choice, blob, name, size, expected) {
  const refuse = (text, cause) => {
    if (choice === imageChoices) {
      showImage(null);
    }
    return showMessage({ text, caption: said(ImageRule.caption), cause });
  };
  const checked = await checkImage(blob, name, async (refused) => {
    note(`image refused: ${name}, ${refused} bytes`);
    await refuse(said(ImageRule.text), await imageCause(name, refused));
  }, size);
  if (checked === null || choice !== imageChoices) {
    return;
  }
  if (expected !== null && checked.sha256 !== expected) {
    note(`image refused: ${name}, SHA-256 ${checked.sha256}, the list says ${expected}`);
    await refuse(said(N_("{name} is not the image this site's list names"), { name }),
                 [said(N_('its SHA-256 is {sha256}'), { sha256: checked.sha256 }),
                  said(N_('the list says {sha256}'), { sha256: expected }),
                  said(N_('the site may be part way through an update: reload the page later, ' +
                          'or tell the project'))]);
    return;
  }
  showImage(checked);
  note(`image chosen: ${name}, ${checked.size} bytes, SHA-256 ${checked.sha256}`);
}

function chooseFile(file) {
  if (busy || !file) {
    return;
  }
  checkChosen(++imageChoices, file, file.name, file.size, null);
}

// An image of the site's list: fetched from the site, then checked as a picked file is, and
// against the fingerprint the list gives.
async function chooseListed(entry) {
  if (busy) {
    return;
  }
  const choice = ++imageChoices;
  showImage(null);
  controls.imageSize.textContent = tr(N_('fetching {file} from this site'), { file: entry.file });
  let fetched;
  try {
    fetched = await fetchImage(entry, ImageRule.largest);
  } catch (error) {
    if (choice === imageChoices) {
      showImage(null);
      note(`image not fetched: ${error.message}`);
      await showMessage({ text: error.said ?? { local: error.message, english: error.message },
                          caption: said(ImageRule.caption) });
    }
    return;
  }
  if (choice === imageChoices) {
    await checkChosen(choice, fetched.blob, entry.file, fetched.size, entry.sha256);
  }
}

function showImage(image) {
  chosenImage = image;
  $('file-name').textContent = image ? image.name : tr(NoImage);
  controls.imageSize.textContent = image ? imageFacts(image) : '';
  $('image-sha256').textContent = image ? image.sha256 : '';
  controls.fingerprint.hidden = image === null;
  applyDownloadRule();
}

// A modal dialog with the system's text and caption and an OK button, and under the text the
// lines that say why and what to do; resolves once dismissed. Each text is said in both
// languages ({ local, english }): the reader's in the dialog, English in the log.
function showMessage({ text, caption, cause = [], error = false }) {
  note(`message "${caption.english}": ${text.english}`);
  cause.forEach((line) => note(`why: ${line.english}`));
  const dialog = controls.dialog;
  $('message-caption').textContent = caption.local;
  $('message-text').textContent = text.local;
  $('message-cause').textContent = cause.map((line) => line.local).join('\n');
  $('message-cause').hidden = cause.length === 0;
  dialog.classList.toggle('error', error);
  // Counts the messages shown, so that one shown right after another is told from it.
  dialog.dataset.shown = String(Number(dialog.dataset.shown ?? 0) + 1);
  return new Promise((resolve) => {
    dialog.addEventListener('close', resolve, { once: true });
    dialog.showModal();
  });
}

// TRANSLATORS: {reason} is the browser's own words.
const BrowserSaid = N_('The browser said: {reason}');

// What to check when no port comes: `caption` says what happened, `reason` (or null) what the
// browser said, each in English for tr.
function showPortHelp(caption, reason = null) {
  note(`help shown: ${english(caption)}${reason === null ? '' : `; ${reason.english}`}`);
  const dialog = $('help');
  $('help-caption').textContent = tr(caption);
  $('help-reason').textContent = reason?.local ?? '';
  $('help-reason').hidden = reason === null;
  return new Promise((resolve) => {
    dialog.addEventListener('close', resolve, { once: true });
    dialog.showModal();
  });
}

// Who holds the port during a download: a worker of its own where the browser offers Web Serial
// to workers (the page's thread then leaves the byte path), else the page. Either answers
// release() once the port is closed, or given up.
let portWorker = null;  // PortWorker, where there is one
let pageKeeper = null;  // the page's own PortKeeper
let holder = null;  // the one of them that holds the port in this download

// The page's side of the port's worker.
class PortWorker {
  constructor(worker) {
    this.worker = worker;
    this.released = null;
    worker.onmessage = (event) => {
      if (event.data.kind === 'released') {
        this.released?.();
      } else {
        onPortNote(event.data);
      }
    };
  }

  release() {
    return new Promise((resolve) => {
      this.released = resolve;
      this.worker.postMessage({ kind: 'release' });
    });
  }
}

// Resolves with the port's worker once it has said it can hold a port, else with null.
function startPortWorker() {
  return new Promise((resolve) => {
    let portWorker;
    try {
      portWorker = new Worker('port_worker.js');
    } catch (error) {
      resolve(null);
      return;
    }
    portWorker.onerror = () => {
      portWorker.terminate();
      resolve(null);
    };
    portWorker.onmessage = (event) => {
      if (event.data.kind === 'serial' && event.data.available) {
        resolve(portWorker);
      } else {
        portWorker.terminate();
        resolve(null);
      }
    };
  });
}

// What became of the port, from whoever holds it: its English text, and its values where the
// page says it in the reader's language (the browser's own reasons are said as it gave them).
function onPortNote(message) {
  const text = said(message.text, message.values ?? {});
  if (message.kind === 'port-refused') {
    ending.refusal = text;
    note(`port would not open: ${text.english}`);
  } else if (message.kind === 'port-stuck') {
    ending.portNotes.push(text);
    note(text.english);
  }
}

// The lines under the image's refusal, from the core's own diagnosis: asked of the core's worker.
const causeQuestions = new Map();
let causeQuestionsAsked = 0;
async function imageCause(name, size) {
  await workersStarted;
  return new Promise((resolve) => {
    const id = ++causeQuestionsAsked;
    causeQuestions.set(id, resolve);
    worker.postMessage({ kind: 'image-cause', id, name, size });
  });
}

// The download or read has ended and its port is let go: the controls come back, then what it
// has to say: the system's messages with the lines that say why, the page's notes on the port,
// and what to check when the calculator could not be reached.
async function jobEnded(outcome, { failedStatus, name, outcomes }) {
  await holder.release();
  const told = ending;
  busy = false;
  setControlsEnabled(true);
  if (outcome !== Done) {
    controls.status.textContent = tr(failedStatus);
    setProgress(0);
  }
  announce(controls.status.textContent);
  showAdvice(told);
  note(`${name} ended: ${outcomes[outcome] ?? 'the core failed'} (${outcome})`);
  document.dispatchEvent(new CustomEvent('lumetra-done', { detail: outcome }));
  for (const message of told.messages) {
    await showMessage(message);
  }
  for (const text of told.portNotes) {
    await showMessage({ text, caption: { local: 'Lumetra', english: 'Lumetra' }, error: true });
  }
  if (told.refusal !== null) {
    await showPortHelp(N_('The port would not open'),
                       said(BrowserSaid, { reason: told.refusal }));
  } else if (outcome === MonitorSilent) {
    await showPortHelp(N_('The calculator did not answer'));
  }
  focusFirstEnabled();
}

// After a download or read the focus is back on Download, or on the first control open.
function focusFirstEnabled() {
  const next = [controls.download, controls.connect].find((control) => !control.disabled);
  next?.focus();
}

// What went wrong stays under the status line once its dialogs are closed, until the next start:
// each message of the system, with the lines that say why and what to do.
function showAdvice(told) {
  const lines = [...told.messages.flatMap((message) => [message.text, ...message.cause]),
                 ...told.portNotes];
  if (told.refusal !== null) {
    // TRANSLATORS: {reason} is the browser's own words, or the page's on the port.
    lines.push(said(N_('The port would not open: {reason}'), { reason: told.refusal }));
  }
  controls.advice.replaceChildren(...lines.map((line) => {
    const item = document.createElement('p');
    item.textContent = line.local;
    return item;
  }));
  controls.advice.hidden = lines.length === 0;
}

function clearAdvice() {
  controls.advice.replaceChildren();
  controls.advice.hidden = true;
}

// An image goes into the history once it was sent whole, and only then.
function downloadEnded(outcome) {
  if (outcome === Done) {
    setProgress(controls.progress.max);
    if (ending.image) {
      moveToEndOfHistory(ending.image);
    }
  }
  return jobEnded(outcome, { failedStatus: FailedStatus, name: 'download', outcomes: Outcomes });
}

// A read that came whole is saved, or its comparison said, before the controls come back.
async function readEnded(message) {
  if (message.outcome === Done) {
    const { image, fileName } = ending.read;
    if (message.flash !== null) {
      saveFile(new Blob([message.flash], { type: 'application/octet-stream' }), fileName);
    }
    const report = await readReport(message, image, fileName);
    controls.status.textContent = report.status.local;
    controls.readResult.textContent = report.result.local;
    note(`status: ${report.status.english}`);
    note(report.result.english);
  }
  await jobEnded(message.outcome, { failedStatus: ReadFailedStatus, name: 'read',
                                    outcomes: ReadOutcomes });
}

async function onWorkerMessage(event) {
  const message = event.data;
  switch (message.kind) {
    // The core's calls on the port, when the page holds it.
    case 'open':
      pageKeeper.open(async () => chosenPort);
      break;
    case 'write':
      pageKeeper.write(message.bytes);
      break;
    case 'close':
      pageKeeper.close();
      break;
    case 'status':
      controls.status.textContent = message.text;
      note(`status: ${message.text}`);
      if (spoken.text === '') {
        announce(message.text);
      }
      break;
    case 'progress-max':
      setProgressMax(message.value);
      break;
    case 'progress-position':
      setProgress(message.value);
      if (ending?.read) {
        controls.status.textContent = readingStatus(message.value);
      }
      announceProgress(message.value, controls.progress.max);
      break;
    case 'phase': {
      const step = Phases[message.phase];
      const line = message.attempt > 1 ? said(StepAgain, { step: said(step),
                                                          attempt: message.attempt })
                                       : said(step);
      controls.status.textContent = line.local;
      note(line.english);
      break;
    }
    case 'link-opened':
      note('link opened');
      break;
    case 'message':
      ending.messages.push(message);
      break;
    case 'image-cause':
      causeQuestions.get(message.id)?.(message.lines);
      causeQuestions.delete(message.id);
      break;
    case 'done':
      await downloadEnded(message.outcome);
      break;
    case 'read-done':
      await readEnded(message);
      break;
    case 'ready':
      visit.version = message.version;
      applyLanguage(message.language, message.texts);
      document.documentElement.dataset.core = 'ready';
      break;
    case 'language':
      applyLanguage(message.language, message.texts);
      break;
    case 'failed': {
      document.documentElement.dataset.core = 'failed';
      // TRANSLATORS: {reason} is the browser's own.
      const failed = said(N_('The download core did not load: {reason}'), { reason: message.text });
      controls.status.textContent = failed.local;
      note(failed.english);
      break;
    }
  }
}

// The port's worker knows the chosen port only by what it says of itself: where another of this
// site's ports says the same (two adapters of one kind), the page holds the port itself, so that
// the very port the person chose is the one opened.
async function holderFor(port) {
  if (portWorker === null) {
    return pageKeeper;
  }
  const info = JSON.stringify(port.getInfo());
  const alike = (await navigator.serial.getPorts())
    .filter((other) => JSON.stringify(other.getInfo()) === info);
  if (alike.length > 1) {
    note('the page holds the port: another port of this site says the same of itself');
    return pageKeeper;
  }
  return portWorker;
}

async function startDownload() {
  if (busy || chosenPort === null) {
    return;
  }
  busy = true;
  const image = chosenImage;
  ending = newEnding(image?.name ?? null);
  setControlsEnabled(false);
  clearAdvice();
  hushed();
  controls.readResult.textContent = '';
  await workersStarted;
  note(`download started: ${image ? image.name : 'no image'} to ${chosenLabel}`);
  worker.postMessage(await coreRequest('download', image));
}

// What the core's worker is asked to do (`kind`) with `image` (or none) on the chosen port, once
// it is known who holds the port for it.
async function coreRequest(kind, image) {
  holder = await holderFor(chosenPort);
  return { kind, image: image?.blob ?? null, imageName: image?.name ?? '',
           portName: controls.port.textContent, port: { info: chosenPort.getInfo() },
           holder: holder === pageKeeper ? 'page' : 'worker' };
}

// Reads the whole flash: saved as a file, or compared with the chosen image.
async function startRead(compare) {
  if (busy || chosenPort === null || (compare && chosenImage === null)) {
    return;
  }
  busy = true;
  const image = compare ? chosenImage : null;
  ending = newEnding(null, { image, fileName: flashFileName() });
  setControlsEnabled(false);
  clearAdvice();
  controls.readResult.textContent = '';
  controls.status.textContent = tr(N_('reading the flash'));
  hushed();
  announce(controls.status.textContent);
  setProgress(0);
  await workersStarted;
  note(`read started: ${image ? `compared with ${image.name}` : 'to be saved'} from ` +
       chosenLabel);
  worker.postMessage(await coreRequest('read', image));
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
    await showPortHelp(N_('No port was chosen'), error.name === 'NotFoundError' ? null
      : said(BrowserSaid, { reason: error.message }));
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

// A page that cannot flash in this browser still speaks its reader's language: the core's worker
// is there for its catalogue alone.
function speakWithoutDownloads() {
  worker = new Worker('worker.js');
  worker.onmessage = onWorkerMessage;
  worker.postMessage({ kind: 'language', languages: readerLanguages() });
}

// The core's worker and whoever holds the port: the port's own worker where the browser offers
// Web Serial to workers, else the page.
async function startWorkers() {
  ring = SerialRing.create();
  pageKeeper = new PortKeeper(ring, onPortNote);
  const started = await startPortWorker();
  worker = new Worker('worker.js');
  worker.onmessage = onWorkerMessage;
  if (started) {
    const channel = new MessageChannel();
    started.postMessage({ kind: 'init', ring: ring.buffer, link: channel.port2 }, [channel.port2]);
    worker.postMessage({ kind: 'init', ring: ring.buffer, link: channel.port1,
                         languages: readerLanguages() }, [channel.port1]);
    portWorker = new PortWorker(started);
    note('the port is held by a worker of its own');
  } else {
    worker.postMessage({ kind: 'init', ring: ring.buffer, languages: readerLanguages() });
    note('the port is held by the page');
  }
}

function start() {
  controls.saveLog.addEventListener('click', saveLog);
  $('language').value = localStorage.getItem(LanguageKey) ?? '';
  $('language').addEventListener('change', () => chooseLanguage($('language').value));
  note('page opened');
  showHistory();
  const registered = 'serviceWorker' in navigator
    ? navigator.serviceWorker.register('service_worker.js').catch(() => null)
    : Promise.resolve(null);
  const missing = missingFeature();
  if (missing !== '') {
    setControlsEnabled(false);
    reloadIsolated(registered).then((reloading) => {
      if (!reloading) {
        note(missing);
        unsupported = missing;
        $('unsupported').textContent = tr(missing);
        $('unsupported').hidden = false;
        speakWithoutDownloads();
      }
    });
    return;
  }
  reloadIsolated(registered);
  workersStarted = startWorkers();

  controls.connect.addEventListener('click', connect);
  controls.download.addEventListener('click', startDownload);
  controls.saveFlash.addEventListener('click', () => startRead(false));
  controls.compare.addEventListener('click', () => startRead(true));
  controls.file.addEventListener('change', () => chooseFile(controls.file.files[0]));
  controls.browse.addEventListener('click', () => controls.file.click());
  controls.drop.addEventListener('click', () => controls.file.click());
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
    pageKeeper?.lost(event.target);
    if (event.target === chosenPort && !busy) {
      chosenPort = null;
      controls.port.textContent = '';
      applyDownloadRule();
    }
  });
  restorePort();
  offerSiteImages(registered);
}

// Resolves once the service worker serves this page's requests (so that what is fetched is kept
// for a visit without the network), or soon without it where it does not.
async function keptFromNowOn(registered) {
  if (!(await registered) || navigator.serviceWorker.controller) {
    return;
  }
  await new Promise((resolve) => {
    navigator.serviceWorker.addEventListener('controllerchange', resolve, { once: true });
    setTimeout(resolve, 3000);
  });
}

// An install page: a site that lists its images offers them instead of the file box.
async function offerSiteImages(registered) {
  await keptFromNowOn(registered);
  const found = await loadManifest();
  if (found.refused) {
    refusedList = found.refused;
    note(english(refusedList.text, refusedList.values));
    $('install-notice').textContent = tr(refusedList.text, refusedList.values);
    $('install-notice').hidden = false;
    return;
  }
  if (!found.list) {
    return;
  }
  install = found.list;
  note(`images offered by ${install.name}: ` +
       install.images.map((entry) => `${entry.name} ${entry.version} (${entry.file})`).join(', '));
  $('purpose').textContent = tr(InstallPurpose, { name: install.name });
  brandPage(install);
  $('file-row').hidden = true;
  $('install-row').hidden = false;
  // A pupil needs no fingerprint: it is there for a teacher who opens it.
  controls.fingerprint.open = false;
  $('reads').hidden = !install.offerReads;
  showInstallList(install, controls.installList, chooseListed);
  setControlsEnabled(!busy);
}

start();
