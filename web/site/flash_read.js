// Reading the calculator's flash back, for "Save what the calculator holds" and "Compare with
// the image": what the page says of a read that came whole. The core's worker reads it (only
// the handshake and read-word commands: nothing is written to the calculator) and compares it
// with the image as the page stream writes it.
'use strict';

const FlashPages = 512;
// The status line after a read that did not give the flash whole.
const ReadFailedStatus = 'read failed';
// How a read ended, by the core's numbers: those a download shares are a download's.
const ReadOutcomes = { 0: 'read', 3: 'port unavailable', 4: 'monitor silent', 9: 'word lost' };

// The status line while the flash is read: `page` is the page just read, from 0.
function readingStatus(page) {
  return `read ${page + 1}/${FlashPages} pages`;
}

// A name for the saved flash that an earlier one does not take: its date and time.
function flashFileName(now = new Date()) {
  const stamp = now.toISOString().slice(0, 19).replace(/[-:]/g, '').replace('T', '-');
  return `lumetra-flash-${stamp}.bin`;
}

// What the page says of a read that came whole: { status, result }. `flash` is what was read
// (to be saved, as `fileName`), or `differing` the core's line for a compare with `image`: empty
// when the flash holds it.
async function readReport({ flash, differing }, image, fileName) {
  if (flash !== null) {
    const sha256 = await sha256Hex(new Blob([flash]));
    return { status: `saved as ${fileName}`,
             result: `${withThousands(flash.length)} bytes, the whole flash; SHA-256 ${sha256}` };
  }
  if (differing === '') {
    return { status: `the flash holds ${image.name}`,
             result: `every one of the ${FlashPages} pages is as ${image.name} writes it; ` +
                     `SHA-256 of the image ${image.sha256}` };
  }
  return { status: 'the flash differs from the image', result: differing };
}
