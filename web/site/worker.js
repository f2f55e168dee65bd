// The download core's thread. It runs the same C++ download as the desktop, which blocks in
// its reads; here a read sleeps in Atomics.wait on the ring that the port's reader fills (on
// the port's worker, or on the page), so neither side ever spins and the page's own thread never
// waits for the device.
'use strict';

importScripts('serial_ring.js', 'lumetra_core.js');

let ring = null;
// The port's calls go to whoever holds the port in this download: the port's worker (through
// `portChannel`, where there is one) or the page.
const toPage = (message, transfer) => postMessage(message, transfer);
let portChannel = null;
let toPort = toPage;
let chosenPort = null;  // which port the page chose: what it says of itself

// The loader programs exactly 512 pages of 256 bytes: an image that would be cut or would leave
// it waiting is refused, here by its size alone, before a byte of it is read (a file of gigabytes
// picked by mistake must not be read into the tab). The core checks the bytes it reads again.
const SmallestImage = 511 * 256 + 1;
const LargestImage = 512 * 256;
const ImageSizeOutcome = 2;  // DownloadOutcome::ImageSize
const ReadWhole = 0;  // the core's read of the flash came whole

const pagePort = {
  open() {
    ring.ask();
    toPort({ kind: 'open', port: chosenPort });
    return ring.awaitAnswer();
  },
  write(bytes) {
    if (ring.failed()) {
      return -1;
    }
    const count = bytes.length;  // the transfer empties `bytes`
    toPort({ kind: 'write', bytes }, [bytes.buffer]);
    return count;
  },
  take(view) {
    return ring.take(view);
  },
  wait(milliseconds) {
    ring.wait(milliseconds);
  },
  close() {
    toPort({ kind: 'close' });
  },
  report(message) {
    postMessage(message);
  },
  // The page shows the message once the download has ended, with the lines that say why under
  // it (`cause`, lines apart): the core goes on to close the link meanwhile instead of waiting
  // for a person. Each is { local, english }: the reader's language, and English for the log.
  message(text, caption, cause, error) {
    postMessage({ kind: 'message', text, caption, cause: lines(cause), error });
  },
};

// The lines of `text` ({ local, english }, lines apart), each { local, english }.
function lines(text) {
  if (text.local === '') {
    return [];
  }
  const english = text.english.split('\n');
  return text.local.split('\n').map((local, i) => ({ local, english: english[i] ?? local }));
}

// A text of the core's in both languages, as it is (the core's own reports are English).
const asItIs = (text) => ({ local: text, english: text });

// Loaded as soon as the page starts, so that a download needs no network once it has loaded.
const core = LumetraCore({ pagePort });

// A file name from the browser never leads out of /images: only its last part is used, and
// one that is empty or a dot folder becomes "image".
function imagePath(name) {
  const base = String(name).split(/[\\/]/).pop().replace(/\0/g, '');
  return '/images/' + (base === '' || base === '.' || base === '..' ? 'image' : base);
}

// The lines under the refusal of an image of `size` bytes named `name`, as the core's diagnosis
// says them, each { local, english }; none when the core did not load.
async function imageCause({ id, name, size }) {
  let cause = [];
  try {
    const module = await core;
    const line = (english) => module.ccall('lumetra_image_size_cause', 'string',
                                           ['string', 'number', 'number'],
                                           [name, size, english ? 1 : 0]);
    cause = lines({ local: line(false), english: line(true) });
  } catch (error) {
    // The page shows the rule alone.
  }
  postMessage({ kind: 'image-cause', id, lines: cause });
}

// The port's calls go to `holder` in this download or read: 'worker' or 'page'.
function holdPort(port, holder) {
  chosenPort = port;
  toPort = holder === 'worker' ? portChannel : toPage;
}

// Puts `image` into the in-memory file system for the core: its path there. An image gone or
// unreadable since it was picked is not written, and the core finds no file.
function putImage(module, image, imageName) {
  const path = imagePath(imageName);
  try {
    module.FS.mkdirTree('/images');
    module.FS.writeFile(path, new Uint8Array(new FileReaderSync().readAsArrayBuffer(image)));
  } catch (error) {
    // The core reports the file as missing.
  }
  return path;
}

function removeFile(module, path) {
  try {
    module.FS.unlink(path);
  } catch (error) {
    // It was never written.
  }
}

// Runs one of the core's entries: its answer, or -1 once the core itself failed (out of
// memory), said once, so that the page frees the port.
function callCore(module, name, args) {
  try {
    return module.ccall(name, 'number', args.map(() => 'string'), args);
  } catch (error) {
    pagePort.message(asItIs(String(error)), asItIs('Lumetra'), asItIs(''), true);
    return -1;
  }
}

// `image` is the File picked or dropped, or the Blob fetched from the site's list, named
// `imageName`.
async function download({ image, imageName, portName, port, holder }) {
  const module = await core;
  holdPort(port, holder);
  if (image && (image.size < SmallestImage || image.size > LargestImage)) {
    const translated = (text) => ({
      local: module.ccall('lumetra_translate', 'string', ['string'], [text]), english: text });
    pagePort.message(translated('The image must be 130817 to 131072 bytes'), translated('error'),
                     asItIs(''), false);
    postMessage({ kind: 'done', outcome: ImageSizeOutcome });
    return;
  }
  const path = image ? putImage(module, image, imageName) : '';
  const outcome = callCore(module, 'lumetra_download', [portName, path]);
  if (path !== '') {
    removeFile(module, path);
  }
  postMessage({ kind: 'done', outcome });
}

// Reads the whole flash; once it came whole, hands it to the page (`flash`), or, given an image
// the page has checked, compares them (`differing`: empty when equal, else which pages differ,
// { local, english }).
async function read({ image, imageName, portName, port, holder }) {
  const module = await core;
  holdPort(port, holder);
  const flashPath = '/flash.bin';
  const outcome = callCore(module, 'lumetra_read_flash', [portName, flashPath]);
  const ended = { kind: 'read-done', outcome, flash: null, differing: null };
  if (outcome === ReadWhole) {
    if (image) {
      const path = putImage(module, image, imageName);
      const compare = (english) => module.ccall('lumetra_compare', 'string',
                                                ['string', 'string', 'number'],
                                                [flashPath, path, english ? 1 : 0]);
      ended.differing = { local: compare(false), english: compare(true) };
      removeFile(module, path);
    } else {
      ended.flash = module.FS.readFile(flashPath);
    }
    removeFile(module, flashPath);
  }
  postMessage(ended, ended.flash ? [ended.flash.buffer] : []);
}

// The core speaks the first of `languages` it has: that language, and its catalogue for the page.
function useLanguage(module, languages) {
  const language = module.ccall('lumetra_use_language', 'string', ['string'],
                                [languages.join(',')]);
  return { language, texts: JSON.parse(module.ccall('lumetra_page_texts', 'string')) };
}

onmessage = (event) => {
  const message = event.data;
  if (message.kind === 'language') {
    core.then((module) => postMessage({ kind: 'language',
                                        ...useLanguage(module, message.languages) }));
  } else if (message.kind === 'init') {
    ring = new SerialRing(message.ring);
    if (message.link) {
      portChannel = (portMessage, transfer) => message.link.postMessage(portMessage, transfer);
    }
    core.then((module) => postMessage({ kind: 'ready',
                                        version: module.ccall('lumetra_version', 'string'),
                                        ...useLanguage(module, message.languages) }),
              (error) => postMessage({ kind: 'failed', text: String(error) }));
  } else if (message.kind === 'download') {
    download(message);
  } else if (message.kind === 'read') {
    read(message);
  } else if (message.kind === 'image-cause') {
    imageCause(message);
  }
};
