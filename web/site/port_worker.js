// The serial port's own thread, where the browser offers Web Serial to workers: the core's
// bytes go from its worker straight to this one and on to the port, and the port's bytes into
// the ring, so that the page's thread is not on the byte path at all. Its first message tells
// the page whether it can hold the port; where it cannot, the page holds it as before.
'use strict';

importScripts('translate.js', 'serial_ring.js', 'serial_link.js');

let keeper = null;

// The port the person chose on the page, known here by what it says of itself: a worker cannot be
// handed the page's port, and nothing promises that its list is in the page's order. The page
// holds a port itself when another of this site's ports says the same; should this list still
// hold two such, neither is opened.
async function findPort({ info }) {
  const ports = await navigator.serial.getPorts();
  const same = ports.filter((port) => JSON.stringify(port.getInfo()) === JSON.stringify(info));
  if (same.length > 1) {
    throw new SaidError(N_('Another port of this site says the same of itself as the chosen ' +
                           'one: choose the port again.'));
  }
  return same[0];
}

function fromCore(message) {
  switch (message.kind) {
    case 'open':
      keeper.open(() => findPort(message.port));
      break;
    case 'write':
      keeper.write(message.bytes);
      break;
    case 'close':
      keeper.close();
      break;
  }
}

onmessage = (event) => {
  const message = event.data;
  if (message.kind === 'init') {
    keeper = new PortKeeper(new SerialRing(message.ring), (note) => postMessage(note));
    message.link.onmessage = (linkEvent) => fromCore(linkEvent.data);
    navigator.serial.addEventListener('disconnect', (lost) => keeper.lost(lost.target));
  } else if (message.kind === 'release') {
    keeper.release().then(() => postMessage({ kind: 'released' }));
  }
};

postMessage({ kind: 'serial', available: 'serial' in navigator });
