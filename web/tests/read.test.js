// The page reads the calculator's flash back from lumetra-sim: "Save what the calculator holds"
// gives a file equal to the device's flash, "Compare with the image" says whether it holds the
// image, and neither writes to the device.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startDevice } from './bridge.js';
import { catalogue, translated } from './catalogue.js';
import { dismissMessage, downloadDone, launchBrowser, openPage, randomImage, root,
         startSite } from './harness.js';

const compareShotPath = path.join(root, 'build', 'web', 'compare.png');
const FlashSize = 131072;

let site;
let browser;
let folder;
before(async () => {
  site = await startSite();
  browser = await launchBrowser();
  folder = await mkdtemp(path.join(tmpdir(), 'lumetra-read-'));
});
after(async () => {
  await browser?.close();
  await site?.stop();
  await rm(folder, { recursive: true, force: true });
});

// A simulator whose flash holds `flash` at start (unpaced: a paced read takes some 50 s).
async function deviceHolding(flash, options = []) {
  const flashIn = path.join(folder, `flash-${Math.random().toString(16).slice(2)}.bin`);
  await writeFile(flashIn, flash);
  return startDevice(['--flash-in', flashIn, ...options]);
}

const readControls = (page) => page.evaluate(() => Object.fromEntries(
  ['connect', 'file', 'download', 'save-flash', 'compare']
    .map((id) => [id, !document.getElementById(id).disabled])));

// The flash is as it was: no page was programmed and nothing else was asked of its controller
// (the reading program is uploaded and started, and only reads).
async function assertNothingWritten(device) {
  assert.equal((await device.exited).code, 0, 'the simulator saw no deviation');
  const report = await device.report();
  assert.deepEqual(report.deviations, []);
  assert.equal(report.page_commands.count, 0, JSON.stringify(report.page_commands));
  assert.deepEqual(report.other_flash_commands, []);
  return report;
}

describe('reading the flash from lumetra-sim', () => {
  test('Save what the calculator holds: the browser saves the whole flash, its SHA-256 shown; ' +
       'the controls are locked meanwhile', { timeout: 90000 }, async (t) => {
    const flash = randomImage(FlashSize, 41);
    const device = await deviceHolding(flash);
    t.after(() => device.stop());
    const page = await openPage(browser, site.url, device.url);
    assert.deepEqual(await readControls(page), { connect: true, file: true, download: false,
                                                 'save-flash': false, compare: false });
    await page.click('#connect');
    assert.deepEqual(await readControls(page), { connect: true, file: true, download: true,
                                                 'save-flash': true, compare: false },
                     'a compare waits for an image');

    const saved = page.waitForEvent('download', { timeout: 80000 });
    const done = downloadDone(page);
    await page.click('#save-flash');
    await page.waitForFunction(() => {
      const m = /^read (\d+)\/512 pages$/.exec(document.getElementById('status').textContent);
      return m !== null && Number(m[1]) >= 2;
    }, null, { timeout: 30000 });
    assert.deepEqual(await readControls(page), { connect: false, file: false, download: false,
                                                 'save-flash': false, compare: false });
    // A second start is turned away: one read, one link.
    await page.evaluate(() => document.getElementById('save-flash').click());

    assert.equal(await done, 0);
    const file = await saved;
    assert.match(file.suggestedFilename(), /^lumetra-flash-\d{8}-\d{6}\.bin$/);
    const bytes = await readFile(await file.path());
    assert.equal(bytes.length, FlashSize);
    assert.ok(bytes.equals(flash), 'the file holds the device\'s flash');
    const sha256 = createHash('sha256').update(flash).digest('hex');
    assert.equal(await page.textContent('#read-result'),
                 `131,072 bytes, the whole flash; SHA-256 ${sha256}`);
    assert.equal(await page.textContent('#status'), `saved as ${file.suggestedFilename()}`);
    assert.deepEqual(await page.evaluate(() => {
      const bar = document.getElementById('progress');
      return [bar.max, bar.value];
    }), [512, 511]);
    assert.deepEqual(await readControls(page), { connect: true, file: true, download: true,
                                                 'save-flash': true, compare: false });

    await page.close();
    const report = await assertNothingWritten(device);
    assert.equal(report.reader.frames, 512, 'each page streamed once, by the reading program');
    assert.equal(device.counts.connections, 1);
  });

  test('Compare with the image: equal, or which pages differ, as the command line names them',
       { timeout: 90000 }, async (t) => {
    const image = randomImage(130817, 43);
    const asWritten = Buffer.concat([image, Buffer.alloc(FlashSize - image.length)]);
    const seventh = Buffer.from(asWritten);
    seventh[6 * 256 + 100] ^= 0x01;
    const cases = [
      { flash: asWritten, status: 'the flash holds os.bin',
        result: new RegExp('^every one of the 512 pages is as os\\.bin writes it; SHA-256 of ' +
                           `the image ${createHash('sha256').update(image).digest('hex')}$`) },
      { flash: seventh, status: 'the flash differs from the image',
        result: /^1 page differs: page 7 of 512$/ },
    ];
    for (const c of cases) {
      const device = await deviceHolding(c.flash);
      t.after(() => device.stop());
      const page = await openPage(browser, site.url, device.url);
      await page.click('#connect');
      await page.setInputFiles('#file', { name: 'os.bin', mimeType: 'application/octet-stream',
                                          buffer: image });
      await page.waitForFunction(() => !document.getElementById('compare').disabled);
      const done = downloadDone(page);
      await page.click('#compare');
      assert.equal(await done, 0);
      assert.equal(await page.textContent('#status'), c.status);
      assert.match(await page.textContent('#read-result'), c.result);
      if (c.flash === seventh) {
        await mkdir(path.dirname(compareShotPath), { recursive: true });
        await page.screenshot({ path: compareShotPath });
      }
      assert.equal(await page.isVisible('#message[open]'), false, 'a compare is no failure');
      await page.context().close();
      await assertNothingWritten(device);
    }
  });

  test('in a Spanish browser a compare that finds a page changed says its steps, its end and ' +
       'the page in Spanish; the saved log keeps them in English', { timeout: 60000 },
       async (t) => {
    const texts = await catalogue('es');
    const image = randomImage(131072, 47);
    const changed = Buffer.from(image);
    changed[6 * 256] ^= 0x80;
    const device = await deviceHolding(changed);
    t.after(() => device.stop());
    const context = await browser.newContext({ locale: 'es-ES' });
    t.after(() => context.close());
    const page = await openPage(browser, site.url, device.url, context);
    await page.waitForFunction(() => document.documentElement.dataset.core === 'ready');
    await page.click('#connect');
    await page.setInputFiles('#file', { name: 'año nuevo.bin', buffer: image });
    await page.waitForFunction(() => !document.getElementById('compare').disabled);
    await page.evaluate(() => {
      window.statusLines = [];
      const status = document.getElementById('status');
      new MutationObserver(() => window.statusLines.push(status.textContent))
        .observe(status, { childList: true, characterData: true, subtree: true });
    });
    const done = downloadDone(page);
    await page.click('#compare');
    assert.equal(await done, 0);
    const lines = await page.evaluate(() => window.statusLines);
    const pageLines = lines.filter((line) => /\d+\/512/.test(line));
    assert.deepEqual(lines.filter((line) => !pageLines.includes(line)),
                     [translated(texts, 'reading the flash'),
                      translated(texts, 'waking the boot monitor'),
                      translated(texts, 'starting the reading program'),
                      translated(texts, 'the flash differs from the image')]);
    assert.equal(pageLines.at(-1), translated(texts, 'read {page}/{pages} pages',
                                              { page: 512, pages: 512 }));
    assert.equal(await page.textContent('#read-result'),
                 translated(texts, '{count} page differs: ', { count: 1 }) +
                 translated(texts, 'page {page} of {pages}', { page: 7, pages: 512 }));

    const [saved] = await Promise.all([page.waitForEvent('download'), page.click('#save-log')]);
    const log = await readFile(await saved.path(), 'utf8');
    for (const line of ['waking the boot monitor', 'starting the reading program',
                        'status: the flash differs from the image',
                        '1 page differs: page 7 of 512']) {
      assert.ok(log.includes(`  ${line}\n`), `the log says "${line}":\n${log}`);
    }
  });

  test('a monitor that stops answering, or never answers: the system\'s message, why and what ' +
       'to do, "read failed"; the controls come back and no file is saved', { timeout: 90000 },
       async (t) => {
    const cases = [
      // The reading program does not start: the monitor's read-word takes over, and stops. The
      // preparation's register read was the first of the thousand words.
      { faults: ['program-never-starts', 'reads-stop-after=1000'], outcome: 9,
        shown: { caption: 'Error', text: 'The flash could not be read',
                 cause: 'the boot monitor stopped answering: no word from 0x00100F9C in 4 ' +
                        'reads, the monitor woken again before each\nnothing was written to ' +
                        'the calculator' } },
      { faults: ['silent'], outcome: 4, shown: { caption: 'Error', text: 'Unable to connect' },
        help: 'The calculator did not answer' },
    ];
    for (const c of cases) {
      const device = await deviceHolding(randomImage(FlashSize, 47),
                                         c.faults.flatMap((fault) => ['--fault', fault]));
      t.after(() => device.stop());
      const page = await openPage(browser, site.url, device.url);
      await page.click('#connect');
      const saved = [];
      page.on('download', (file) => saved.push(file));
      const done = downloadDone(page);
      await page.click('#save-flash');
      assert.equal(await done, c.outcome, c.faults.join(' '));
      assert.deepEqual(await dismissMessage(page, 10000), c.shown);
      if (c.help) {
        await page.waitForSelector('#help[open]', { timeout: 10000 });
        assert.equal(await page.textContent('#help-caption'), c.help);
        await page.click('#help-ok');
      }
      assert.equal(await page.textContent('#status'), 'read failed');
      assert.equal(await page.evaluate(() => document.getElementById('progress').value), 0);
      assert.equal(await page.textContent('#read-result'), '');
      assert.deepEqual(await readControls(page), { connect: true, file: true, download: true,
                                                   'save-flash': true, compare: false });
      assert.deepEqual(saved, [], 'no file is saved of a read that did not come whole');
      await page.context().close();
      await assertNothingWritten(device);
    }
  });
});
