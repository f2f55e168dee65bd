// Runs in the page before its own scripts: a stand-in for navigator.serial whose one port
// carries its bytes over a WebSocket to the test's bridge, and from there to lumetra-sim.
// What is asked of the port is recorded in standInSerial of the scope that holds it, for the
// test to read. `bridgeUrl` is set by the line the test puts in front of this script, and so is
// `serialInWorkers`: true (or unset), the port's worker gets a stand-in of its own for the same
// port, as Chromium offers Web Serial to workers; false, it gets no Web Serial at all, as a
// browser without it in workers, and the page holds the port.
(function standIn(scope, bridge, inWorkers) {
  // `info` is what the port says of itself: an FTDI adapter unless the test says otherwise.
  const record = { opens: [], signals: [], closes: 0, requests: 0,
                   info: { usbVendorId: 0x0403, usbProductId: 0x6001 } };
  scope.standInSerial = record;

  class StandInPort extends EventTarget {
    constructor() {
      super();
      this.readable = null;
      this.writable = null;
      this.socket = null;
    }

    getInfo() {
      return record.info;
    }

    async open(options) {
      if (this.socket) {
        throw new DOMException('The port is already open.', 'InvalidStateError');
      }
      record.opens.push(options);
      const socket = new WebSocket(bridge);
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
          socket.send(chunk);
        },
      });
    }

    async setSignals(signals) {
      record.signals.push(signals);
    }

    async close() {
      record.closes += 1;
      if (this.socket) {
        this.socket.onclose = null;
        this.socket.close();
      }
      this.socket = null;
      this.readable = null;
      this.writable = null;
    }
  }

  const port = new StandInPort();
  const serial = new EventTarget();
  if (scope.document) {
    // With `chooserEmpty` set the person closes the chooser without a port, as when none is there.
    serial.requestPort = async () => {
      record.requests += 1;
      if (record.chooserEmpty) {
        throw new DOMException('No port selected by the user.', 'NotFoundError');
      }
      return port;
    };
    serial.getPorts = async () => (record.requests > 0 ? [port] : []);
  } else {
    // A worker has no chooser: it sees the port the page was given.
    serial.getPorts = async () => [port];
  }
  Object.defineProperty(scope.navigator, 'serial', { value: serial, configurable: true });

  // The port's worker, started by the page, runs behind a prelude of its own: this stand-in,
  // or the removal of Web Serial. Its own scripts are found beside it as before.
  if (!scope.Worker) {
    return;
  }
  const PageWorker = scope.Worker;
  scope.Worker = class extends PageWorker {
    constructor(url, options) {
      const address = new URL(url, scope.location.href);
      if (!address.pathname.endsWith('/port_worker.js')) {
        super(url, options);
        return;
      }
      const prelude = inWorkers ? `(${standIn})(self, ${JSON.stringify(bridge)}, false);`
                                : 'delete WorkerNavigator.prototype.serial;';
      const site = JSON.stringify(address.href);
      const source = `${prelude}
        const importFromSite = importScripts;
        self.importScripts = (...urls) =>
          importFromSite(...urls.map((name) => new URL(name, ${site}).href));
        importScripts(${site});`;
      super(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })), options);
    }
  };
})(self, bridgeUrl, typeof serialInWorkers === 'undefined' || serialInWorkers);
