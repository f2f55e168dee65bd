// Bytes from the page's serial reader to the download core in the worker, through one
// SharedArrayBuffer: a ring with one writer (the page) and one reader (the worker), and a
// reply cell through which the page answers the worker's questions (port open? dialog
// dismissed?). Whoever waits sleeps in Atomics.wait (worker) or Atomics.waitAsync (page).
'use strict';

class SerialRing {
  static Size = 1 << 16;  // a power of two: positions are running byte counts
  static Cells = 8;
  static Written = 0;  // bytes put in since the port opened, modulo 2^32
  static Taken = 1;  // bytes taken out
  static Events = 2;  // counts every put and the failure, so that a waiter cannot miss one
  static Failed = 3;  // 1 once the port has failed (unplugged, read error)
  static Reply = 4;  // 0 while a question is open; Yes or No once the page has answered
  static Yes = 1;
  static No = 2;
  // The longest the worker waits for an answer: whoever holds the port gives up opening it
  // sooner (SerialLink.OpenLimit), so only a holder that is gone leaves a question unanswered.
  static AnswerLimit = 15000;

  constructor(buffer) {
    this.buffer = buffer;
    this.cells = new Int32Array(buffer, 0, SerialRing.Cells);
    this.bytes = new Uint8Array(buffer, SerialRing.Cells * 4, SerialRing.Size);
    this.seen = 0;
  }

  static create() {
    return new SerialRing(new SharedArrayBuffer(SerialRing.Cells * 4 + SerialRing.Size));
  }

  // The page's side.

  // A freshly opened port starts with nothing waiting and nothing failed.
  reset() {
    Atomics.store(this.cells, SerialRing.Written, 0);
    Atomics.store(this.cells, SerialRing.Taken, 0);
    Atomics.store(this.cells, SerialRing.Failed, 0);
    this.signal();
  }

  // Puts every byte of `chunk` in, waiting for room when the worker has not taken enough.
  async put(chunk) {
    let offset = 0;
    while (offset < chunk.length) {
      const written = Atomics.load(this.cells, SerialRing.Written);
      const taken = Atomics.load(this.cells, SerialRing.Taken);
      const room = SerialRing.Size - ((written - taken) | 0);
      if (room === 0) {
        await Atomics.waitAsync(this.cells, SerialRing.Taken, taken).value;
        continue;
      }
      const start = written & (SerialRing.Size - 1);
      const count = Math.min(room, chunk.length - offset, SerialRing.Size - start);
      this.bytes.set(chunk.subarray(offset, offset + count), start);
      offset += count;
      Atomics.store(this.cells, SerialRing.Written, (written + count) | 0);
      this.signal();
    }
  }

  // The port is closing: what is left is dropped, so that a put waiting for room goes on.
  discard() {
    Atomics.store(this.cells, SerialRing.Taken, Atomics.load(this.cells, SerialRing.Written));
    Atomics.notify(this.cells, SerialRing.Taken);
  }

  fail() {
    Atomics.store(this.cells, SerialRing.Failed, 1);
    this.signal();
  }

  answer(yes) {
    Atomics.store(this.cells, SerialRing.Reply, yes ? SerialRing.Yes : SerialRing.No);
    Atomics.notify(this.cells, SerialRing.Reply);
  }

  signal() {
    Atomics.add(this.cells, SerialRing.Events, 1);
    Atomics.notify(this.cells, SerialRing.Events);
  }

  // The worker's side.

  failed() {
    return Atomics.load(this.cells, SerialRing.Failed) !== 0;
  }

  // Copies what is waiting into `view` without blocking: how many bytes, or -1 once the port
  // has failed and nothing is left.
  take(view) {
    this.seen = Atomics.load(this.cells, SerialRing.Events);
    const written = Atomics.load(this.cells, SerialRing.Written);
    const taken = Atomics.load(this.cells, SerialRing.Taken);
    let count = Math.min(view.length, (written - taken) | 0);
    if (count === 0) {
      return this.failed() ? -1 : 0;
    }
    const start = taken & (SerialRing.Size - 1);
    const first = Math.min(count, SerialRing.Size - start);
    view.set(this.bytes.subarray(start, start + first), 0);
    view.set(this.bytes.subarray(0, count - first), first);
    Atomics.store(this.cells, SerialRing.Taken, (taken + count) | 0);
    Atomics.notify(this.cells, SerialRing.Taken);
    return count;
  }

  // Sleeps until something happens after the last take, or `milliseconds` pass.
  wait(milliseconds) {
    Atomics.wait(this.cells, SerialRing.Events, this.seen, milliseconds);
  }

  // Opens a question to the page; `awaitAnswer` sleeps until it has answered, or AnswerLimit
  // has passed: no answer in time is a no.
  ask() {
    Atomics.store(this.cells, SerialRing.Reply, 0);
  }

  awaitAnswer(milliseconds = SerialRing.AnswerLimit) {
    Atomics.wait(this.cells, SerialRing.Reply, 0, milliseconds);
    return Atomics.load(this.cells, SerialRing.Reply) === SerialRing.Yes;
  }
}
