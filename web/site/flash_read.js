// Reading the calculator's flash back, for "Save what the calculator holds" and "Compare with
// the image": what the page says of a read that came whole. The core's worker reads it (only
// the handshake and read-word commands: nothing is written to the calculator) and compares it
// with the image as the page stream writes it.
'use strict';

const FlashPages = 512;
// The status line after a read that did not give the flash whole.
const ReadFailedStatus = N_('read failed');
// How a read ended, by the core's numbers: those a download shares are a download's.
const ReadOutcomes = { 0: 'read', 3: 'port unavailable', 4: 'monitor silent', 9: 'word lost' };

// The status line while the flash is read: `page` is the page just read, from 0.
function readingStatus(page) {
  // TRANSLATORS: the status line while the flash is read, as in "read 7/512 pages".
  return tr('read {page}/{pages} pages', { page: page + 1, pages: FlashPages });
}

// A name for the saved flash that an earlier one does not take: its date and time.
function flashFileName(now = new Date()) {
  const stamp = now.toISOString().slice(0, 19).replace(/[-:]/g, '').replace('T', '-');
  return `lumetra-flash-${stamp}.bin`;
}

// What the page says of a read that came whole: { status, result }, each { local, english }.
// `flash` is what was read (to be saved, as `fileName`), or `differing` the core's line for a
// compare with `image` ({ local, english }): empty when the flash holds it.
async function readReport({ flash, differing }, image, fileName) {
  if (flash !== null) {
    const sha256 = await sha256Hex(new Blob([flash]));
    const result = N_('{bytes} bytes, the whole flash; SHA-256 {sha256}');
    return { status: said(N_('saved as {file}'), { file: fileName }),
             result: { local: tr(result, { bytes: withThousands(flash.length), sha256 }),
                       english: english(result, { bytes: withThousands(flash.length, true),
                                                  sha256 }) } };
  }
  if (differing.local === '') {
    return { status: said(N_('the flash holds {image}'), { image: image.name }),
             result: said(N_('every one of the {pages} pages is as {image} writes it; SHA-256 of ' +
                             'the image {sha256}'),
                          { pages: FlashPages, image: image.name, sha256: image.sha256 }) };
  }
  return { status: said(N_('the flash differs from the image')), result: differing };
}
