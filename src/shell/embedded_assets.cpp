/*
 * Serves the interface files compiled into the program. build_embedded_assets copies the table
 * entries into an EmbeddedAssets, read finds one by its path and unpacks it with
 * brotli_decompress, and mime_type_for derives a content type from the name alone. Files stay
 * compressed in the table and are unpacked again on each read.
 */
#include "shell/embedded_assets.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include <brotli/decode.h>

namespace brovask {

// The path must match exactly, including letter case and any leading slash. An unknown path and a
// corrupt stream both give nullopt, so the caller cannot tell them apart.
std::optional<std::string> EmbeddedAssets::read(std::string_view path) const {
  for (const auto& file : files) {
    if (file.path != path) continue;
    auto text = brotli_decompress(file.bytes);
    if (!text) return std::nullopt;
    return std::move(*text);
  }
  return std::nullopt;
}

EmbeddedAssets build_embedded_assets() {
  EmbeddedAssets assets;
  auto files = embedded_interface_files();
  assets.files.assign(files.begin(), files.end());
  return assets;
}

std::string_view mime_type_for(std::string_view path) {
  // The array size is written out, so adding a type means raising 24 as well.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kTypes{{
      {".html", "text/html"},         {".htm", "text/html"},
      {".js", "text/javascript"},     {".mjs", "text/javascript"},
      {".css", "text/css"},           {".json", "application/json"},
      {".map", "application/json"},   {".svg", "image/svg+xml"},
      {".png", "image/png"},          {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},        {".gif", "image/gif"},
      {".webp", "image/webp"},        {".avif", "image/avif"},
      {".ico", "image/x-icon"},       {".woff", "font/woff"},
      {".woff2", "font/woff2"},       {".ttf", "font/ttf"},
      {".glb", "model/gltf-binary"},  {".gltf", "model/gltf+json"},
      {".txt", "text/plain"},         {".wasm", "application/wasm"},
      {".webm", "video/webm"},        {".mp4", "video/mp4"},
  }};
  // A dot before the last slash belongs to a folder: in "/v1.2/readme" the dot is at 3 and the
  // slash at 5, so the file has no extension.
  auto slash = path.find_last_of('/');
  auto dot = path.find_last_of('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  // Only the last extension counts, in lower case: "/app.js.map" is looked up as ".map" and
  // "/A.PNG" as ".png".
  std::string ext(path.substr(dot));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [e, type] : kTypes)
    if (e == ext) return type;
  return "application/octet-stream";
}

Result<std::string> brotli_decompress(std::span<const std::uint8_t> bytes) {
  BrotliDecoderState* decoder = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!decoder) return fail("cannot create a Brotli decoder");
  std::string out;
  std::size_t available_in = bytes.size();
  const std::uint8_t* next_in = bytes.data();
  std::array<std::uint8_t, 65536> buffer;
  BrotliDecoderResult result;
  // The decoder advances next_in and available_in itself, while the output buffer is offered
  // afresh in each round. A text of 150,000 bytes needs at least three rounds of up to 65,536.
  do {
    std::size_t available_out = buffer.size();
    std::uint8_t* next_out = buffer.data();
    result = BrotliDecoderDecompressStream(decoder, &available_in, &next_in, &available_out, &next_out, nullptr);
    // available_out is what the decoder left unused, so the difference is what this round
    // produced.
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
  } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  // Released before the result is checked, so success and failure both free it.
  BrotliDecoderDestroyInstance(decoder);
  // All input was supplied at the start, so a decoder that still asks for more has met a cut-off
  // or empty stream, and that is refused too.
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return fail("corrupt Brotli stream");
  return out;
}

}  // namespace brovask
