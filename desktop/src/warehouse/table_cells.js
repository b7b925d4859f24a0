// Small pieces the warehouse list pages draw with; every text enters as text.

// A table cell holding the text.
export function text_cell(text, className = '') {
  const cell = document.createElement('td');
  if (className) cell.className = className;
  cell.textContent = String(text ?? '');
  return cell;
}

// A table row of the cells.
export function table_row(...cells) {
  const row = document.createElement('tr');
  row.append(...cells);
  return row;
}

// Puts the text into a status or error line, hidden while the text is empty.
export function show_line(line, text) {
  line.textContent = text;
  line.hidden = text === '';
}

const present = (value) => value !== null && value !== undefined && value !== '';

// A product's code and name, the present ones, joined with " — ".
export const code_and_name = (product) => [product?.code, product?.name].filter(present).join(' — ');
