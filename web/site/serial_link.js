// The chosen serial port while a download holds it, on whichever thread holds it: the page's
// own, or the port's worker where the browser offers Web Serial to workers. Its writer takes the
// core's bytes in order; its reader fills the ring until the port is closed or fails. Every wait
// on the port has an end: an adapter that stops taking bytes never leaves the page busy.
'use strict';

// Resolves true once `promise` has settled, false when `milliseconds` pass first.
function settlesWithin(promise, milliseconds) {
  let timer;
  const late = new Promise((resolve) => {
    timer = setTimeout(() => resolve(false), milliseconds);
  });
  const settled = promise.then(() => true, () => true);
  return Promise.race([settled, late]).finally(() => clearTimeout(timer));
}

// Resolves true once `promise` has fulfilled; false when it failed, or `milliseconds` passed first.
async function finishesWithin(promise, milliseconds) {
  let fulfilled = false;
  const settled = await settlesWithin(promise.then(() => {
    fulfilled = true;
  }), milliseconds);
  return settled && fulfilled;
}

class SerialLink {
  static BaudRate = 115200;
  // How long opening the port, one write, or closing it may take before the page gives up on it.
  static OpenLimit = 10000;
  static WriteLimit = 5000;
  static CloseLimit = 5000;

  // Opens `port` at 115,200 8N1 with DTR and RTS off, as on the desktop; raises when it will not.
  // `stalled` is told, once, when a write has not finished within WriteLimit.
  static async open(port, ring, stalled) {
    if (!port) {
      throw new SaidError(N_('The chosen port is not among the ports this site may use.'));
    }
    const opening = port.open({ baudRate: SerialLink.BaudRate, dataBits: 8, parity: 'none',
                                stopBits: 1, flowControl: 'none' });
    if (!(await settlesWithin(opening, SerialLink.OpenLimit))) {
      // Whenever it does open, nobody uses it: it is closed again.
      opening.then(() => port.close()).catch(() => {});
      throw new SaidError(N_('The port did not open within {seconds} seconds.'),
                          { seconds: SerialLink.OpenLimit / 1000 });
    }
    await opening;
    try {
      ring.reset();
      const link = new SerialLink(port, port.writable.getWriter(), ring, stalled);
      await settlesWithin(port.setSignals({ dataTerminalReady: false, requestToSend: false }),
                          SerialLink.OpenLimit);
      link.reading = link.readLoop();
      return link;
    } catch (error) {
      await settlesWithin(port.close(), SerialLink.CloseLimit);
      throw error;
    }
  }

  constructor(port, writer, ring, stalled) {
    this.port = port;
    this.writer = writer;
    this.ring = ring;
    this.stalled = stalled;
    this.reader = null;
    this.writes = Promise.resolve();
    this.pending = 0;  // writes queued and not yet finished
    this.watch = null;  // the timer of the oldest unfinished write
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
  // Writes finish in order, so one timer watches the oldest: when it has not finished within
  // WriteLimit the port has stopped taking bytes, and the core's reads fail from then on.
  write(bytes) {
    if (this.pending === 0) {
      this.watchWrites();
    }
    this.pending += 1;
    this.writes = this.writer.write(bytes).then(() => {
      this.pending -= 1;
      clearTimeout(this.watch);
      if (this.pending > 0) {
        this.watchWrites();
      }
    }, () => {
      // The port failed (unplugged): its reads say so; no write is watched any more.
      clearTimeout(this.watch);
      this.pending = 0;
      this.ring.fail();
    });
  }

  watchWrites() {
    this.watch = setTimeout(() => {
      this.ring.fail();
      this.stalled?.();
      this.stalled = null;
    }, SerialLink.WriteLimit);
  }

  // Resolves true once the port is closed; false when it would not close within CloseLimit,
  // even with what was still queued for it dropped.
  async close() {
    this.closing = true;
    // A reader waiting for room in the ring (a device that never fell silent) goes on and ends.
    this.ring.discard();
    const closing = (async () => {
      await this.writes;
      clearTimeout(this.watch);
      if (this.reader) {
        await this.reader.cancel().catch(() => {});
      }
      await this.reading;
      this.writer.releaseLock();
      await this.port.close();
    })();
    if (await finishesWithin(closing, SerialLink.CloseLimit)) {
      return true;
    }
    // The adapter stopped taking bytes: what it has not taken is dropped, and the port is asked
    // once more to close.
    clearTimeout(this.watch);
    this.writer.abort().catch(() => {});
    this.reader?.cancel().catch(() => {});
    this.writer.releaseLock();
    return finishesWithin(this.port.close(), SerialLink.CloseLimit);
  }
}

// Carries out the core's calls on the port (open, write, close) and tells `notify` what became
// of the port: { kind: 'port-refused', text } when it would not open, with the browser's
// reason; { kind: 'port-stuck', text } when it stopped taking bytes or would not close. `text`
// is English; where the page says it again in its reader's language, `values` come with it.
// `release` resolves once the port is closed, or given up.
class PortKeeper {
  constructor(ring, notify) {
    this.ring = ring;
    this.notify = notify;
    this.link = null;
    this.opening = null;
    this.closed = null;
  }

  open(findPort) {
    this.opening = this.openLink(findPort);
  }

  async openLink(findPort) {
    try {
      this.link = await SerialLink.open(await findPort(), this.ring, () => this.notify({
        kind: 'port-stuck',
        text: N_('The port stopped taking bytes: a write did not finish within {seconds} ' +
                 'seconds.'),
        values: { seconds: SerialLink.WriteLimit / 1000 },
      }));
      this.closed = null;
      this.ring.answer(true);
    } catch (error) {
      this.link = null;
      // The browser's own reason is said as the browser gave it.
      this.notify(error instanceof SaidError
        ? { kind: 'port-refused', text: error.text, values: error.values }
        : { kind: 'port-refused', text: error.message || String(error) });
      this.ring.answer(false);
    }
  }

  write(bytes) {
    this.link?.write(bytes);
  }

  close() {
    if (this.link && this.closed === null) {
      this.closed = this.link.close().then((done) => {
        if (!done) {
          this.notify({
            kind: 'port-stuck',
            text: N_('The port did not close within {seconds} seconds and stays busy: unplug ' +
                     'the adapter and plug it in again (or close the browser) before the next ' +
                     'download.'),
            values: { seconds: 2 * SerialLink.CloseLimit / 1000 },
          });
        }
      });
    }
  }

  // A core that ended without letting the port go (it failed) leaves it to the keeper.
  async release() {
    await this.opening;
    this.close();
    await this.closed;
    this.link = null;
    this.opening = null;
    this.closed = null;
  }

  // The port went away (unplugged): the core's reads fail at once rather than time out.
  lost(port) {
    if (this.link?.port === port) {
      this.ring.fail();
    }
  }
}
