// The language the page formats dates and numbers in. A browser started in
// the POSIX locale (LANG=C, C.UTF-8) may report navigator.language as "C",
// which is no language tag: Intl.NumberFormat("C") throws a RangeError. uPlot
// builds its number format from navigator.language when its module loads, so
// such a browser could not load the plots at all. This module, imported ahead
// of uPlot, finds the first of the browser's languages that Intl accepts (else
// en-US) and, when navigator.language is not one, shows that one instead: every
// Intl use on the page, ours and the libraries', then gets a valid tag.

export const FallbackLocale = 'en-US';

// The canonical form of tag, or null when Intl does not take it.
export function ValidLocale(tag) {
  if (typeof tag !== 'string' || tag === '') return null;
  try {
    const [canonical] = Intl.getCanonicalLocales(tag);
    // A tag Intl canonicalises may still be refused by a formatter (an
    // engine's own gaps): the formatter has the last word.
    new Intl.NumberFormat(canonical);
    return canonical ?? null;
  } catch {
    return null;
  }
}

// The first valid tag of languages (in order of preference), else the fallback.
export function ChooseLocale(languages) {
  for (const tag of languages) {
    const valid = ValidLocale(tag);
    if (valid) return valid;
  }
  return FallbackLocale;
}

// Called once, on import: the page's language, with navigator.language
// shadowed on the navigator object when the browser's own is not a valid tag.
function settle() {
  if (typeof navigator === 'undefined') return FallbackLocale;
  const languages = [navigator.language, ...(Array.isArray(navigator.languages) ? navigator.languages : [])];
  const chosen = ChooseLocale(languages);
  if (ValidLocale(navigator.language) === null) {
    try {
      Object.defineProperty(navigator, 'language', {value: chosen, configurable: true});
    } catch {
      // A browser that refuses: the libraries' formats fall back as they can.
    }
  }
  return chosen;
}

export const PageLocale = settle();
