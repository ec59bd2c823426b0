// Small helpers for the page's elements, shared by every panel. Elements are
// written only when what they show changes, so that a refresh that changes
// nothing costs the browser no layout.

// A new element with an optional class and text.
export function Element(doc, tag, className, text) {
  const e = doc.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}

// Sets e's text unless it already shows it.
export function Put(e, text) {
  if (e.textContent !== text) e.textContent = text;
}

// Sets e's data-<name> unless it already holds it.
export function PutData(e, name, value) {
  if (e.dataset[name] !== value) e.dataset[name] = value;
}
