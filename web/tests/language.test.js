// The page in its reader's language: with a French, German or Spanish browser every text a person
// reads there (its labels, purpose, hints, the help's checks, the steps on the status line, the
// messages and the lines under them) is the catalogue's, and no English sentence is left; the
// language chosen on the page switches them without a reload; with an English browser every
// text is as the page is written; the saved log stays English whatever the language.
import assert from 'node:assert/strict';
import { mkdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startDevice } from './bridge.js';
import { catalogue, grouped, translated } from './catalogue.js';
import { downloadDone, launchBrowser, openPage, randomImage, root, startSite } from './harness.js';

const shots = path.join(root, 'build', 'web');

// Every text the page shows a person, and those a screen reader is given, with the line breaks
// of the page's source folded (not a language's no-break spaces): each element's own text, and
// the names the page puts in its attributes. Code, as it is typed, is read in its sentence.
const shownTexts = (page) => page.evaluate(() => {
  const fold = (text) => text.replace(/[ \t\n\r]+/g, ' ').trim();
  const texts = [['title', document.title]];
  for (const element of document.querySelectorAll('body *')) {
    if (element.closest('script, select, code')) {
      continue;
    }
    const own = [...element.childNodes].some((node) => node.nodeType === Node.TEXT_NODE &&
                                                        node.textContent.trim() !== '');
    if (own) {
      texts.push([element.id || element.tagName.toLowerCase(), fold(element.textContent)]);
    }
    for (const name of ['aria-label', 'aria-valuetext']) {
      if (element.hasAttribute(name)) {
        texts.push([`${element.id}@${name}`, element.getAttribute(name)]);
      }
    }
  }
  return texts;
});

// Every text the status line says, in turn, from now on.
const recordStatus = (page) => page.evaluate(() => {
  window.statusLines = [];
  const status = document.getElementById('status');
  new MutationObserver(() => {
    if (window.statusLines.at(-1) !== status.textContent) {
      window.statusLines.push(status.textContent);
    }
  }).observe(status, { childList: true, characterData: true, subtree: true });
});

// The modal dialog that is open, as a person reads it; its OK button closes it.
async function closeDialog(page, id, timeout = 20000) {
  await page.waitForSelector(`#${id}[open]`, { timeout });
  const read = await page.evaluate((dialogId) => {
    const fold = (text) => text.replace(/[ \t\n\r]+/g, ' ').trim();
    const dialog = document.getElementById(dialogId);
    return {
      caption: fold(dialog.querySelector('h2').textContent),
      lines: [...dialog.querySelectorAll('p:not([hidden]), li')].map((p) => fold(p.textContent)),
      ok: dialog.querySelector('button').textContent,
    };
  }, id);
  await page.click(`#${id} button`);
  await page.waitForFunction((dialogId) => !document.getElementById(dialogId).open, id);
  return read;
}

const coreReady = (page) => page.waitForFunction(
  () => document.documentElement.dataset.core === 'ready');

// The help's checks as the English page writes them, in order, code as it is typed.
const HelpChecks = [
  ['The calculator is on and in its boot monitor, waiting for the computer.'],
  ['The cable carries data: a charge-only cable powers the adapter but gives no port. Try ' +
   'another cable.'],
  ["On Windows and macOS, the adapter's driver is installed (from the adapter's maker): without " +
   'it there is no port to choose.'],
  ['On Linux, your user is in the {group} group ({command}, then log in again). Chromium ' +
   'installed as a snap also needs {snap}.',
   { group: 'dialout', command: 'sudo usermod -aG dialout $USER',
     snap: 'snap connect chromium:raw-usb' }],
  ['No other program holds the port (a terminal, another flasher, this page in another tab): ' +
   'close it, then try again.'],
];

// Every element whose content is wider than its box, and whether the page is wider than the
// screen: a word cut or a control pushed out.
const overflowing = (page) => page.evaluate(() => {
  const boxes = [...document.querySelectorAll('main *, dialog[open] *')]
    .filter((element) => element.getClientRects().length > 0 &&
                         getComputedStyle(element).display !== 'inline' &&
                         !element.closest('.visually-hidden'));
  return {
    page: document.documentElement.scrollWidth > window.innerWidth,
    boxes: boxes.filter((element) => element.scrollWidth > element.clientWidth + 1)
      .map((element) => `${element.tagName.toLowerCase()}#${element.id}: ` +
                        `${element.scrollWidth} > ${element.clientWidth}`),
  };
});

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

// The page in a browser that reads `locale`, on the simulator `device` (or nowhere).
async function pageIn(locale, bridgeUrl, width = 800) {
  const context = await browser.newContext({ viewport: { width, height: 900 }, locale });
  return openPage(browser, site.url, bridgeUrl, context);
}

test('with an English browser every text of the page is as the page is written, once the ' +
     "core's language has been applied too", { timeout: 30000 }, async () => {
  // The page as index.html writes it, its core never started: nothing applied a language.
  const context = await browser.newContext({ locale: 'en-GB' });
  await context.route(/worker\.js$/, (route) => route.abort());
  const written = await openPage(browser, site.url, 'ws://127.0.0.1:9/', context);
  await written.waitForLoadState('networkidle');
  const asWritten = await shownTexts(written);
  await context.close();

  const page = await pageIn('en-GB', 'ws://127.0.0.1:9/');
  await coreReady(page);
  assert.equal(await page.getAttribute('html', 'lang'), 'en');
  assert.deepEqual(await shownTexts(page), asWritten);
  assert.ok(asWritten.some(([, text]) => text.startsWith('On Linux, your user is in the dialout ' +
                                                           'group (sudo usermod')),
            'the help is among the texts compared');
  await page.context().close();
});

describe('in the reader\'s language', () => {
  const languages = [
    { language: 'fr', locale: 'fr-FR', other: 'de' },
    { language: 'de', locale: 'de-DE', other: 'es' },
    { language: 'es', locale: 'es-ES', other: 'fr' },
  ];
  for (const { language, locale, other } of languages) {
    test(`${language}: the labels, hints, help, steps and messages of a failed download are ` +
         'all translated, none left in English; the log stays English; the choice on the page ' +
         `switches them to ${other} at once`, { timeout: 120000 }, async (t) => {
      const texts = await catalogue(language);
      // What the English page says where this one says something else: each text the catalogue
      // translates as it stands ("OK", "SHA-256", names) may read the same.
      const english = await pageIn('en-US', 'ws://127.0.0.1:9/');
      await coreReady(english);
      const same = new Set([...texts].filter(([from, to]) => from === to).map(([from]) => from));
      const englishTexts = new Map((await shownTexts(english))
        .filter(([, text]) => !same.has(text) && /[a-z]{3}/.test(text)));
      await english.context().close();

      const device = await startDevice(['--fault', 'silent']);
      t.after(() => device.stop());
      const page = await pageIn(locale, device.url);
      await coreReady(page);
      assert.equal(await page.getAttribute('html', 'lang'), language);
      const atRest = new Map(await shownTexts(page));
      for (const [where, text] of englishTexts) {
        assert.notEqual(atRest.get(where), text, `${where} is translated`);
      }
      assert.equal(atRest.get('next-steps'), translated(texts, 'Download takes about 13 seconds. ' +
        'Do not unplug the cable or switch the calculator off until the status says "sent in"; ' +
        'then the calculator restarts with the new image.'));
      assert.equal(atRest.get('progress@aria-valuetext'),
                   translated(texts, '{position} of {max}', { position: 0, max: 100 }));

      // An image of the wrong size: refused in the language, the core's line under it.
      await page.setInputFiles('#file', { name: 'court été.bin', buffer: randomImage(1000, 3) });
      const refused = await closeDialog(page, 'message');
      assert.equal(refused.caption, translated(texts, 'error'));
      assert.equal(refused.lines[0], translated(texts, 'The image must be 130817 to 131072 bytes'));
      const thousands = (count) => String(count)
        .replace(/\B(?=(\d{3})+(?!\d))/g, texts.get('thousands separator\u0004,'));
      assert.equal(refused.lines[1], translated(texts, '{image} holds {size} bytes; {rule}', {
        image: 'court été.bin', size: thousands(1000),
        rule: translated(texts, 'an image holds {smallest} to {largest} bytes ({pages} pages of ' +
                                '256)', { smallest: thousands(130817), largest: thousands(131072),
                                          pages: 512 }) }));

      // A calculator that never answers: every step, the message, the help and the status.
      await page.click('#connect');
      await page.setInputFiles('#file', { name: 'os.bin', buffer: randomImage(131072, 5) });
      assert.equal(await page.textContent('#image-size'),
                   translated(texts, '{size} bytes, as the loader takes them',
                              { size: grouped(texts) }));
      await recordStatus(page);
      const done = downloadDone(page);
      await page.click('#download');
      const message = await closeDialog(page, 'message');
      assert.equal(await done, 4, 'DownloadOutcome::MonitorSilent');
      assert.deepEqual([message.caption, message.lines[0]],
                       [translated(texts, 'Error'), translated(texts, 'Unable to connect')]);
      assert.equal(message.ok, translated(texts, 'OK'));
      const waking = translated(texts, 'waking the boot monitor');
      assert.deepEqual(await page.evaluate(() => window.statusLines), [waking,
                               translated(texts, '{step}, attempt {attempt}',
                                          { step: waking, attempt: 2 }),
                               translated(texts, '{step}, attempt {attempt}',
                                          { step: waking, attempt: 3 }),
                               translated(texts, 'download failed')]);
      const help = await closeDialog(page, 'help');
      assert.deepEqual(help, {
        caption: translated(texts, 'The calculator did not answer'),
        lines: [translated(texts, 'Check these, in this order:'),
                ...HelpChecks.map(([check, code]) => translated(texts, check, code))],
        ok: translated(texts, 'OK'),
      });
      assert.deepEqual(await page.$$eval('#advice p', (lines) => lines.map((p) => p.textContent)),
                       [translated(texts, 'Unable to connect')]);

      // Nothing cut or pushed out, on a phone and on a desktop, with the help open too.
      for (const width of [360, 1280]) {
        await page.setViewportSize({ width, height: 900 });
        assert.deepEqual(await overflowing(page), { page: false, boxes: [] }, `${width} px`);
        if (language !== 'es') {
          await mkdir(shots, { recursive: true });
          await page.screenshot({ path: path.join(shots, `page-${language}-${width}.png`),
                                  fullPage: true });
        }
      }
      await page.evaluate(() => {
        window.standInSerial.chooserEmpty = true;
      });
      await page.click('#connect');
      await page.waitForSelector('#help[open]');
      assert.deepEqual(await overflowing(page), { page: false, boxes: [] }, 'the help at 1280 px');
      await page.setViewportSize({ width: 360, height: 900 });
      assert.deepEqual(await overflowing(page), { page: false, boxes: [] }, 'the help at 360 px');
      if (language !== 'es') {
        await page.screenshot({ path: path.join(shots, `help-${language}-360.png`) });
      }
      const none = await closeDialog(page, 'help');
      assert.equal(none.caption, translated(texts, 'No port was chosen'));

      // The log is English, its steps and messages as the English page says them.
      const [saved] = await Promise.all([page.waitForEvent('download'), page.click('#save-log')]);
      const log = await readFile(await saved.path(), 'utf8');
      for (const line of ['waking the boot monitor, attempt 3', 'message "error": The image must ' +
                          'be 130817 to 131072 bytes', 'message "Error": Unable to connect',
                          'help shown: The calculator did not answer',
                          'help shown: No port was chosen', 'download ended: monitor silent (4)']) {
        assert.ok(log.includes(`  ${line}`), `the log says "${line}":\n${log}`);
      }
      assert.match(log, /why: court été\.bin holds 1,000 bytes/);

      // Another language chosen on the page: everything at rest, and the help, follow at once.
      const then = await catalogue(other);
      await page.selectOption('#language', other);
      await page.waitForFunction((code) => document.documentElement.lang === code, other);
      const switched = new Map(await shownTexts(page));
      for (const [where, text] of englishTexts) {
        if (then.has(text) && where !== 'file-name') {
          assert.equal(switched.get(where), then.get(text), `${where} follows the choice`);
        }
      }
      assert.equal(switched.get('check-linux'), translated(then, ...HelpChecks[3]));
      assert.equal(switched.get('image-size'),
                   translated(then, '{size} bytes, as the loader takes them',
                              { size: grouped(then) }));
      assert.equal(await page.title(), translated(then, 'Lumetra: Download'));
      await page.click('#connect');
      assert.equal((await closeDialog(page, 'help')).caption,
                   translated(then, 'No port was chosen'));
      await page.context().close();
    });
  }

  test('a port that will not open and a browser without Web Serial are said in the language',
       { timeout: 60000 }, async () => {
    for (const { language, locale } of languages) {
      const texts = await catalogue(language);
      const page = await pageIn(locale, 'ws://127.0.0.1:9/');
      await coreReady(page);
      await page.click('#connect');
      await page.setInputFiles('#file', { name: 'os.bin', buffer: randomImage(131072, 6) });
      await page.click('#download');
      await closeDialog(page, 'message');
      const help = await closeDialog(page, 'help');
      assert.equal(help.caption, translated(texts, 'The port would not open'), language);
      // The browser's own words are said as it gave them.
      assert.equal(help.lines[0], translated(texts, 'The browser said: {reason}',
                                             { reason: 'Failed to open serial port.' }));
      assert.equal((await page.$$eval('#advice p', (lines) => lines.map((p) => p.textContent)))
        .at(-1), translated(texts, 'The port would not open: {reason}',
                            { reason: 'Failed to open serial port.' }));
      await page.context().close();

      const bare = await pageIn(locale, null);
      await bare.waitForSelector('#unsupported:not([hidden])');
      await bare.waitForFunction((code) => document.documentElement.lang === code, language);
      assert.equal(await bare.textContent('#unsupported'), translated(texts,
        'This browser has no Web Serial, the way a page reaches a serial port. The desktop ' +
        'browsers built on Chromium have it, on a computer or a Chromebook; browsers on phones ' +
        'do not.'), language);
      assert.equal(await bare.textContent('#connect'), translated(texts, 'Connect to'));
      await bare.context().close();
    }
  });
});
