// The ring between the page's serial reader and the core's worker, on its own: what the timed
// reads of TWebSerialIO rest on.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';
import { Worker } from 'node:worker_threads';

const source = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'site',
                         'serial_ring.js');
const code = `${readFileSync(source, 'utf8')}\nthis.SerialRing = SerialRing;`;
const sandbox = { SharedArrayBuffer, Atomics, Int32Array, Uint8Array, Math };
vm.runInNewContext(code, sandbox);
const { SerialRing } = sandbox;

const bytes = (n, from = 0) => Uint8Array.from({ length: n }, (_, i) => (from + i) & 0xff);

test('bytes come out as they went in, across the end of the ring and in pieces', async () => {
  const ring = SerialRing.create();
  ring.reset();
  const sent = bytes(SerialRing.Size - 100);
  await ring.put(sent);
  const first = new Uint8Array(SerialRing.Size - 100);
  assert.equal(ring.take(first), SerialRing.Size - 100);
  assert.deepEqual(first, sent);
  // The next 300 bytes wrap around the end; they are taken in two reads.
  const more = bytes(300, 7);
  await ring.put(more);
  const a = new Uint8Array(120);
  const b = new Uint8Array(500);
  assert.equal(ring.take(a), 120);
  assert.equal(ring.take(b), 180);
  assert.deepEqual([...a, ...b.subarray(0, 180)], [...more]);
  assert.equal(ring.take(b), 0, 'nothing waiting');
});

test('a failed port gives what is left first, then -1', async () => {
  const ring = SerialRing.create();
  ring.reset();
  await ring.put(bytes(3));
  ring.fail();
  const out = new Uint8Array(10);
  assert.equal(ring.take(out), 3);
  assert.equal(ring.take(out), -1);
  ring.reset();
  assert.equal(ring.take(out), 0, 'a port opened again starts clean');
});

test('a full ring holds the writer until bytes are taken, or until the port closes',
     { timeout: 10000 }, async () => {
  for (const release of ['take', 'discard']) {
    const ring = SerialRing.create();
    ring.reset();
    let done = false;
    const putting = ring.put(bytes(SerialRing.Size + 10)).then(() => {
      done = true;
    });
    await new Promise((resolve) => setTimeout(resolve, 50));
    assert.equal(done, false, `${release}: waits for room`);
    if (release === 'take') {
      assert.equal(ring.take(new Uint8Array(10)), 10);
    } else {
      ring.discard();
    }
    await putting;
    assert.equal(done, true);
  }
});

// The worker's wait, in a thread of its own as in the browser: it sleeps until the page puts
// bytes, and no longer than it was asked to when none come.
test('the reader sleeps until bytes arrive or its time is up', { timeout: 20000 }, async () => {
  const ring = SerialRing.create();
  ring.reset();
  const reader = new Worker(`
    const { parentPort, workerData } = require('node:worker_threads');
    ${readFileSync(source, 'utf8')}
    const ring = new SerialRing(workerData);
    const out = new Uint8Array(4);
    const times = [];
    for (const wait of [2000, 300]) {
      ring.take(out);
      parentPort.postMessage('waiting');
      const start = performance.now();
      ring.wait(wait);
      times.push([performance.now() - start, ring.take(out)]);
    }
    parentPort.postMessage(times);
  `, { eval: true, workerData: ring.buffer });
  // The bytes come 200 ms after the reader has begun its first wait.
  reader.once('message', () => setTimeout(() => ring.put(bytes(2)), 200));
  const [[woken, taken], [idle, none]] = await new Promise((resolve, reject) => {
    reader.on('message', (message) => {
      if (Array.isArray(message)) {
        resolve(message);
      }
    });
    reader.once('error', reject);
  });
  assert.equal(taken, 2);
  assert.ok(woken >= 100 && woken < 1500, `woken by the bytes after ${woken} ms`);
  assert.equal(none, 0);
  assert.ok(idle >= 250 && idle < 2000, `gave up after ${idle} ms`);
});

// The worker's questions to whoever holds the port: an answer wakes it at once, and a holder that
// never answers costs it no more than the limit, as a no.
test('a question is answered, or taken as a no once its time is up', { timeout: 20000 },
     async () => {
  const ring = SerialRing.create();
  const asker = new Worker(`
    const { parentPort, workerData } = require('node:worker_threads');
    ${readFileSync(source, 'utf8')}
    const ring = new SerialRing(workerData);
    const answers = [];
    for (const limit of [5000, 300]) {
      ring.ask();
      parentPort.postMessage('asking');
      const start = performance.now();
      answers.push([ring.awaitAnswer(limit), performance.now() - start]);
    }
    parentPort.postMessage(answers);
  `, { eval: true, workerData: ring.buffer });
  // The first question is answered 100 ms after it is asked; the second never.
  asker.once('message', () => setTimeout(() => ring.answer(true), 100));
  const [[yes, answered], [no, unanswered]] = await new Promise((resolve, reject) => {
    asker.on('message', (message) => {
      if (Array.isArray(message)) {
        resolve(message);
      }
    });
    asker.once('error', reject);
  });
  assert.equal(yes, true);
  assert.ok(answered >= 50 && answered < 2500, `answered after ${answered} ms`);
  assert.equal(no, false);
  assert.ok(unanswered >= 250 && unanswered < 2500, `a no after ${unanswered} ms`);
});
