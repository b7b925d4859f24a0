/*
 * Assembles a binary glTF file in memory as a string, so a test needs no model file on disk. The
 * geometry and the optional picture are laid out first, because the JSON part has to name their
 * offsets and the total length. The JSON is then built around those numbers, and both parts are
 * wrapped in the file header and chunk headers. The helpers append to the string they are given,
 * so the order of calls is the order of bytes.
 */
#pragma once
// GLB files written by the tests themselves: a box of 1 × 0.5 × 0.8, plain
// or with a PNG picture as its colour texture, stored in a buffer view.
#include <cstdint>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

namespace brovask::test {

// A 1 × 1 PNG picture.
inline const unsigned char kPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00,
    0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0xfc, 0xcf, 0xc0, 0x50, 0x0f, 0x00, 0x04, 0x85, 0x01, 0x80,
    0x84, 0xa9, 0x8c, 0x21, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

namespace glb {

// Writes the low byte first whatever the host's byte order, as GLB requires: 2 becomes 02 00 00
// 00.
inline void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
// Copies the bits without converting the value, so 1.0f is written as 0x3F800000.
inline void put_f32(std::string& out, float f) {
  std::uint32_t v;
  static_assert(sizeof v == sizeof f);
  std::memcpy(&v, &f, sizeof v);
  put_u32(out, v);
}
// Adds at most three characters. GLB chunks must end on a 4-byte boundary, filled with spaces in
// JSON and zeros in binary data.
inline void pad(std::string& s, char with) {
  while (s.size() % 4 != 0) s.push_back(with);
}

}  // namespace glb

// A GLB file of one box of 1 × 0.5 × 0.8, with the PNG as its colour texture when asked.
inline std::string glb_box(bool textured) {
  using namespace glb;
  using nlohmann::json;
  // Half sizes, which centre the box on the origin.
  const float x = 0.5f, y = 0.25f, z = 0.4f;
  const float corners[8][3] = {{-x, -y, -z}, {x, -y, -z}, {x, y, -z}, {-x, y, -z},
                               {-x, -y, z},  {x, -y, z},  {x, y, z},  {-x, y, z}};
  // Two triangles for each of six sides, wound counter-clockwise seen from outside, which glTF
  // takes as the front.
  const std::uint16_t faces[36] = {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                                   2, 3, 7, 2, 7, 6, 1, 2, 6, 1, 6, 5, 0, 4, 7, 0, 7, 3};
  std::string bin;
  for (const auto& c : corners)
    for (float v : c) put_f32(bin, v);
  // Eight corners of three 4-byte floats put this at 96; the texture coordinates add 64 bytes, so
  // the indices start at 160.
  const std::size_t uv_at = bin.size();
  for (const auto& c : corners) {
    put_f32(bin, c[0] > 0 ? 1.f : 0.f);
    put_f32(bin, c[1] > 0 ? 1.f : 0.f);
  }
  const std::size_t index_at = bin.size();
  for (std::uint16_t i : faces) bin.append(reinterpret_cast<const char*>(&i), 2);
  pad(bin, '\0');
  const std::size_t png_at = bin.size();
  if (textured) bin.append(reinterpret_cast<const char*>(kPng), sizeof kPng);
  pad(bin, '\0');

  json attributes = {{"POSITION", 0}};
  json buffer_views = json::array({{{"buffer", 0}, {"byteOffset", 0}, {"byteLength", uv_at}},
                                   {{"buffer", 0}, {"byteOffset", uv_at}, {"byteLength", index_at - uv_at}},
                                   {{"buffer", 0}, {"byteOffset", index_at}, {"byteLength", 72}}});
  // glTF requires min and max for positions; they must follow the corners if the box changes.
  json accessors = json::array(
      {{{"bufferView", 0}, {"componentType", 5126}, {"count", 8}, {"type", "VEC3"}, {"min", {-x, -y, -z}},
        {"max", {x, y, z}}},
       {{"bufferView", 1}, {"componentType", 5126}, {"count", 8}, {"type", "VEC2"}},
       {{"bufferView", 2}, {"componentType", 5123}, {"count", 36}, {"type", "SCALAR"}}});
  json gltf = {{"asset", {{"version", "2.0"}}},
               {"scene", 0},
               {"scenes", json::array({{{"nodes", json::array({0})}}})},
               {"nodes", json::array({{{"mesh", 0}}})},
               {"buffers", json::array({{{"byteLength", bin.size()}}})},
               {"bufferViews", buffer_views},
               {"accessors", accessors}};
  json primitive = {{"attributes", attributes}, {"indices", 2}};
  if (textured) {
    // Becomes view 3, after the three above, and the image refers to it by that number. The length
    // leaves out the padding.
    gltf["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", png_at}, {"byteLength", sizeof kPng}});
    gltf["images"] = json::array({{{"bufferView", 3}, {"mimeType", "image/png"}}});
    gltf["samplers"] = json::array({json::object()});
    gltf["textures"] = json::array({{{"sampler", 0}, {"source", 0}}});
    gltf["materials"] = json::array({{{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}}});
    primitive["attributes"]["TEXCOORD_0"] = 1;
    primitive["material"] = 0;
  }
  // Added last because the primitive is copied in, after the texture branch has changed it.
  gltf["meshes"] = json::array({{{"primitives", json::array({primitive})}}});

  std::string text = gltf.dump();
  pad(text, ' ');
  std::string out = "glTF";
  put_u32(out, 2);
  // File header, then two chunks with 8 bytes of header each; both sizes already include padding.
  put_u32(out, static_cast<std::uint32_t>(12 + 8 + text.size() + 8 + bin.size()));
  put_u32(out, static_cast<std::uint32_t>(text.size()));
  put_u32(out, 0x4E4F534A);
  out += text;
  put_u32(out, static_cast<std::uint32_t>(bin.size()));
  // Low byte first, this spells "BIN" and a zero byte.
  put_u32(out, 0x004E4942);
  out += bin;
  return out;
}

}  // namespace brovask::test
