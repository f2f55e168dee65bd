// The catalogue of a language as the tests read it, to compare what the page shows with what its
// translators wrote.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { root } from './harness.js';

// po/LANG.po: each English text with its translation (a plural by its singular, its first form;
// a text with a context after the context and a 0x04, as gettext keeps it).
export async function catalogue(language) {
  const text = await readFile(path.join(root, 'po', `${language}.po`), 'utf8');
  const texts = new Map();
  for (const entry of text.split(/\n\n+/)) {
    const fields = {};
    let field = null;
    for (const line of entry.split('\n')) {
      const start = /^(msgctxt|msgid|msgid_plural|msgstr(?:\[\d\])?) (".*")$/.exec(line);
      if (start) {
        field = start[1];
        fields[field] = JSON.parse(start[2]);
      } else if (field && line.startsWith('"')) {
        fields[field] += JSON.parse(line);
      } else {
        field = null;
      }
    }
    const translation = fields.msgstr ?? fields['msgstr[0]'];
    if (fields.msgid && translation) {
      texts.set(fields.msgctxt ? `${fields.msgctxt}\u0004${fields.msgid}` : fields.msgid,
                translation);
    }
  }
  return texts;
}

// 131072 as `texts` groups its thousands.
export const grouped = (texts) => `131${texts.get('thousands separator\u0004,')}072`;

// `text` as `texts` translates it, each {name} replaced by its value.
export function translated(texts, text, values = {}) {
  const pattern = texts.get(text);
  assert.ok(pattern, `the catalogue translates "${text}"`);
  return pattern.replace(/\{([a-z_0-9]+)\}/g, (placeholder, name) => values[name] ?? placeholder);
}
