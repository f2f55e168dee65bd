// The page in headless Chromium, downloading into lumetra-sim through the stand-in serial port
// and the bridge: what a person sees, and what lands in the device's flash.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdir, mkdtemp, readFile, rm, truncate, writeFile } from 'node:fs/promises';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startDevice } from './bridge.js';
import { dismissMessage, downloadDone, launchBrowser, launchProfile, openPage, portRecord,
         randomImage, root, startHeaderSite, startPlainSite, startSite } from './harness.js';

const screenshotPath = process.env.LUMETRA_WEB_SCREENSHOT ??
                       path.join(root, 'build', 'web', 'mid-download.png');
const helpShotPath = path.join(path.dirname(screenshotPath), 'port-help.png');


async function pickFile(page, name, bytes) {
  await page.setInputFiles('#file', { name, mimeType: 'application/octet-stream', buffer: bytes });
}

// Drops the file on the drop zone as a person drags it from the file manager.
async function dropFile(page, name, bytes) {
  await page.evaluate(({ name, data }) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([Uint8Array.from(data)], name));
    const zone = document.getElementById('drop');
    zone.dispatchEvent(new DragEvent('dragover', { dataTransfer: transfer, cancelable: true }));
    zone.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, cancelable: true }));
  }, { name, data: [...bytes] });
}


const enabled = (page) => page.evaluate(() => ({
  connect: !document.getElementById('connect').disabled,
  file: !document.getElementById('file').disabled,
  download: !document.getElementById('download').disabled,
}));
// The lines kept under the status line after a failure.
const advice = (page) => page.$$eval('#advice p', (lines) => lines.map((line) => line.textContent));
const history = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('lumetra.history') ?? '[]'));

let site;
let browser;
before(async () => {
  site = await startSite();
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await site?.stop();
});

// The help's checks, each as a person must find it, in this order.
const helpChecks = [/boot monitor/, /charge-only/, /Windows and macOS.*driver/,
                    /Linux.*dialout.*snap connect chromium:raw-usb/, /other program.*close it/];

async function readHelp(page) {
  await page.waitForSelector('#help[open]', { timeout: 10000 });
  return page.evaluate(() => {
    const reason = document.getElementById('help-reason');
    return {
      caption: document.getElementById('help-caption').textContent,
      reason: reason.hidden ? null : reason.textContent,
      checks: [...document.querySelectorAll('#help-checks li')]
        .map((item) => item.textContent.replace(/\s+/g, ' ')),
    };
  });
}

describe('downloads into lumetra-sim', () => {
  const holders = [
    { holder: 'a worker of its own', serialInWorkers: true },
    { holder: 'the page', serialInWorkers: false },
  ];
  for (const { holder, serialInWorkers } of holders) {
    test(`a whole download lands byte for byte in the flash, the port held by ${holder}; the ` +
         'page guards it meanwhile', { timeout: 60000 }, async (t) => {
      // Paced, so that there is time to look at the page in the middle of the stream.
      const device = await startDevice(['--baud', '460800']);
      t.after(() => device.stop());
      const page = await openPage(browser, site.url, device.url, null, { serialInWorkers });
      const image = randomImage(131072, 7);

      assert.match(await page.innerText('#purpose'),
                   /^Writes a firmware image into your calculator's flash over a serial cable/);
      assert.deepEqual(await enabled(page), { connect: true, file: true, download: false },
                       'Download waits for a port');
      await page.click('#connect');
      assert.equal(await page.textContent('#port'), 'FTDI FT232R (0403:6001)');
      await dropFile(page, 'os.bin', image);
      assert.equal(await page.textContent('#file-name'), 'os.bin');

      const done = downloadDone(page);
      await page.click('#download');
      await page.waitForFunction(() => {
        const m = /^sent (\d+)\/128KB$/.exec(document.getElementById('status').textContent);
        return m !== null && Number(m[1]) >= 40;
      }, null, { timeout: 30000 });
      assert.deepEqual(await enabled(page), { connect: false, file: false, download: false });
      await mkdir(path.dirname(screenshotPath), { recursive: true });
      await page.screenshot({ path: screenshotPath });
      // A second start is turned away: the one link stays the only one.
      await page.evaluate(() => document.getElementById('download').click());
      // Leaving asks first; staying keeps the download going.
      const leaving = new Promise((resolve) => page.once('dialog', (dialog) => {
        resolve(dialog.type());
        dialog.dismiss();
      }));
      await page.close({ runBeforeUnload: true });
      assert.equal(await leaving, 'beforeunload');

      assert.equal(await done, 0, 'DownloadOutcome::Done');
      assert.match(await page.textContent('#status'), /^sent in \d+ seconds$/);
      assert.deepEqual(await page.evaluate(() => {
        const bar = document.getElementById('progress');
        return [bar.max, bar.value];
      }), [512, 512], 'the bar is full');
      assert.deepEqual(await enabled(page), { connect: true, file: true, download: true });
      assert.deepEqual(await history(page), ['os.bin']);
      const serial = await portRecord(page);
      assert.equal(await page.evaluate(() => window.standInSerial.opens.length),
                   serialInWorkers ? 0 : 1, `the port is held by ${holder}`);
      assert.deepEqual(serial.opens, [{ baudRate: 115200, dataBits: 8, parity: 'none', stopBits: 1,
                                        flowControl: 'none' }]);
      assert.deepEqual(serial.signals, [{ dataTerminalReady: false, requestToSend: false }]);
      assert.equal(serial.closes, 1);
      assert.equal(device.counts.connections, 1);

      assert.equal((await device.exited).code, 0, 'the simulator saw no deviation');
      assert.ok((await device.flash()).equals(image), 'the flash holds the image');
      const report = await device.report();
      assert.deepEqual(report.deviations, []);
      assert.equal(report.page_commands.count, 512);
    });
  }

  test('a page the device rejects is sent again', { timeout: 60000 }, async (t) => {
    const device = await startDevice(['--fault', 'corrupt-page=7:2']);
    t.after(() => device.stop());
    const page = await openPage(browser, site.url, device.url);
    const image = randomImage(130817, 11);
    await page.click('#connect');
    await pickFile(page, 'short-last-page.bin', image);

    const done = downloadDone(page);
    await page.click('#download');
    assert.equal(await done, 0);

    assert.equal((await device.exited).code, 0);
    const flash = await device.flash();
    assert.ok(flash.subarray(0, image.length).equals(image));
    assert.ok(flash.subarray(image.length).equals(Buffer.alloc(131072 - image.length)),
              'the last page is filled with zeros');
    const report = await device.report();
    assert.deepEqual(report.resent_pages, [{ page: 7, times: 2 }]);
  });

  test("a failed page stream: the system's message, then the page and what to do, as the " +
       'command line says them', { timeout: 60000 }, async (t) => {
    const cases = [
      { fault: 'corrupt-page=7:10',
        cause: 'page 8 of 512 was rejected ten times (its check byte did not match): the flash ' +
               'is partly written\ncheck the cable, then reset the calculator into its boot ' +
               'monitor and flash again' },
      { fault: 'stall-after-page=20',
        cause: 'no answer to page 22 of 512 for a second: the flash is partly written\nreset ' +
               'the calculator into its boot monitor and flash again' },
    ];
    for (const c of cases) {
      const device = await startDevice(['--fault', c.fault]);
      t.after(() => device.stop());
      const page = await openPage(browser, site.url, device.url);
      await page.click('#connect');
      await pickFile(page, 'os.bin', randomImage(131072, 29));
      const done = downloadDone(page);
      await page.click('#download');
      assert.equal(await done, 7, 'DownloadOutcome::StreamFailed');
      assert.deepEqual(await dismissMessage(page, 10000),
                       { caption: 'Error', text: 'timeout waiting for ACK', cause: c.cause });
      assert.equal(await page.textContent('#status'), 'download failed', 'not "sent in"');
      assert.equal(await page.evaluate(() => document.getElementById('progress').value), 0);
      assert.deepEqual(await advice(page), ['timeout waiting for ACK', ...c.cause.split('\n')],
                       'what to do stays in sight once the box is closed');
      assert.deepEqual(await history(page), [], 'a part of the image is not an image sent');
      await page.context().close();
    }
  });

  test('a silent device shows "Unable to connect" after its three attempts; the saved log ' +
       'tells what happened', { timeout: 60000 }, async (t) => {
    const device = await startDevice(['--fault', 'silent']);
    t.after(() => device.stop());
    const page = await openPage(browser, site.url, device.url);
    await page.click('#connect');
    const image = randomImage(131072, 3);
    const sha256 = createHash('sha256').update(image).digest('hex');
    await pickFile(page, 'os.bin', image);

    const done = downloadDone(page);
    const started = Date.now();
    await page.click('#download');
    const shown = await dismissMessage(page, 20000);
    const seconds = (Date.now() - started) / 1000;

    assert.deepEqual(shown, { caption: 'Error', text: 'Unable to connect' });
    assert.ok(seconds > 2.5 && seconds < 15, `three one-second attempts took ${seconds} s`);
    assert.equal(await done, 4, 'DownloadOutcome::MonitorSilent');
    // Then what to check, as when no port comes; and nothing reads as sent.
    const help = await readHelp(page);
    assert.equal(help.caption, 'The calculator did not answer');
    assert.equal(help.reason, null);
    helpChecks.forEach((check, i) => assert.match(help.checks[i], check));
    await page.click('#help-ok');
    assert.equal(await page.textContent('#status'), 'download failed');
    assert.equal(await page.evaluate(() => document.getElementById('progress').value), 0);
    assert.equal(device.counts.fromDevice, 0);
    assert.equal(device.counts.toDevice, 15, 'three times the wake bytes and N#');
    assert.deepEqual(await history(page), [], 'the link was open, but nothing was sent');
    assert.deepEqual(await enabled(page), { connect: true, file: true, download: true });
    assert.deepEqual(await advice(page), ['Unable to connect']);
    await page.waitForFunction(() => document.activeElement.id === 'download', null,
                               { timeout: 5000 });

    const [saved] = await Promise.all([page.waitForEvent('download'), page.click('#save-log')]);
    assert.match(saved.suggestedFilename(), /^lumetra-log-\d{8}-\d{6}\.txt$/);
    const [head, steps] = (await readFile(await saved.path(), 'utf8')).split('\n\n');
    const lines = head.split('\n');
    assert.match(lines[0], /^Lumetra page \d+\.\d+\.\d+/);
    assert.match(lines[1], /^Browser: .*Chrom/);
    assert.equal(lines[3],
                 'Port: FTDI FT232R (0403:6001), {"usbVendorId":1027,"usbProductId":24577}');
    // Each step after its time, in the order they happened.
    const timed = steps.trim().split('\n').map((line) => {
      const [, at, text] = /^(\S+Z)  (.*)$/.exec(line);
      return { at: Date.parse(at), text };
    });
    assert.deepEqual(timed.map((step) => step.at), timed.map((step) => step.at).sort());
    const texts = timed.map((step) => step.text);
    // The worker says it holds the port when it has taken it, before or after the choice is
    // logged: only that it is said.
    assert.ok(texts.includes('the port is held by a worker of its own'), texts.join('\n'));
    const expected = ['port chosen: FTDI FT232R (0403:6001)',
                      `image chosen: os.bin, 131072 bytes, SHA-256 ${sha256}`,
                      'download started: os.bin to FTDI FT232R (0403:6001)', 'link opened',
                      'waking the boot monitor',
                      'waking the boot monitor, attempt 2', 'waking the boot monitor, attempt 3',
                      'download ended: monitor silent (4)',
                      'message "Error": Unable to connect',
                      'help shown: The calculator did not answer'];
    let from = 0;
    for (const text of expected) {
      const found = texts.indexOf(text, from);
      assert.ok(found >= 0, `the log holds "${text}" after what came before:\n${texts.join('\n')}`);
      from = found + 1;
    }

    // The advice stays until the next download, which starts without it.
    const again = downloadDone(page);
    await page.click('#download');
    assert.equal(await page.isVisible('#advice'), false);
    await again;
    await page.context().close();
  });
});

// An address where nothing listens: the stand-in port cannot open, as a port another program holds.
async function deadAddress() {
  const server = net.createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return `ws://127.0.0.1:${port}/`;
}

describe('every wait of the port has an end', () => {
  // The port's own worker holds the port, or the page does: the same link code on either thread.
  const cases = [
    { name: 'an adapter that stops taking bytes in the middle of the stream',
      standIn: { stallAfter: 20000 }, device: [], outcome: 7,
      messages: [{ caption: 'Error', text: /^timeout waiting for ACK$/,
                   cause: new RegExp('^no answer to page \\d+ of 512 for a second: the flash ' +
                                     'is partly written\nreset the calculator') },
                 { caption: 'Lumetra',
                   text: /^The port stopped taking bytes: a write did not finish within 5 s/ }] },
    { name: 'a port that will not close', standIn: { closeHangs: true },
      device: ['--fault', 'silent'], outcome: 4,
      messages: [{ caption: 'Error', text: /^Unable to connect$/ },
                 { caption: 'Lumetra',
                   text: /^The port did not close within 10 seconds and stays busy: unplug/ }] },
  ];
  for (const c of cases) {
    for (const serialInWorkers of [true, false]) {
      test(`${c.name} (the port held by ${serialInWorkers ? 'its worker' : 'the page'}): the ` +
           'download ends with a message and the controls come back', { timeout: 60000 },
           async (t) => {
        const device = await startDevice(c.device);
        t.after(() => device.stop());
        const page = await openPage(browser, site.url, device.url, null,
                                    { serialInWorkers, standIn: c.standIn });
        await page.click('#connect');
        await pickFile(page, 'os.bin', randomImage(131072, 31));
        const done = downloadDone(page);
        const started = Date.now();
        await page.click('#download');
        assert.equal(await done, c.outcome);
        const seconds = (Date.now() - started) / 1000;
        assert.ok(seconds < 30, `the download ended after ${seconds} s`);
        assert.deepEqual(await enabled(page), { connect: true, file: true, download: true });
        for (const expected of c.messages) {
          const shown = await dismissMessage(page, 10000);
          assert.equal(shown.caption, expected.caption);
          assert.match(shown.text, expected.text);
          if (expected.cause) {
            assert.match(shown.cause, expected.cause);
          }
        }
        assert.equal(await page.textContent('#status'), 'download failed');
        await page.context().close();
      });
    }
  }
});

describe('two adapters', () => {
  const ftdi = { usbVendorId: 0x0403, usbProductId: 0x6001 };
  const ch340 = { usbVendorId: 0x1a86, usbProductId: 0x7523 };
  // The port's worker lists the ports in the other order than the page: it must still open the
  // one the person chose, or leave the port to the page.
  const cases = [
    { name: 'two identical adapters', infos: [ftdi, ftdi], holder: 'the page' },
    { name: 'two adapters of different kinds', infos: [ftdi, ch340],
      holder: 'a worker of its own' },
  ];
  for (const c of cases) {
    test(`${c.name}: the very port the person chose takes the image, held by ${c.holder}`,
         { timeout: 60000 }, async (t) => {
      const devices = [await startDevice(), await startDevice()];
      t.after(() => Promise.all(devices.map((device) => device.stop())));
      const page = await openPage(browser, site.url, devices.map((device) => device.url), null,
                                  { standIn: { infos: c.infos, workerReversed: true } });
      // This site was given both; the person chose the second one last.
      for (const choose of [0, 1]) {
        await page.evaluate((i) => {
          window.standInSerial.choose = i;
        }, choose);
        await page.click('#connect');
      }
      const image = randomImage(131072, 37);
      await pickFile(page, 'os.bin', image);
      const done = downloadDone(page);
      await page.click('#download');
      assert.equal(await done, 0);
      assert.equal((await devices[1].exited).code, 0);
      assert.ok((await devices[1].flash()).equals(image), 'the chosen port took the image');
      assert.equal(devices[0].counts.connections, 0, 'the other port was never opened');
      const pageOpened = await page.evaluate(() => window.standInSerial.opened);
      assert.deepEqual(pageOpened, c.holder === 'the page' ? [1] : []);
      await page.context().close();
    });
  }
});

describe('help when the port will not come', () => {
  test('a chooser closed with nothing chosen shows what to check, in order', async () => {
    const page = await openPage(browser, site.url, await deadAddress());
    await page.evaluate(() => {
      window.standInSerial.chooserEmpty = true;
    });
    await page.click('#connect');
    const help = await readHelp(page);
    assert.equal(help.caption, 'No port was chosen');
    assert.equal(help.reason, null);
    assert.equal(help.checks.length, helpChecks.length);
    helpChecks.forEach((check, i) => assert.match(help.checks[i], check));
    await mkdir(path.dirname(helpShotPath), { recursive: true });
    await page.screenshot({ path: helpShotPath });
    await page.click('#help-ok');
    assert.equal(await page.isVisible('#help'), false);
    assert.equal(await page.textContent('#port'), '');
    assert.equal(await page.isEnabled('#download'), false);
    await page.context().close();
  });

  test("a port that will not open: the system's message, then what to check", async () => {
    const page = await openPage(browser, site.url, await deadAddress());
    await page.click('#connect');
    await pickFile(page, 'os.bin', randomImage(131072, 17));
    const done = downloadDone(page);
    await page.click('#download');
    assert.deepEqual(await dismissMessage(page, 10000),
                     { caption: 'error', text: 'Error, cound not connect to calculator',
                       cause: 'FTDI FT232R (0403:6001) would not open in this browser: what to ' +
                              'check follows' });
    assert.equal(await done, 3, 'DownloadOutcome::PortUnavailable');
    const help = await readHelp(page);
    assert.equal(help.caption, 'The port would not open');
    assert.equal(help.reason, 'The browser said: Failed to open serial port.');
    await page.click('#help-ok');
    assert.deepEqual(await history(page), [], 'the link never opened');
    assert.deepEqual(await enabled(page), { connect: true, file: true, download: true });
    await page.context().close();
  });
});

describe('the chosen port by name', () => {
  const cases = [
    { info: { usbVendorId: 0x1a86, usbProductId: 0x7523 }, shown: 'CH340 (1a86:7523)' },
    { info: { usbVendorId: 0x067b, usbProductId: 0x2303 }, shown: 'Prolific PL2303 (067b:2303)' },
    { info: { usbVendorId: 0x10c4, usbProductId: 0xea60 },
      shown: 'Silicon Labs CP210x (10c4:ea60)' },
    { info: { usbVendorId: 0x1234, usbProductId: 0xabcd }, shown: 'USB 1234:abcd' },
    { info: {}, shown: 'Serial port' },
  ];
  test('the table names the common adapters, the numbers alone for the rest', async () => {
    const page = await openPage(browser, site.url, 'ws://127.0.0.1:9/');
    for (const c of cases) {
      await page.evaluate((info) => {
        window.standInSerial.info = info;
      }, c.info);
      await page.click('#connect');
      assert.equal(await page.textContent('#port'), c.shown);
      assert.equal(await page.isEnabled('#download'), true);
    }
    await page.context().close();
  });
});

describe('the image, checked when it is picked', () => {
  const rule = 'The image must be 130817 to 131072 bytes';
  const noImage = 'no image is chosen: drop the image on the page, or choose it with Browse';
  const cases = [
    { name: 'one byte too few', size: 130816,
      cause: 'wrong.bin holds 130,816 bytes; an image holds 130,817 to 131,072 bytes (512 pages ' +
             'of 256)' },
    { name: 'one byte too many', size: 131073,
      cause: 'wrong.bin holds 131,073 bytes; an image holds 130,817 to 131,072 bytes (512 pages ' +
             'of 256)' },
    // Sparse: the file system holds none of its bytes, and the page must not read them either.
    { name: 'eight gigabytes, refused by its size', size: 8 * 2 ** 30, sparse: true,
      cause: 'huge.bin holds 8,589,934,592 bytes; an image holds 130,817 to 131,072 bytes (512 ' +
             'pages of 256)' },
  ];
  for (const c of cases) {
    test(`${c.name}: refused with its size before any port is chosen`, { timeout: 30000 },
         async (t) => {
      const device = await startDevice();
      t.after(() => device.stop());
      const page = await openPage(browser, site.url, device.url);
      await page.waitForSelector('html[data-core="ready"]');
      if (c.sparse) {
        const folder = await mkdtemp(path.join(tmpdir(), 'lumetra-web-image-'));
        t.after(() => rm(folder, { recursive: true, force: true }));
        const huge = path.join(folder, 'huge.bin');
        await writeFile(huge, '');
        await truncate(huge, c.size);
        await page.setInputFiles('#file', huge);
      } else {
        await pickFile(page, 'wrong.bin', randomImage(c.size, 5));
      }
      assert.deepEqual(await dismissMessage(page, 10000),
                       { caption: 'error', text: rule, cause: c.cause });
      assert.equal(await page.textContent('#port'), '', 'no port was chosen');
      assert.equal(await page.textContent('#file-name'), 'Drop the image here');
      assert.equal(await page.textContent('#image-size'), '');
      assert.equal(await page.isVisible('#image-sha256'), false);
      // The refused file is not the one sent: with a port, Download finds no image.
      await page.click('#connect');
      const done = downloadDone(page);
      await page.click('#download');
      assert.deepEqual(await dismissMessage(page, 10000),
                       { caption: 'error', text: 'Can not find the file', cause: noImage });
      assert.equal(await done, 1, 'DownloadOutcome::FileMissing');
      assert.equal((await portRecord(page)).opens.length, 0);
      assert.deepEqual(device.counts, { connections: 0, toDevice: 0, fromDevice: 0 });
      assert.deepEqual(await history(page), []);
      assert.equal(await page.textContent('#status'), 'download failed');
    });
  }

  test('no image chosen: "Can not find the file" before the port opens', async (t) => {
    const device = await startDevice();
    t.after(() => device.stop());
    const page = await openPage(browser, site.url, device.url);
    await page.click('#connect');
    const done = downloadDone(page);
    await page.click('#download');
    assert.deepEqual(await dismissMessage(page, 10000),
                     { caption: 'error', text: 'Can not find the file', cause: noImage });
    await done;
    assert.equal((await portRecord(page)).opens.length, 0);
    assert.deepEqual(device.counts, { connections: 0, toDevice: 0, fromDevice: 0 });
  });

  test('an image that fits shows its size and SHA-256 as soon as it is picked', async () => {
    const page = await openPage(browser, site.url, 'ws://127.0.0.1:9/');
    for (const [name, size] of [['first.bin', 131072], ['second.bin', 130817]]) {
      const image = randomImage(size, size);
      await dropFile(page, name, image);
      const sha256 = createHash('sha256').update(image).digest('hex');
      await page.waitForFunction((hex) => document.getElementById('image-sha256').textContent ===
                                          hex, sha256);
      assert.equal(await page.textContent('#image-size'),
                   `${size.toLocaleString('en-US')} bytes, as the loader takes them`);
      assert.equal(await page.isVisible('#image-sha256'), true, 'the fingerprint is in sight');
      assert.equal(await page.textContent('#file-name'), name);
    }
    assert.equal(await page.isEnabled('#download'), false, 'Download still waits for a port');
    await page.context().close();
  });
});

test('a browser without Web Serial is told so, and which browsers have it', async () => {
  const page = await openPage(browser, site.url, null);
  const notice = page.locator('#unsupported');
  assert.ok(await notice.isVisible());
  assert.match(await notice.textContent(),
               /^This browser has no Web Serial.*desktop browsers built on Chromium have it/);
  assert.deepEqual(await enabled(page), { connect: false, file: false, download: false });
  await page.context().close();
});

describe('on any static host, and offline', () => {
  const navigation = (page) => page.evaluate(() => ({
    isolated: window.crossOriginIsolated,
    type: performance.getEntriesByType('navigation')[0].type,
  }));

  // A whole download from `page` into a fresh simulator; the flash must hold the image.
  async function downloadInto(page, device, seed) {
    await page.click('#connect');
    const image = randomImage(131072, seed);
    await pickFile(page, 'os.bin', image);
    const done = downloadDone(page);
    await page.click('#download');
    assert.equal(await done, 0);
    assert.equal((await device.exited).code, 0);
    assert.ok((await device.flash()).equals(image), 'the flash holds the image');
  }

  test('a server that sends no isolation headers: the page reloads once, isolated by its ' +
       'service worker, downloads, then downloads again offline', { timeout: 90000 }, async (t) => {
    const plain = await startPlainSite();
    const context = await browser.newContext({ viewport: { width: 800, height: 600 } });
    const devices = [await startDevice(), await startDevice()];
    t.after(async () => {
      await context.close();
      await Promise.all(devices.map((device) => device.stop()));
      await plain.stop();
    });
    const headers = (await fetch(plain.url)).headers;
    assert.equal(headers.get('cross-origin-opener-policy'), null, 'a server without the headers');

    const page = await openPage(browser, plain.url, devices[0].url, context);
    await page.waitForSelector('html[data-core="ready"]', { timeout: 20000 });
    assert.deepEqual(await navigation(page), { isolated: true, type: 'reload' });
    assert.equal(await page.isVisible('#unsupported'), false);
    await downloadInto(page, devices[0], 19);

    await plain.stop();
    const offline = await openPage(browser, plain.url, devices[1].url, context);
    await offline.waitForSelector('html[data-core="ready"]', { timeout: 20000 });
    assert.deepEqual(await navigation(offline), { isolated: true, type: 'navigate' },
                     'the kept page is isolated at once');
    await downloadInto(offline, devices[1], 23);
  });

  test('a server that sends the headers: no reload; once loaded, the page downloads with its ' +
       'server gone', { timeout: 60000 }, async (t) => {
    const ownSite = await startSite();
    const device = await startDevice();
    t.after(async () => {
      await device.stop();
      await ownSite.stop();
    });
    const page = await openPage(browser, ownSite.url, device.url);
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null &&
                                     document.documentElement.dataset.core === 'ready');
    assert.deepEqual(await navigation(page), { isolated: true, type: 'navigate' });
    await ownSite.stop();
    await page.reload();
    await page.waitForSelector('html[data-core="ready"]', { timeout: 20000 });
    await downloadInto(page, device, 13);
    await page.context().close();
  });

  test('a page its service worker cannot isolate reloads once only, then says why',
       { timeout: 30000 }, async (t) => {
    // The server forbids isolation itself; the service worker keeps the server's headers.
    const forbidding = await startHeaderSite({ 'Permissions-Policy': 'cross-origin-isolated=()' });
    t.after(() => forbidding.stop());
    const context = await browser.newContext();
    t.after(() => context.close());
    let loads = 0;
    context.on('page', (opened) => opened.on('load', () => {
      loads += 1;
    }));
    const page = await openPage(browser, forbidding.url, await deadAddress(), context);
    await page.waitForSelector('#unsupported:not([hidden])', { timeout: 20000 });
    assert.match(await page.textContent('#unsupported'), /could not isolate itself/);
    assert.deepEqual(await navigation(page), { isolated: false, type: 'reload' });
    await new Promise((resolve) => setTimeout(resolve, 2000));
    assert.equal(loads, 2, 'the first load and one reload');
  });

  test('where no service worker may run, the page says why and does not reload',
       { timeout: 30000 }, async (t) => {
    const plain = await startPlainSite();
    const context = await browser.newContext({ serviceWorkers: 'block' });
    t.after(async () => {
      await context.close();
      await plain.stop();
    });
    const page = await openPage(browser, plain.url, await deadAddress(), context);
    await page.waitForSelector('#unsupported:not([hidden])', { timeout: 10000 });
    assert.match(await page.textContent('#unsupported'),
                 /could not isolate itself.*service worker did not start/);
    assert.deepEqual(await navigation(page), { isolated: false, type: 'navigate' });
    assert.deepEqual(await enabled(page), { connect: false, file: false, download: false });
  });
});

test('Chromium finds the page installable as an app, with its icon', { timeout: 30000 },
     async (t) => {
  const folder = await mkdtemp(path.join(tmpdir(), 'lumetra-web-profile-'));
  const context = await launchProfile(folder);
  t.after(async () => {
    await context.close();
    await rm(folder, { recursive: true, force: true });
  });
  const page = await context.newPage();
  await page.goto(site.url);
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
  const devtools = await context.newCDPSession(page);
  const manifest = await devtools.send('Page.getAppManifest');
  assert.deepEqual(manifest.errors, []);
  assert.deepEqual(JSON.parse(manifest.data).icons.map((icon) => icon.src), ['lumetra.svg']);
  const icon = await page.evaluate(async () => {
    const response = await fetch('lumetra.svg');
    return { type: response.headers.get('content-type'), text: await response.text() };
  });
  assert.equal(icon.type, 'image/svg+xml');
  assert.match(icon.text, /<svg /);
  assert.deepEqual((await devtools.send('Page.getInstallabilityErrors')).installabilityErrors, []);
});

test("in a French browser the page, its messages and their causes are French; a language " +
     'chosen on the page is kept', { timeout: 60000 }, async (t) => {
  const device = await startDevice();
  t.after(() => device.stop());
  const context = await browser.newContext({ viewport: { width: 800, height: 720 },
                                             locale: 'fr-FR' });
  t.after(() => context.close());
  const page = await openPage(browser, site.url, device.url, context);
  await page.waitForFunction(() => document.documentElement.dataset.core === 'ready');
  assert.equal(await page.getAttribute('html', 'lang'), 'fr');
  for (const [id, text] of [['connect', 'Se connecter à'], ['download', 'Transférer'],
                            ['browse', 'Parcourir'], ['file-name', "Déposez l'image ici"]]) {
    assert.equal(await page.textContent(`#${id}`), text, id);
  }
  await page.click('#connect');
  const done = downloadDone(page);
  await page.click('#download');
  assert.deepEqual(await dismissMessage(page, 10000), {
    caption: 'Erreur', text: 'Impossible de trouver le fichier',
    cause: "aucune image choisie\u00a0: déposez l'image sur la page, ou choisissez-la avec " +
           'Parcourir' });
  await done;
  assert.equal(await page.textContent('#status'), 'échec du transfert');

  await page.selectOption('#language', 'de');
  await page.waitForFunction(() => document.documentElement.lang === 'de');
  assert.equal(await page.textContent('#download'), 'Herunterladen');
  await page.reload();
  await page.waitForFunction(() => document.documentElement.dataset.core === 'ready');
  assert.equal(await page.textContent('#connect'), 'Verbinden mit');
  assert.equal(await page.inputValue('#language'), 'de');
});
