// A firmware project's install page: the project puts a list of its images beside the page
// (manifest.json, or the file named by ?manifest=FILE) and the page offers them by name and
// version instead of the file box. The list and its images come from this site only.
//
//   {"name": "QZ OS", "images": [{"name": "QZ OS", "version": "1.2", "file": "os-1.2.bin",
//                                 "sha256": "64 hex digits", "notes": "what changed",
//                                 "recommended": true}]}
//
// and, each optional, "title" and "heading" (the page's title and its heading), "icon" (an image
// on this site) and "offerReads": false (no Save what the calculator holds and no Compare).
'use strict';

// Where the list is: the file ?manifest= names, else manifest.json beside the page; `named`
// says whether the address asked for one (then a list that is not there is worth saying).
function manifestAddress() {
  const named = new URLSearchParams(location.search).get('manifest');
  return { url: new URL(named ?? 'manifest.json', location.href), named: named !== null };
}

const sameSite = (url) => new URL(url).origin === location.origin;

// The list, checked, with each file's address resolved beside the list; raises (SaidError) with
// what is wrong in it.
function readManifest(text, listUrl) {
  let list;
  try {
    list = JSON.parse(text);
  } catch (error) {
    // TRANSLATORS: what is wrong with a site's list of images; {reason} is the browser's own.
    throw new SaidError(N_('it is not JSON ({reason})'), { reason: error.message });
  }
  const isText = (value) => typeof value === 'string' && value.trim() !== '';
  if (list === null || typeof list !== 'object' || !isText(list.name)) {
    throw new SaidError(N_('it names no project ("name")'));
  }
  if (!Array.isArray(list.images) || list.images.length === 0) {
    throw new SaidError(N_('it lists no images ("images")'));
  }
  const images = list.images.map((entry, i) => {
    // The images are counted from 1, as a person counts them in the list.
    const number = i + 1;
    if (entry === null || typeof entry !== 'object') {
      throw new SaidError(N_('image {number} is not an object'), { number });
    }
    for (const field of ['name', 'version', 'file']) {
      if (!isText(entry[field])) {
        // TRANSLATORS: {field} is a field of the list, as it is written there ("name").
        throw new SaidError(N_('image {number} has no "{field}"'), { number, field });
      }
    }
    if (typeof entry.sha256 !== 'string' || !/^[0-9a-fA-F]{64}$/.test(entry.sha256)) {
      throw new SaidError(N_('image {number} has no "sha256" of 64 hexadecimal digits'),
                          { number });
    }
    if (entry.notes !== undefined && typeof entry.notes !== 'string') {
      throw new SaidError(N_('image {number} has "notes" that are not text'), { number });
    }
    if (entry.recommended !== undefined && typeof entry.recommended !== 'boolean') {
      throw new SaidError(N_('image {number} has "recommended" that is neither true nor false'),
                          { number });
    }
    const url = new URL(entry.file, listUrl);
    if (!sameSite(url)) {
      throw new SaidError(N_('image {number} ({file}) is on another site; an image is fetched ' +
                             'from this site only'), { number, file: entry.file });
    }
    return { name: entry.name, version: entry.version, url, file: entry.file,
             sha256: entry.sha256.toLowerCase(), notes: entry.notes ?? '',
             recommended: entry.recommended === true };
  });
  // The one the project recommends, else the first.
  if (!images.some((image) => image.recommended)) {
    images[0].recommended = true;
  }
  for (const field of ['title', 'heading', 'icon']) {
    if (list[field] !== undefined && !isText(list[field])) {
      throw new SaidError(N_('its "{field}" is not text'), { field });
    }
  }
  if (list.offerReads !== undefined && typeof list.offerReads !== 'boolean') {
    throw new SaidError(N_('its "offerReads" is neither true nor false'));
  }
  let icon = null;
  if (list.icon !== undefined) {
    icon = new URL(list.icon, listUrl);
    if (!sameSite(icon)) {
      throw new SaidError(N_("its icon ({icon}) is on another site; the page takes this site's " +
                             'files only'), { icon: list.icon });
    }
  }
  return { name: list.name, images, title: list.title ?? null, heading: list.heading ?? null,
           icon, offerReads: list.offerReads ?? true };
}

// { list } for a site that offers its images; {} for one that offers none (no manifest.json
// beside the page); { refused } with the reason for a list that cannot be used (a saying, to be
// said in the language read when it is shown). A list on another site is refused before anything
// is asked of that site.
async function loadManifest() {
  const { url, named } = manifestAddress();
  if (!sameSite(url)) {
    return { refused: saying(N_('The list of images must be on this site ({site}); {address} ' +
                                'is not, so it was not read.'),
                             { site: location.origin, address: url.href }) };
  }
  let response;
  try {
    response = await fetch(url, { credentials: 'same-origin' });
  } catch (error) {
    // TRANSLATORS: {reason} is the browser's own.
    return named ? { refused: saying(N_('The list of images {address} could not be fetched: ' +
                                        '{reason}.'),
                                     { address: url.href, reason: error.message }) } : {};
  }
  if (!response.ok) {
    // TRANSLATORS: {status} is the site's answer, as in "404 Not Found".
    return named ? { refused: saying(N_('The list of images {address} is not on this site ' +
                                        '({status}).'),
                                     { address: url.href,
                                       status: `${response.status} ${response.statusText}` }) }
                 : {};
  }
  if (response.url !== '' && !sameSite(response.url)) {
    return { refused: saying(N_('The list of images was sent on to another site ({address}), ' +
                                'so it was not read.'), { address: response.url }) };
  }
  try {
    return { list: readManifest(await response.text(), response.url || url) };
  } catch (error) {
    // TRANSLATORS: {reason} is what is wrong in it, as in "image 1 has no "sha256" ...".
    return { refused: saying(N_('The list of images {address} cannot be used: {reason}.'),
                             { address: url.href, reason: error.saying ?? error.message }) };
  }
}

// The image's bytes from this site, read no further than one byte past the largest image that
// fits: { blob, size }, where `size` is the file's own size when the site tells it. Raises
// (SaidError) with what went wrong.
async function fetchImage(entry, largest) {
  let response;
  try {
    response = await fetch(entry.url, { credentials: 'same-origin' });
  } catch (error) {
    // TRANSLATORS: {reason} is the browser's own.
    throw new SaidError(N_('{file} could not be fetched from this site: {reason}.'),
                        { file: entry.file, reason: error.message });
  }
  if (!response.ok) {
    // TRANSLATORS: {status} is the site's answer, as in "404 Not Found".
    throw new SaidError(N_('{file} could not be fetched from this site ({status}).'),
                        { file: entry.file, status: `${response.status} ${response.statusText}` });
  }
  if (response.url !== '' && !sameSite(response.url)) {
    response.body?.cancel();
    throw new SaidError(N_('{file} was sent on to another site ({address}); an image is fetched ' +
                           'from this site only.'), { file: entry.file, address: response.url });
  }
  const told = Number(response.headers.get('Content-Length'));
  const chunks = [];
  let count = 0;
  const reader = response.body.getReader();
  while (count <= largest) {
    const { value, done } = await reader.read();
    if (done) {
      break;
    }
    chunks.push(value);
    count += value.length;
  }
  if (count > largest) {
    reader.cancel();
  }
  const blob = new Blob(chunks);
  return { blob, size: count > largest && told > count ? told : count };
}

// TRANSLATORS: after an image's name and version in a site's list, as in "QZ OS 1.2,
// recommended".
const RecommendedMark = N_(', recommended');

// The list on the page: one choice per image, named by its name and version (and whether it is
// the one recommended), its notes as its description; `choose` is called with the entry a person
// picks.
function showInstallList(list, container, choose) {
  container.replaceChildren(...list.images.map((entry, i) => {
    const label = document.createElement('label');
    label.className = 'choice';
    const input = document.createElement('input');
    input.type = 'radio';
    input.name = 'image-choice';
    input.value = String(i);
    input.id = `image-choice-${i}`;
    input.addEventListener('change', () => choose(entry));
    const title = document.createElement('span');
    title.className = 'choice-title';
    title.id = `${input.id}-title`;
    title.textContent = `${entry.name} ${entry.version}`;
    if (entry.recommended) {
      const mark = document.createElement('span');
      mark.className = 'recommended';
      mark.textContent = tr(RecommendedMark);
      title.append(mark);
    }
    input.setAttribute('aria-labelledby', title.id);
    label.append(input, title);
    if (entry.notes !== '') {
      const notes = document.createElement('span');
      notes.className = 'choice-notes';
      notes.id = `${input.id}-notes`;
      notes.textContent = entry.notes;
      input.setAttribute('aria-describedby', notes.id);
      label.append(notes);
    }
    return label;
  }));
}

// The project's own title, heading and icon, where its list gives them.
function brandPage(list) {
  if (list.title !== null) {
    document.title = list.title;
  }
  if (list.heading !== null) {
    document.getElementById('heading').textContent = list.heading;
  }
  if (list.icon !== null) {
    const icon = document.querySelector('link[rel="icon"]');
    icon.href = list.icon.href;
    icon.removeAttribute('type');
  }
}
