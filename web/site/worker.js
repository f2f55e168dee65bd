// The download core's thread. It runs the same C++ download as the desktop, which blocks in
// its reads; here a read sleeps in Atomics.wait on the ring that the port's reader fills (on
// the port's worker, or on the page), so neither side ever spins and the page's own thread never
// waits for the device.
'use strict';

importScripts('serial_ring.js', 'lumetra_core.js');

let ring = null;
// The port's calls go to whoever holds the port: the port's worker (through this channel) where
// there is one, else the page.
let toPort = (message, transfer) => postMessage(message, transfer);
let chosenPort = null;  // which port the page chose: its place among the site's ports, its info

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
  message(text, caption, error) {
    ring.ask();
    postMessage({ kind: 'message', text, caption, error });
    ring.awaitAnswer();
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

async function download({ file, portName, port }) {
  const module = await core;
  chosenPort = port;
  if (file && (file.size < SmallestImage || file.size > LargestImage)) {
    pagePort.message('The image must be 130817 to 131072 bytes', 'error', false);
    postMessage({ kind: 'done', outcome: ImageSizeOutcome });
    return;
  }
  let path = '';
  if (file) {
    path = imagePath(file.name);
    try {
      module.FS.mkdirTree('/images');
      module.FS.writeFile(path, new Uint8Array(new FileReaderSync().readAsArrayBuffer(file)));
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
    pagePort.message(String(error), 'Lumetra', true);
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
      toPort = (portMessage, transfer) => message.link.postMessage(portMessage, transfer);
    }
    core.then((module) => postMessage({ kind: 'ready',
                                        version: module.ccall('lumetra_version', 'string') }),
              (error) => postMessage({ kind: 'failed', text: String(error) }));
  } else if (message.kind === 'download') {
    download(message);
  }
};
