// A firmware project's install page: a site holding only the built page, a manifest.json and the
// project's images, in headless Chromium against lumetra-sim.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { cp, mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import http from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startDevice } from './bridge.js';
import { catalogue, translated } from './catalogue.js';
import { dismissMessage, downloadDone, launchBrowser, openPage, randomImage, root, sitePath,
         startSite } from './harness.js';

const shotPath = path.join(root, 'build', 'web', 'install-page.png');


const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

const images = { 'os-1.1.bin': randomImage(131072, 1), 'os-1.2.bin': randomImage(130900, 2) };
const listing = (entries) => JSON.stringify({ name: 'QZ OS', images: entries }, null, 2);
const entry = (version, file, fingerprint, notes = '') => ({
  name: 'QZ OS', version, file, sha256: fingerprint, notes,
});
const goodList = [
  entry('1.1', 'os-1.1.bin', sha256(images['os-1.1.bin']), 'the release of March'),
  entry('1.2', 'os-1.2.bin', sha256(images['os-1.2.bin']), 'faster graphs'),
];

// A project's site: the built page as it is, and `files` beside it. Served by web/serve.py.
async function projectSite(files) {
  const folder = await mkdtemp(path.join(tmpdir(), 'lumetra-web-site-'));
  await cp(sitePath, folder, { recursive: true, dereference: true });
  for (const [name, content] of Object.entries(files)) {
    await mkdir(path.dirname(path.join(folder, name)), { recursive: true });
    await writeFile(path.join(folder, name), content);
  }
  const server = await startSite(folder);
  return {
    url: server.url,
    async stop() {
      await server.stop();
      await rm(folder, { recursive: true, force: true });
    },
    stopServing: () => server.stop(),
  };
}

// Each image offered as a screen reader names and describes it.
async function offered(page) {
  await page.waitForSelector('#install-list label', { timeout: 20000 });
  return page.evaluate(() => [...document.querySelectorAll('#install-list input')].map((input) => {
    const text = (attribute) => (input.getAttribute(attribute) ?? '').split(' ')
      .map((id) => document.getElementById(id)?.textContent ?? '').join(' ');
    return { name: text('aria-labelledby'), description: text('aria-describedby') };
  }));
}

// The image's size once it is checked, and its SHA-256.
const shownFacts = (page) => page.evaluate(() => ({
  size: document.getElementById('image-size').textContent,
  sha256: document.getElementById('image-sha256').textContent,
}));

async function choose(page, title) {
  await page.click(`#install-list label:has-text("${title}")`);
}


async function flash(page, device, image) {
  const done = downloadDone(page);
  await page.click('#download');
  assert.equal(await done, 0);
  assert.equal((await device.exited).code, 0);
  assert.ok((await device.flash()).subarray(0, image.length).equals(image),
            'the flash holds the chosen image');
}

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(() => browser?.close());

describe('an install page', () => {
  test('a site holding only the page, a manifest.json and two images offers them by name and ' +
       'version and flashes the chosen one exactly; offline, the one fetched before',
       { timeout: 90000 }, async (t) => {
    const site = await projectSite({ 'manifest.json': listing(goodList), ...images });
    const devices = [await startDevice(), await startDevice()];
    const context = await browser.newContext({ viewport: { width: 800, height: 720 } });
    t.after(async () => {
      await context.close();
      await Promise.all(devices.map((device) => device.stop()));
      await site.stop();
    });
    const page = await openPage(browser, site.url, devices[0].url, context);
    assert.deepEqual(await offered(page), [
      { name: 'QZ OS 1.1, recommended', description: 'the release of March' },
      { name: 'QZ OS 1.2', description: 'faster graphs' }]);
    assert.match(await page.innerText('#purpose'),
                 /^Installs QZ OS into your calculator's flash/);
    assert.equal(await page.isVisible('#file-row'), false, 'no file box');
    await page.click('#connect');
    assert.equal(await page.isEnabled('#download'), false, 'Download waits for a checked image');

    await choose(page, 'QZ OS 1.2');
    const facts = { size: '130,900 bytes, as the loader takes them',
                    sha256: sha256(images['os-1.2.bin']) };
    await page.waitForFunction((hex) => document.getElementById('image-sha256').textContent ===
                                        hex, facts.sha256);
    assert.deepEqual(await shownFacts(page), facts);
    assert.equal(await page.isEnabled('#download'), true);
    assert.equal(await page.isVisible('#image-sha256'), false, 'the fingerprint waits in a detail');
    await page.click('#image-fingerprint summary');
    assert.equal(await page.isVisible('#image-sha256'), true, 'a teacher opens it');
    await mkdir(path.dirname(shotPath), { recursive: true });
    await page.screenshot({ path: shotPath });
    await flash(page, devices[0], images['os-1.2.bin']);
    assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem('lumetra.history'))),
                     ['os-1.2.bin']);

    await site.stopServing();
    const offline = await openPage(browser, site.url, devices[1].url, context);
    assert.equal((await offered(offline)).length, 2, 'the list is kept');
    await offline.click('#connect');
    await choose(offline, 'QZ OS 1.1');
    const missing = await dismissMessage(offline, 20000);
    assert.match(missing.text, /^os-1\.1\.bin could not be fetched from this site/,
                 'never fetched, so not kept');
    await choose(offline, 'QZ OS 1.2');
    await offline.waitForFunction((hex) => document.getElementById('image-sha256')
      .textContent === hex, facts.sha256);
    assert.deepEqual(await shownFacts(offline), facts);
    await flash(offline, devices[1], images['os-1.2.bin']);
  });

  const refusals = [
    { name: 'an image whose fingerprint is not the one listed',
      list: [entry('1.2', 'os-1.2.bin', sha256(images['os-1.1.bin']))], title: 'QZ OS 1.2',
      caption: 'error', text: "os-1.2.bin is not the image this site's list names",
      cause: new RegExp(`^its SHA-256 is ${sha256(images['os-1.2.bin'])}\\nthe list says ` +
                        `${sha256(images['os-1.1.bin'])}\\n`) },
    { name: 'a listed file the site does not have',
      list: [...goodList, entry('1.3', 'os-1.3.bin', sha256(images['os-1.1.bin']))],
      title: 'QZ OS 1.3', caption: 'error',
      text: 'os-1.3.bin could not be fetched from this site (404 File not found).', cause: /^$/ },
    { name: 'a listed image of the wrong size',
      list: [entry('2.0', 'big.bin', sha256(randomImage(131073, 3)))], title: 'QZ OS 2.0',
      extra: { 'big.bin': randomImage(131073, 3) }, caption: 'error',
      text: 'The image must be 130817 to 131072 bytes',
      cause: /^big\.bin holds 131,073 bytes; an image holds 130,817 to 131,072 bytes/ },
  ];
  for (const c of refusals) {
    test(`${c.name} is refused, and Download stays closed`, { timeout: 30000 }, async (t) => {
      const site = await projectSite({ 'manifest.json': listing(c.list), ...images,
                                       ...(c.extra ?? {}) });
      t.after(() => site.stop());
      const page = await openPage(browser, site.url, 'ws://127.0.0.1:9/');
      await offered(page);
      await page.click('#connect');
      await choose(page, c.title);
      const shown = await dismissMessage(page, 20000);
      assert.equal(shown.caption, c.caption);
      assert.equal(shown.text, c.text);
      assert.match(shown.cause ?? '', c.cause);
      assert.deepEqual(await shownFacts(page), { size: '', sha256: '' });
      assert.equal(await page.isEnabled('#download'), false);
      await page.context().close();
    });
  }

  test('?manifest= names a list elsewhere on this site; its files are found beside it',
       { timeout: 30000 }, async (t) => {
    const beta = [entry('2.0 beta', 'os-2.0b.bin', sha256(images['os-1.1.bin']), 'try me')];
    const site = await projectSite({ 'beta/list.json': listing(beta),
                                     'beta/os-2.0b.bin': images['os-1.1.bin'] });
    t.after(() => site.stop());
    const page = await openPage(browser, `${site.url}?manifest=beta/list.json`,
                                'ws://127.0.0.1:9/');
    assert.deepEqual(await offered(page),
                     [{ name: 'QZ OS 2.0 beta, recommended', description: 'try me' }]);
    await choose(page, 'QZ OS 2.0 beta');
    await page.waitForFunction(() => document.getElementById('image-size').textContent
      .startsWith('131,072 bytes'));
    await page.context().close();
  });

  test('a list on another site is refused, and nothing is asked of that site', async (t) => {
    // The other site would hand it over to anyone.
    const asked = [];
    const other = http.createServer((request, response) => {
      asked.push(request.url);
      response.writeHead(200, { 'Content-Type': 'application/json',
                                'Access-Control-Allow-Origin': '*',
                                'Cross-Origin-Resource-Policy': 'cross-origin' });
      response.end(listing(goodList));
    });
    await new Promise((resolve) => other.listen(0, '127.0.0.1', resolve));
    const site = await projectSite({});
    t.after(async () => {
      await site.stop();
      await new Promise((resolve) => other.close(resolve));
    });
    const elsewhere = `http://localhost:${other.address().port}/manifest.json`;
    const page = await openPage(browser, `${site.url}?manifest=${encodeURIComponent(elsewhere)}`,
                                'ws://127.0.0.1:9/');
    await page.waitForSelector('#install-notice:not([hidden])', { timeout: 20000 });
    assert.equal(await page.textContent('#install-notice'),
                 `The list of images must be on this site (${new URL(site.url).origin}); ` +
                 `${elsewhere} is not, so it was not read.`);
    assert.equal(await page.isVisible('#install-row'), false);
    assert.equal(await page.isVisible('#file-row'), true, 'the page still takes a file');
    assert.deepEqual(asked, []);
    await page.context().close();
  });
  test('in a French, German and Spanish browser the install page says its words, a refused ' +
       "image and a refused list in that language; the project's own words stay as written",
       { timeout: 60000 }, async (t) => {
    const wrong = [entry('1.1', 'os-1.1.bin', sha256(images['os-1.2.bin']))];
    const site = await projectSite({ 'manifest.json': listing(goodList), ...images,
                                     'wrong/manifest.json': listing(wrong),
                                     'wrong/os-1.1.bin': images['os-1.1.bin'],
                                     'broken/manifest.json': listing([{ ...goodList[0],
                                                                        sha256: 'abc' }]) });
    t.after(() => site.stop());
    for (const [language, locale] of [['fr', 'fr-FR'], ['de', 'de-DE'], ['es', 'es-ES']]) {
      const texts = await catalogue(language);
      const context = await browser.newContext({ locale });
      const page = await openPage(browser, site.url, 'ws://127.0.0.1:9/', context);
      await page.waitForFunction(() => document.documentElement.dataset.core === 'ready');
      assert.equal(await page.getAttribute('html', 'lang'), language);
      assert.deepEqual(await offered(page), [
        { name: `QZ OS 1.1${translated(texts, ', recommended')}`,
          description: 'the release of March' },
        { name: 'QZ OS 1.2', description: 'faster graphs' }], language);
      assert.equal(await page.textContent('#purpose'),
                   translated(texts, "Installs {name} into your calculator's flash over a " +
                                     'serial cable, from this browser: choose the port, the ' +
                                     'image, then press Download.', { name: 'QZ OS' }));

      await page.goto(`${site.url}?manifest=wrong/manifest.json`);
      await page.waitForFunction(() => document.documentElement.dataset.core === 'ready');
      await offered(page);
      await choose(page, 'QZ OS 1.1');
      const shown = await dismissMessage(page, 20000);
      assert.deepEqual(shown, {
        caption: translated(texts, 'error'),
        text: translated(texts, "{name} is not the image this site's list names",
                         { name: 'os-1.1.bin' }),
        cause: [translated(texts, 'its SHA-256 is {sha256}',
                           { sha256: sha256(images['os-1.1.bin']) }),
                translated(texts, 'the list says {sha256}',
                           { sha256: sha256(images['os-1.2.bin']) }),
                translated(texts, 'the site may be part way through an update: reload the page ' +
                                  'later, or tell the project')].join('\n') });

      const broken = new URL('broken/manifest.json', site.url).href;
      await page.goto(`${site.url}?manifest=broken/manifest.json`);
      await page.waitForSelector('#install-notice:not([hidden])', { timeout: 20000 });
      await page.waitForFunction(() => document.documentElement.dataset.core === 'ready');
      assert.equal(await page.textContent('#install-notice'),
                   translated(texts, 'The list of images {address} cannot be used: {reason}.', {
                     address: broken,
                     reason: translated(texts, 'image {number} has no "sha256" of 64 ' +
                                               'hexadecimal digits', { number: 1 }) }));
      await context.close();
    }
  });
});
