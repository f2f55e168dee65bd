// The page's texts in its reader's language. Each is written once, in English, through tr (or N_
// where it is made in English and said later); the build collects them into the catalogue that
// every program of Lumetra shares, and the core's worker hands the page the reader's language
// with its catalogue (speak). What the page keeps for whoever helps, its log, stays English:
// english() fills the same placeholders in without translating. Loaded by the page and by the
// port's worker, so it reaches no document.
'use strict';

const Speech = { language: 'en', texts: {} };

// Marks a text for the catalogue where it is made in English and said later, through tr.
const N_ = (text) => text;

// A text to be said when it is shown, in the language read then: { text, values }.
const saying = (text, values = {}) => ({ text, values });

// `pattern` with each {name} replaced by its value in `values`, in English or the reader's
// language (`side`) where the value is itself a text: said in both ({ local, english }), or a
// saying; an unknown {name} stays.
function fillIn(pattern, values, side) {
  return pattern.replace(/\{([a-z_0-9]+)\}/g, (placeholder, name) => {
    if (!Object.hasOwn(values, name)) {
      return placeholder;
    }
    const value = values[name];
    if (value === null || typeof value !== 'object') {
      return String(value);
    }
    if (Object.hasOwn(value, 'text')) {
      return side === 'english' ? english(value.text, value.values) : tr(value.text, value.values);
    }
    return value[side];
  });
}

// `text` as it is written, in English, its placeholders filled in: what the log keeps.
function english(text, values = {}) {
  return fillIn(text, values, 'english');
}

// `text` in the reader's language, where the catalogue has it, its placeholders filled in.
function tr(text, values = {}) {
  return fillIn(Speech.texts[text] ?? text, values, 'local');
}

// A text for a person and for the log: { local, english }.
function said(text, values = {}) {
  return { local: tr(text, values), english: english(text, values) };
}

// What went wrong, in English as its message; `text` and `values` say it again where a person
// reads it (said), on whichever thread they are handed to.
class SaidError extends Error {
  constructor(text, values = {}) {
    super(english(text, values));
    this.text = text;
    this.values = values;
  }

  get said() {
    return said(this.text, this.values);
  }

  get saying() {
    return saying(this.text, this.values);
  }
}

// The reader reads `language` from now on ("en", "fr", ...); `texts` its catalogue, each English
// text with its translation (a text with a context after the context and a 0x04, as gettext
// keeps it).
function speak(language, texts) {
  Speech.language = language;
  Speech.texts = texts;
}

// "131,072": a count as the reader reads it, with the catalogue's separator between thousands
// as the core writes its counts; as English writes it for the log.
function withThousands(count, inEnglish = false) {
  const separator = inEnglish ? ',' : Speech.texts['thousands separator\u0004,'] ?? ',';
  return String(count).replace(/\B(?=(\d{3})+(?!\d))/g, separator);
}
