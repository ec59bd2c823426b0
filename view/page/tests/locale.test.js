import {test} from 'node:test';
import assert from 'node:assert/strict';

test('tags Intl takes are kept in their canonical form, others refused', async () => {
  const {ValidLocale} = await import('../src/locale.js');
  assert.equal(ValidLocale('en-us'), 'en-US');
  assert.equal(ValidLocale('de-DE'), 'de-DE');
  for (const tag of ['C', 'C.UTF-8', 'en_US.UTF-8', '', undefined, null, 7]) {
    assert.equal(ValidLocale(tag), null, String(tag));
  }
});

test('the first valid language is chosen, else en-US', async () => {
  const {ChooseLocale} = await import('../src/locale.js');
  assert.equal(ChooseLocale(['C', 'fr-CH', 'de']), 'fr-CH');
  assert.equal(ChooseLocale(['C', 'C.UTF-8']), 'en-US');
  assert.equal(ChooseLocale([]), 'en-US');
});

test('a browser in the POSIX locale gets a language uPlot can format numbers in', async () => {
  const shown = {language: 'C', languages: ['C']};
  const saved = Object.getOwnPropertyDescriptor(globalThis, 'navigator');
  Object.defineProperty(globalThis, 'navigator', {value: shown, configurable: true, writable: true});
  try {
    const {PageLocale} = await import('../src/locale.js?posix');
    assert.equal(PageLocale, 'en-US');
    assert.equal(navigator.language, 'en-US');
    // What uPlot does when its module loads.
    assert.equal(new Intl.NumberFormat(navigator.language).format(1234.5), '1,234.5');
  } finally {
    if (saved) Object.defineProperty(globalThis, 'navigator', saved);
    else delete globalThis.navigator;
  }
});

test('a valid language is left as the browser has it', async () => {
  const shown = {language: 'de-DE', languages: ['de-DE', 'en']};
  const saved = Object.getOwnPropertyDescriptor(globalThis, 'navigator');
  Object.defineProperty(globalThis, 'navigator', {value: shown, configurable: true, writable: true});
  try {
    const {PageLocale} = await import('../src/locale.js?german');
    assert.equal(PageLocale, 'de-DE');
    assert.equal(Object.getOwnPropertyDescriptor(shown, 'language').writable, true, 'not redefined');
  } finally {
    if (saved) Object.defineProperty(globalThis, 'navigator', saved);
    else delete globalThis.navigator;
  }
});
