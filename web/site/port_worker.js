// The serial port's own thread, where the browser offers Web Serial to workers: the core's
// bytes go from its worker straight to this one and on to the port, and the port's bytes into
// the ring, so that the page's thread is not on the byte path at all. Its first message tells
// the page whether it can hold the port; where it cannot, the page holds it as before.
'use strict';

importScripts('serial_ring.js', 'serial_link.js');

let keeper = null;

// The port the person chose on the page: the page's list and this one are the same ports this
// site may use, in the same order; its place is checked against what the port says of itself.
async function findPort({ index, info }) {
  const ports = await navigator.serial.getPorts();
  const same = (port) => JSON.stringify(port.getInfo()) === JSON.stringify(info);
  return ports[index] && same(ports[index]) ? ports[index] : ports.find(same);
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
