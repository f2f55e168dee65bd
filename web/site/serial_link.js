// The chosen serial port while a download holds it, on whichever thread holds it: the page's
// own, or the port's worker where the browser offers Web Serial to workers. Its writer takes the
// core's bytes in order; its reader fills the ring until the port is closed or fails.
'use strict';

class SerialLink {
  static BaudRate = 115200;

  // Opens `port` at 115,200 8N1 with DTR and RTS off, as on the desktop; raises when it will not.
  static async open(port, ring) {
    if (!port) {
      throw new Error('The chosen port is not among the ports this site may use.');
    }
    await port.open({ baudRate: SerialLink.BaudRate, dataBits: 8, parity: 'none', stopBits: 1,
                      flowControl: 'none' });
    try {
      ring.reset();
      const link = new SerialLink(port, port.writable.getWriter(), ring);
      await port.setSignals({ dataTerminalReady: false, requestToSend: false }).catch(() => {});
      link.reading = link.readLoop();
      return link;
    } catch (error) {
      await port.close().catch(() => {});
      throw error;
    }
  }

  constructor(port, writer, ring) {
    this.port = port;
    this.writer = writer;
    this.ring = ring;
    this.reader = null;
    this.writes = Promise.resolve();
    this.closing = false;
    this.reading = null;
  }

  async readLoop() {
    while (this.port.readable && !this.closing) {
      this.reader = this.port.readable.getReader();
      try {
        for (;;) {
          const { value, done } = await this.reader.read();
          if (done) {
            break;
          }
          await this.ring.put(value);
        }
      } catch (error) {
        // A framing or parity error leaves a new readable behind; a lost port does not.
      } finally {
        this.reader.releaseLock();
      }
    }
    if (!this.closing) {
      this.ring.fail();
    }
  }

  // The stream keeps the writes in order: each is queued at once rather than after the one
  // before it has reached the port, so that a page and its check byte leave without a pause.
  write(bytes) {
    this.writes = this.writer.write(bytes).catch(() => this.ring.fail());
  }

  async close() {
    this.closing = true;
    // A reader waiting for room in the ring (a device that never fell silent) goes on and ends.
    this.ring.discard();
    await this.writes;
    if (this.reader) {
      await this.reader.cancel().catch(() => {});
    }
    await this.reading;
    this.writer.releaseLock();
    await this.port.close().catch(() => {});
  }
}

// Carries out the core's calls on the port (open, write, close) and tells `notify` when the port
// would not open, with the browser's reason. `release` resolves once the port is closed.
class PortKeeper {
  constructor(ring, notify) {
    this.ring = ring;
    this.notify = notify;
    this.link = null;
    this.closed = null;
  }

  async open(findPort) {
    try {
      this.link = await SerialLink.open(await findPort(), this.ring);
      this.closed = null;
      this.ring.answer(true);
    } catch (error) {
      this.link = null;
      this.notify({ kind: 'port-refused', text: error.message || String(error) });
      this.ring.answer(false);
    }
  }

  write(bytes) {
    this.link?.write(bytes);
  }

  close() {
    if (this.link && this.closed === null) {
      this.closed = this.link.close();
    }
  }

  // A core that ended without letting the port go (it failed) leaves it to the keeper.
  async release() {
    this.close();
    await this.closed;
    this.link = null;
    this.closed = null;
  }

  // The port went away (unplugged): the core's reads fail at once rather than time out.
  lost(port) {
    if (this.link?.port === port) {
      this.ring.fail();
    }
  }
}
