// Entries of drop-downs built from data.

// An <option> of that value and label, optionally chosen.
export function option_of(value, label, selected = false) {
  const option = document.createElement('option');
  option.value = String(value ?? '');
  option.textContent = String(label ?? '');
  if (selected) {
    option.selected = true;
    option.defaultSelected = true;
  }
  return option;
}
