// Building the sales pages' elements from data: texts always enter as text.

// An element with attributes (class, hidden, dataset entries as data-*, any
// other attribute by name; false and null leave it out) and children (nodes,
// texts, or null to skip).
export function make(tag, attributes = {}, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes ?? {})) {
    if (value === false || value === null || value === undefined) continue;
    if (name === 'class') node.className = value;
    else if (name === 'text') node.textContent = value;
    else if (name === 'hidden' || name === 'disabled') node[name] = true;
    else node.setAttribute(name, value === true ? '' : String(value));
  }
  for (const child of children.flat()) {
    if (child === null || child === undefined || child === false) continue;
    node.append(child instanceof Node ? child : String(child));
  }
  return node;
}

// A button of type "button" that runs the action on a click.
export function button(text, attributes, on_click) {
  const node = make('button', { type: 'button', class: 'btn btn-small', ...attributes }, text);
  if (on_click) node.addEventListener('click', on_click);
  return node;
}

// A table cell holding the children.
export function cell(...children) {
  return make('td', {}, ...children);
}

// A status chip: class "chip", data-status, a text and an optional title.
export function status_chip(status, text, title) {
  return make('span', { class: 'chip', 'data-status': status ?? '', title: title || null }, text);
}

// Shows or hides an element.
export function show(node, visible) {
  if (node) node.hidden = !visible;
}

// Escape in a dialog closes the dialog only: the view around it does not
// take the key as its own "back to the console".
export function keep_escape_in(dialog) {
  dialog.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') event.stopPropagation();
  });
  return dialog;
}
