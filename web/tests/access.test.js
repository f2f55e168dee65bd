// The page as people use it who have only a keyboard, a screen reader or a small screen, in
// headless Chromium against lumetra-sim.
import assert from 'node:assert/strict';
import { cp, mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { createHash } from 'node:crypto';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startDevice } from './bridge.js';
import { dismissMessage, downloadDone, launchBrowser, openPage, randomImage, root, sitePath,
         startSite } from './harness.js';

const shots = path.join(root, 'build', 'web');
const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

let site;
let browser;
before(async () => {
  await mkdir(shots, { recursive: true });
  site = await startSite();
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await site?.stop();
});

// A project's site: the built page and `files` beside it.
async function projectSite(files) {
  const folder = await mkdtemp(path.join(tmpdir(), 'lumetra-web-access-'));
  await cp(sitePath, folder, { recursive: true, dereference: true });
  for (const [name, content] of Object.entries(files)) {
    await writeFile(path.join(folder, name), content);
  }
  const server = await startSite(folder);
  return { url: server.url, async stop() {
    await server.stop();
    await rm(folder, { recursive: true, force: true });
  } };
}

const installImages = { 'os-1.1.bin': randomImage(131072, 1),
                        'os-1.2.bin': randomImage(130900, 2) };
const longNotes = 'the release of March, with the statistics menu that the fourth form asked for';
// The two images' list, with `extra` at its top and `more` for each image by its version.
const installList = (extra = {}, more = {}) => JSON.stringify({
  name: 'QZ OS',
  ...extra,
  images: [['1.1', longNotes], ['1.2', 'faster graphs']].map(([version, notes]) => ({
    name: 'QZ OS', version, file: `os-${version}.bin`,
    sha256: sha256(installImages[`os-${version}.bin`]), notes, ...more[version],
  })),
});

// Playwright takes the file chooser only once it listens for it, which the browser learns after
// a message of its own: listening from the start, a key that opens the chooser cannot outrun it.
async function takeFileChooser(page) {
  page.on('filechooser', () => {});
  await page.evaluate(() => null);
}

// Where the focus is: the element's id, or its tag where it has none.
const focused = (page) => page.evaluate(() => {
  const element = document.activeElement;
  return element.id || element.tagName.toLowerCase();
});

// Each change to what a screen reader is told by itself: every live region's text, as it changes.
async function listenToLiveRegions(page) {
  await page.evaluate(() => {
    window.spokenTexts = [];
    const live = '[aria-live]:not([aria-live="off"]), [role="status"], [role="alert"], ' +
                 '[role="log"]';
    new MutationObserver((changes) => {
      for (const change of changes) {
        const target = change.target.nodeType === Node.ELEMENT_NODE ? change.target
                                                                      : change.target.parentElement;
        const region = target?.closest(live);
        if (region && region.textContent !== '') {
          window.spokenTexts.push(region.textContent);
        }
      }
    }).observe(document.body, { childList: true, characterData: true, subtree: true });
  });
}

describe('by keyboard alone', () => {
  test('Tab, Enter and Space from load to a flash that equals the image; the focus is seen, in ' +
       'the order of the layout, and lands on Download', { timeout: 60000 }, async (t) => {
    const device = await startDevice();
    t.after(() => device.stop());
    const page = await openPage(browser, site.url, device.url);
    await takeFileChooser(page);
    await page.waitForFunction(() => document.documentElement.dataset.core === 'ready');
    const image = randomImage(131072, 41);

    // From the focus on Connect to, each Tab stop with whether its focus ring is drawn, round
    // the page (past the browser's own controls) and back to Connect to.
    const tabStops = async () => {
      const stops = [];
      for (let i = 0; i < 20; i += 1) {
        await page.keyboard.press('Tab');
        const stop = await page.evaluate(() => {
          const element = document.activeElement;
          const style = getComputedStyle(element);
          return { id: element.id || element.tagName.toLowerCase(),
                   ring: element.matches(':focus-visible') && style.outlineStyle !== 'none' &&
                         parseFloat(style.outlineWidth) >= 2 };
        });
        if (stop.id !== 'body') {
          stops.push(stop);
        }
        if (stop.id === 'connect') {
          break;
        }
      }
      return stops;
    };
    await page.keyboard.press('Tab');
    assert.equal(await focused(page), 'connect', 'the first Tab from load');
    assert.deepEqual((await tabStops()).map((stop) => stop.id),
                     ['drop', 'browse', 'save-log', 'language', 'connect']);

    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.getElementById('port').textContent !== '');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    assert.equal(await focused(page), 'browse');
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'),
                                         page.keyboard.press('Space')]);
    await chooser.setFiles({ name: 'klasse 7b – ÆØÅ "neu".bin',
                             mimeType: 'application/octet-stream', buffer: image });
    await page.waitForFunction(() => document.activeElement.id === 'download', null,
                               { timeout: 10000 });

    const press = async (key, times) => {
      for (let i = 0; i < times; i += 1) {
        await page.keyboard.press(key);
      }
    };
    await press('Shift+Tab', 4);
    assert.equal(await focused(page), 'connect');
    const after = await tabStops();
    assert.deepEqual(after.map((stop) => stop.id),
                     ['drop', 'browse', 'image-fingerprint-name', 'download', 'save-flash',
                      'compare', 'save-log', 'language', 'connect']);
    assert.deepEqual(after.filter((stop) => !stop.ring), [], 'every stop shows its focus ring');

    await press('Tab', 4);
    assert.equal(await focused(page), 'download');
    await listenToLiveRegions(page);
    const done = downloadDone(page);
    await page.keyboard.press('Enter');
    assert.equal(await done, 0);
    await page.waitForFunction(() => document.activeElement.id === 'download', null,
                               { timeout: 5000 });
    assert.equal((await device.exited).code, 0);
    assert.ok((await device.flash()).equals(image), 'the flash holds the image');

    // Calm: the start, a tenth at a time at most, the end; each once.
    const spoken = await page.evaluate(() => window.spokenTexts);
    assert.ok(spoken.length >= 3 && spoken.length <= 11, spoken.join(' | '));
    assert.equal(spoken[0], 'sent 0/128KB');
    assert.match(spoken.at(-1), /^sent in \d+ seconds$/);
    assert.equal(new Set(spoken).size, spoken.length, spoken.join(' | '));
    assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem('lumetra.history'))),
                     ['klasse 7b – ÆØÅ "neu".bin']);
    await page.context().close();
  });

  test('the drop zone is a control of its own: Enter on it opens the file chooser', async () => {
    const page = await openPage(browser, site.url, 'ws://127.0.0.1:9/');
    await takeFileChooser(page);
    await page.focus('#drop');
    const [chooser] = await Promise.all([page.waitForEvent('filechooser', { timeout: 5000 }),
                                         page.keyboard.press('Enter')]);
    await chooser.setFiles({ name: 'os.bin', mimeType: 'application/octet-stream',
                             buffer: randomImage(131072, 5) });
    await page.waitForFunction(() => document.getElementById('file-name').textContent === 'os.bin');
    await page.context().close();
  });
});

// Chromium's accessibility tree, as a screen reader gets it.
async function accessibilityTree(page) {
  const session = await page.context().newCDPSession(page);
  const { nodes } = await session.send('Accessibility.getFullAXTree');
  await session.detach();
  const value = (node, field) => node[field]?.value ?? '';
  return nodes.filter((node) => !node.ignored).map((node) => ({
    role: value(node, 'role'),
    name: value(node, 'name'),
    description: value(node, 'description'),
    value: value(node, 'value'),
    valuemax: node.properties?.find((p) => p.name === 'valuemax')?.value.value ?? null,
  }));
}

const controlRoles = new Set(['button', 'radio', 'radiogroup', 'progressbar', 'dialog', 'checkbox',
                              'textbox', 'combobox', 'link', 'DisclosureTriangle', 'group']);
const unnamed = (tree) => tree.filter((node) => controlRoles.has(node.role) && node.name === '')
  .map((node) => node.role);

describe('to a screen reader', () => {
  test('every control has a name, the bar its value, and no fingerprint is read out by itself',
       { timeout: 60000 }, async (t) => {
    const device = await startDevice();
    t.after(() => device.stop());
    const page = await openPage(browser, site.url, device.url);
    await page.click('#connect');
    await page.setInputFiles('#file', { name: 'os.bin', mimeType: 'application/octet-stream',
                                        buffer: randomImage(131072, 8) });
    await page.waitForFunction(() => document.getElementById('image-sha256').textContent !== '');
    const done = downloadDone(page);
    await page.click('#download');
    await page.waitForFunction(() => document.getElementById('progress').value >= 100);
    const midway = await accessibilityTree(page);
    assert.deepEqual(unnamed(midway), []);
    const bar = midway.find((node) => node.role === 'progressbar');
    assert.equal(bar.name, 'Progress');
    assert.ok(bar.value >= 100 && bar.valuemax === 512, JSON.stringify(bar));
    // Its value as text, for a screen reader to say instead of a percentage.
    const valueText = () => page.getAttribute('#progress', 'aria-valuetext');
    assert.match(await valueText(), /^\d+ of 512$/);
    assert.equal(await done, 0);

    const tree = await accessibilityTree(page);
    assert.deepEqual(unnamed(tree), []);
    const full = tree.find((node) => node.role === 'progressbar');
    assert.deepEqual([full.value, full.valuemax], [512, 512]);
    assert.equal(await valueText(), '512 of 512');
    const drop = tree.find((node) => node.role === 'button' && node.name.startsWith('File'));
    assert.equal(drop?.name, 'File os.bin');
    assert.ok(tree.some((node) => node.role === 'button' && node.name === 'Browse'));
    assert.equal(await page.evaluate(() => document.getElementById('image-sha256')
      .closest('[aria-live], [role="status"], [role="alert"], [role="log"]')), null);
    assert.equal(await page.evaluate(() => document.getElementById('status')
      .closest('[aria-live], [role="status"]')), null, 'the status line is not read page by page');
    await page.context().close();
  });

  test('a dialog is named by its caption and described by its text and what to do',
       async () => {
    const page = await openPage(browser, site.url, 'ws://127.0.0.1:9/');
    await page.setInputFiles('#file', { name: 'short.bin', mimeType: 'application/octet-stream',
                                        buffer: randomImage(1000, 9) });
    await page.waitForSelector('#message[open]');
    const dialog = (await accessibilityTree(page)).find((node) => node.role === 'dialog');
    assert.equal(dialog.name, 'error');
    assert.match(dialog.description,
                 /^The image must be 130817 to 131072 bytes short\.bin holds 1,000 bytes/);
    assert.equal(await focused(page), 'message-ok');
    await dismissMessage(page, 5000);
    await page.context().close();
  });

  test('the install list is a group with a label; each image a name and a description',
       async (t) => {
    const site = await projectSite({ 'manifest.json': installList(), ...installImages });
    t.after(() => site.stop());
    const page = await openPage(browser, site.url, 'ws://127.0.0.1:9/');
    await page.waitForSelector('#install-list input');
    const tree = await accessibilityTree(page);
    assert.deepEqual(unnamed(tree), []);
    assert.ok(tree.some((node) => node.role === 'radiogroup' && node.name === 'Image'));
    assert.deepEqual(tree.filter((node) => node.role === 'radio')
      .map(({ name, description }) => ({ name, description })), [
      { name: 'QZ OS 1.1, recommended', description: longNotes },
      { name: 'QZ OS 1.2', description: 'faster graphs' }]);
    await page.context().close();
  });
});

// Every element of the page and its open dialogs whose content is wider than its box, and whether
// the page itself is wider than the screen.
const overflowing = (page) => page.evaluate(() => {
  const boxes = [...document.querySelectorAll(
    'main *, dialog[open] *')].filter((element) => element.getClientRects().length > 0 &&
                                                getComputedStyle(element).display !== 'inline' &&
                                                !element.closest('.visually-hidden'));
  return {
    page: document.documentElement.scrollWidth > window.innerWidth,
    boxes: boxes.filter((element) => element.scrollWidth > element.clientWidth + 1)
      .map((element) => `${element.tagName.toLowerCase()}#${element.id}.${element.className}: ` +
                        `${element.scrollWidth} > ${element.clientWidth}`),
  };
});

describe('at every width', () => {
  const widths = [320, 360, 1920];
  for (const width of widths) {
    test(`${width} px wide: nothing overflows its box, on the ordinary page, its help and an ` +
         'install page', { timeout: 30000 }, async (t) => {
      const context = await browser.newContext({ viewport: { width, height: 800 } });
      t.after(() => context.close());
      const page = await openPage(browser, site.url, 'ws://127.0.0.1:9/', context);
      await page.waitForFunction(() => document.documentElement.dataset.core === 'ready');
      assert.deepEqual(await overflowing(page), { page: false, boxes: [] }, 'empty');
      await page.setInputFiles('#file', {
        name: 'QZ-OS-1.2-for-the-classroom-calculators-of-the-second-floor.bin',
        mimeType: 'application/octet-stream', buffer: randomImage(131072, 4) });
      await page.waitForFunction(() => document.getElementById('image-sha256').textContent !== '');
      assert.deepEqual(await overflowing(page), { page: false, boxes: [] }, 'an image chosen');
      if (width === 360) {
        await page.screenshot({ path: path.join(shots, 'page-360.png'), fullPage: true });
      }
      // The help for a port that will not come, with its commands.
      await page.evaluate(() => navigator.serial.requestPort = () => Promise.reject(
        new DOMException('No port selected by the user.', 'NotFoundError')));
      await page.click('#connect');
      await page.waitForSelector('#help[open]');
      assert.deepEqual(await overflowing(page), { page: false, boxes: [] }, 'the help');
      await page.click('#help-ok');

      const install = await projectSite({ 'manifest.json': installList(), ...installImages });
      t.after(() => install.stop());
      const listed = await openPage(browser, install.url, 'ws://127.0.0.1:9/', context);
      await listed.waitForSelector('#install-list input');
      assert.deepEqual(await overflowing(listed), { page: false, boxes: [] }, 'an install page');

      // The note on a list that cannot be used, with its long address.
      const elsewhere = 'http://localhost:9/projects/qz-os/releases/classroom-edition/manifest.json';
      const refused = await openPage(browser, `${install.url}?manifest=${elsewhere}`,
                                     'ws://127.0.0.1:9/', context);
      await refused.waitForSelector('#install-notice:not([hidden])', { timeout: 20000 });
      assert.deepEqual(await overflowing(refused), { page: false, boxes: [] }, 'its notice');
    });
  }

  test('at 100 % and 200 %: screenshots of the page after a failure, its advice still there',
       { timeout: 60000 }, async (t) => {
    for (const { zoom, width, height } of [{ zoom: 1, width: 800, height: 900 },
                                           { zoom: 2, width: 400, height: 450 }]) {
      const device = await startDevice(['--fault', 'corrupt-page=7:10']);
      t.after(() => device.stop());
      const context = await browser.newContext({ viewport: { width, height },
                                                 deviceScaleFactor: zoom });
      const page = await openPage(browser, site.url, device.url, context);
      await page.click('#connect');
      await page.setInputFiles('#file', { name: 'os.bin', mimeType: 'application/octet-stream',
                                          buffer: randomImage(131072, 12) });
      await page.waitForFunction(() => document.getElementById('image-sha256').textContent !== '');
      const done = downloadDone(page);
      await page.click('#download');
      assert.equal(await done, 7);
      await dismissMessage(page, 10000);
      assert.deepEqual(await overflowing(page), { page: false, boxes: [] });
      await page.focus('#download');
      await page.keyboard.press('Shift+Tab');
      await page.keyboard.press('Tab');
      await page.screenshot({ path: path.join(shots, `page-${zoom * 100}.png`), fullPage: true });
      await context.close();
    }
  });
});

// The contrast of two colours as the WCAG reckons it, from "rgb(r, g, b)".
function contrast(first, second) {
  const luminance = (colour) => {
    const [r, g, b] = colour.match(/[\d.]+/g).slice(0, 3).map((part) => {
      const c = Number(part) / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const [light, dark] = [luminance(first), luminance(second)].sort((a, b) => b - a);
  return (light + 0.05) / (dark + 0.05);
}

test('control outlines, the empty bar and the focus ring stand out 3:1 from the page', async () => {
  const page = await openPage(browser, site.url, 'ws://127.0.0.1:9/');
  await page.click('#connect');
  const colours = await page.evaluate(() => {
    const background = getComputedStyle(document.querySelector('.window')).backgroundColor;
    const edge = (id) => getComputedStyle(document.getElementById(id)).borderTopColor;
    document.getElementById('connect').focus({ focusVisible: true });
    return { background, port: edge('port'), drop: edge('drop'), browse: edge('browse'),
             connect: edge('connect'), bar: edge('progress'),
             ring: getComputedStyle(document.getElementById('connect')).outlineColor };
  });
  const { background, ...edges } = colours;
  for (const [name, colour] of Object.entries(edges)) {
    const ratio = contrast(colour, background);
    assert.ok(ratio >= 3, `${name}: ${colour} on ${background} is ${ratio.toFixed(2)}:1`);
  }
  await page.context().close();
});

describe('an install page for a classroom', () => {
  test('the recommended image is marked, what happens next is said before Download, the reads ' +
       'can be hidden, and the title, heading and icon are the project\'s', async (t) => {
    const site = await projectSite({
      'manifest.json': installList({ title: 'Install QZ OS', heading: 'QZ OS for class 7b',
                                     icon: 'qz.svg', offerReads: false },
                                   { '1.2': { recommended: true } }),
      'qz.svg': '<svg xmlns="http://www.w3.org/2000/svg"/>', ...installImages });
    t.after(() => site.stop());
    const page = await openPage(browser, site.url, 'ws://127.0.0.1:9/');
    await page.waitForSelector('#install-list input');
    assert.deepEqual(await page.$$eval('#install-list .choice-title', (titles) =>
      titles.map((title) => title.textContent)), ['QZ OS 1.1', 'QZ OS 1.2, recommended']);
    assert.equal(await page.title(), 'Install QZ OS');
    assert.equal(await page.textContent('h1'), 'QZ OS for class 7b');
    assert.equal(await page.getAttribute('link[rel="icon"]', 'href'), `${site.url}qz.svg`);
    assert.equal(await page.isVisible('#save-flash'), false);
    assert.equal(await page.isVisible('#compare'), false);
    const next = await page.innerText('#next-steps');
    for (const said of [/about 13 seconds/, /Do not unplug/, /restarts/]) {
      assert.match(next, said);
    }
    const [noteBox, download] = await Promise.all(['#next-steps', '#download']
      .map((selector) => page.locator(selector).boundingBox()));
    assert.ok(noteBox.y + noteBox.height <= download.y, 'said before Download');
    await page.context().close();
  });

  const refusals = [
    { name: '"recommended" that is not true or false',
      list: installList({}, { '1.1': { recommended: 'yes' } }),
      text: /image 1 has "recommended" that is neither true nor false/ },
    { name: 'an icon on another site', list: installList({ icon: 'http://example.org/qz.svg' }),
      text: /its icon \(http:\/\/example\.org\/qz\.svg\) is on another site/ },
    { name: '"offerReads" that is not true or false', list: installList({ offerReads: 'no' }),
      text: /its "offerReads" is neither true nor false/ },
  ];
  for (const c of refusals) {
    test(`a list with ${c.name} is refused, saying so`, async (t) => {
      const site = await projectSite({ 'manifest.json': c.list, ...installImages });
      t.after(() => site.stop());
      const page = await openPage(browser, site.url, 'ws://127.0.0.1:9/');
      await page.waitForSelector('#install-notice:not([hidden])', { timeout: 20000 });
      assert.match(await page.textContent('#install-notice'), c.text);
      assert.equal(await page.getAttribute('link[rel="icon"]', 'href'), 'lumetra.svg');
      await page.context().close();
    });
  }
});
