// The image as soon as a person has it, picked, dropped or taken from the site's list, before any
// port is chosen: its size against what the loader takes, and its SHA-256 to compare with the
// one its maker published. A file of the wrong size is refused by its size alone, before a byte
// of it is read: a file of gigabytes picked by mistake costs nothing.
'use strict';

const ImageRule = {
  // The loader programs exactly 512 pages of 256 bytes.
  smallest: 511 * 256 + 1,
  largest: 512 * 256,
  text: N_('The image must be 130817 to 131072 bytes'),
  caption: N_('error'),
};

function imageFits(size) {
  return size >= ImageRule.smallest && size <= ImageRule.largest;
}

async function sha256Hex(blob) {
  const digest = await crypto.subtle.digest('SHA-256', await blob.arrayBuffer());
  return [...new Uint8Array(digest)].map((byte) => byte.toString(16).padStart(2, '0')).join('');
}

// What is known of an image that fits: the line shown under the file box, above its SHA-256.
function imageFacts(image) {
  // TRANSLATORS: under the file box; {size} is an image's size, always over 130,000.
  return tr('{size} bytes, as the loader takes them', { size: withThousands(image.size) });
}

// { blob, name, size, sha256 } for an image that fits; null, once `refuse(size)` has been told,
// for one that does not. `size` is the file's own, where only a part of it was fetched.
async function checkImage(blob, name, refuse, size = blob.size) {
  if (!imageFits(size)) {
    await refuse(size);
    return null;
  }
  return { blob, name, size, sha256: await sha256Hex(blob) };
}
