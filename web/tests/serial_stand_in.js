// Runs in the page before its own scripts: a stand-in for navigator.serial whose ports each
// carry their bytes over a WebSocket to a bridge of the test's, and from there to lumetra-sim.
// What is asked of the ports is recorded in standInSerial of the scope that holds them, for the
// test to read. `bridgeUrl` (one address, or one per port) is set by the lines the test puts in
// front of this script, and so are `serialInWorkers`: true (or unset), the port's worker gets a
// stand-in of its own for the same ports, as Chromium offers Web Serial to workers; false, it
// gets no Web Serial at all, as a browser without it in workers, and the page holds the port;
// and `standInOptions`:
//   infos           what each port says of itself (else an FTDI adapter, or `info` below)
//   workerReversed  the port's worker lists the ports in the other order
//   stallAfter      the port takes this many bytes, then no write ever finishes
//   closeHangs      closing the port never finishes
(function standIn(scope, bridges, inWorkers, options) {
  const addresses = Array.isArray(bridges) ? bridges : [bridges];
  // `info` is what a port says of itself unless `infos` says otherwise: an FTDI adapter unless the
  // test says otherwise. `choose` is the port the chooser gives; `opened`, which ports opened.
  const record = { opens: [], opened: [], signals: [], closes: 0, requests: 0, sent: 0,
                   choose: 0, info: { usbVendorId: 0x0403, usbProductId: 0x6001 } };
  scope.standInSerial = record;

  class StandInPort extends EventTarget {
    constructor(index) {
      super();
      this.index = index;
      this.readable = null;
      this.writable = null;
      this.socket = null;
    }

    getInfo() {
      return options.infos?.[this.index] ?? record.info;
    }

    async open(settings) {
      if (this.socket) {
        throw new DOMException('The port is already open.', 'InvalidStateError');
      }
      record.opens.push(settings);
      record.opened.push(this.index);
      const socket = new WebSocket(addresses[this.index]);
      socket.binaryType = 'arraybuffer';
      await new Promise((resolve, reject) => {
        socket.onopen = resolve;
        socket.onerror = () => reject(new DOMException('Failed to open serial port.',
                                                       'NetworkError'));
      });
      this.socket = socket;
      const port = this;
      this.readable = new ReadableStream({
        start(controller) {
          socket.onmessage = (event) => controller.enqueue(new Uint8Array(event.data));
          // The device hung up: as when a USB adapter is pulled out.
          socket.onclose = () => {
            port.readable = null;
            try {
              controller.error(new DOMException('The device has been lost.', 'NetworkError'));
            } catch (error) {
              // Already cancelled by the page.
            }
          };
        },
      });
      this.writable = new WritableStream({
        write(chunk) {
          if (socket.readyState !== WebSocket.OPEN) {
            throw new DOMException('The device has been lost.', 'NetworkError');
          }
          if (options.stallAfter !== undefined && record.sent + chunk.length > options.stallAfter) {
            // An adapter that stops taking bytes: the write never finishes.
            return new Promise(() => {});
          }
          record.sent += chunk.length;
          socket.send(chunk);
          return undefined;
        },
      });
    }

    async setSignals(signals) {
      record.signals.push(signals);
    }

    async close() {
      record.closes += 1;
      if (options.closeHangs) {
        await new Promise(() => {});
      }
      if (this.socket) {
        this.socket.onclose = null;
        this.socket.close();
      }
      this.socket = null;
      this.readable = null;
      this.writable = null;
    }
  }

  const ports = addresses.map((address, index) => new StandInPort(index));
  const serial = new EventTarget();
  if (scope.document) {
    // With `chooserEmpty` set the person closes the chooser without a port, as when none is there.
    // The site may use each port once it has been chosen, in the order they were chosen.
    const granted = [];
    serial.requestPort = async () => {
      record.requests += 1;
      if (record.chooserEmpty) {
        throw new DOMException('No port selected by the user.', 'NotFoundError');
      }
      const port = ports[record.choose];
      if (!granted.includes(port)) {
        granted.push(port);
      }
      return port;
    };
    serial.getPorts = async () => [...granted];
  } else {
    // A worker has no chooser: it sees the ports the page was given.
    serial.getPorts = async () => (options.workerReversed ? [...ports].reverse() : [...ports]);
  }
  Object.defineProperty(scope.navigator, 'serial', { value: serial, configurable: true });

  // The port's worker, started by the page, runs behind a prelude of its own: this stand-in,
  // or the removal of Web Serial. Its own scripts are found beside it as before.
  if (!scope.Worker) {
    return;
  }
  const PageWorker = scope.Worker;
  scope.Worker = class extends PageWorker {
    constructor(url, workerOptions) {
      const address = new URL(url, scope.location.href);
      if (!address.pathname.endsWith('/port_worker.js')) {
        super(url, workerOptions);
        return;
      }
      const prelude = inWorkers
        ? `(${standIn})(self, ${JSON.stringify(bridges)}, false, ${JSON.stringify(options)});`
        : 'delete WorkerNavigator.prototype.serial;';
      const site = JSON.stringify(address.href);
      const source = `${prelude}
        const importFromSite = importScripts;
        self.importScripts = (...urls) =>
          importFromSite(...urls.map((name) => new URL(name, ${site}).href));
        importScripts(${site});`;
      super(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })), workerOptions);
    }
  };
})(self, bridgeUrl, typeof serialInWorkers === 'undefined' || serialInWorkers,
   typeof standInOptions === 'undefined' ? {} : standInOptions);
