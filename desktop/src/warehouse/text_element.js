// The elements the price and damask pages build: every text enters as text.

// An element of the tag with the class (none when empty) holding the text
// (none when undefined).
export function text_element(tag, class_name, text) {
  const el = document.createElement(tag);
  if (class_name) el.className = class_name;
  if (text !== undefined) el.textContent = text;
  return el;
}
