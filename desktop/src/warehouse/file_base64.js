// Reading a chosen file as Base64 for the import commands.

// The Base64 part of a data URL: the text after its first ",", empty
// without one.
export function data_url_base64(url) {
  const text = String(url ?? '');
  const comma = text.indexOf(',');
  return comma === -1 ? '' : text.slice(comma + 1);
}

// Reads the file and answers its Base64 content; rejects with the reader's
// error (null when the reader gives none).
export function read_file_base64(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(data_url_base64(reader.result));
    reader.onerror = () => reject(reader.error ?? null);
    reader.readAsDataURL(file);
  });
}
