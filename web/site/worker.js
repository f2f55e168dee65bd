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
  // for a person.
  message(text, caption, cause, error) {
    postMessage({ kind: 'message', text, caption, cause: cause === '' ? [] : cause.split('\n'),
                  error });
  },
};

// Loaded as soon as the page starts, so that a download needs no network once it has loaded.
const core = LumetraCore({ pagePort });

// A file name from the browser never leads out of /images: only its last part is used, and
// one that is empty or a dot folder becomes "image".
function imagePath(name) {
  const base = String(name).split(/[\\/]/).pop().replace(/\0/g, '');
  return '/images/' + (base === '' || base === '.' || base === '..' ? 'image' : base);
}

// The lines under the refusal of an image of `size` bytes named `name`, as the core's diagnosis
// says them; none when the core did not load.
async function imageCause({ id, name, size }) {
  let lines = [];
  try {
    const module = await core;
    const text = module.ccall('lumetra_image_size_cause', 'string', ['string', 'number'],
                              [name, size]);
    lines = text === '' ? [] : text.split('\n');
  } catch (error) {
    // The page shows the rule alone.
  }
  postMessage({ kind: 'image-cause', id, lines });
}

// `image` is the File picked or dropped, or the Blob fetched from the site's list, named
// `imageName`; `holder` says who holds the port in this download: 'worker' or 'page'.
async function download({ image, imageName, portName, port, holder }) {
  const module = await core;
  chosenPort = port;
  toPort = holder === 'worker' ? portChannel : toPage;
  if (image && (image.size < SmallestImage || image.size > LargestImage)) {
    pagePort.message('The image must be 130817 to 131072 bytes', 'error', '', false);
    postMessage({ kind: 'done', outcome: ImageSizeOutcome });
    return;
  }
  let path = '';
  if (image) {
    path = imagePath(imageName);
    try {
      module.FS.mkdirTree('/images');
      module.FS.writeFile(path, new Uint8Array(new FileReaderSync().readAsArrayBuffer(image)));
    } catch (error) {
      // Gone or unreadable since it was picked: nothing is written, and the core reports the
      // file as missing.
    }
  }
  let outcome = -1;
  try {
    outcome = module.ccall('lumetra_download', 'number', ['string', 'string'], [portName, path]);
  } catch (error) {
    // The core itself failed (out of memory): said once, and the page frees the port.
    pagePort.message(String(error), 'Lumetra', '', true);
  }
  if (path !== '') {
    try {
      module.FS.unlink(path);
    } catch (error) {
      // It was never written.
    }
  }
  postMessage({ kind: 'done', outcome });
}

onmessage = (event) => {
  const message = event.data;
  if (message.kind === 'init') {
    ring = new SerialRing(message.ring);
    if (message.link) {
      portChannel = (portMessage, transfer) => message.link.postMessage(portMessage, transfer);
    }
    core.then((module) => postMessage({ kind: 'ready',
                                        version: module.ccall('lumetra_version', 'string') }),
              (error) => postMessage({ kind: 'failed', text: String(error) }));
  } else if (message.kind === 'download') {
    download(message);
  } else if (message.kind === 'image-cause') {
    imageCause(message);
  }
};
