/*
 * Reads minisign public keys and signatures from text and checks a package against them with
 * libsodium. Both parsers split the text into lines, decode the Base64 and cut the bytes at fixed
 * offsets once their length is known to be right. The verifier hashes the package while it
 * arrives, then tests the key id, the signature over the digest and the global signature that
 * covers the trusted comment. That comment may be relied on only after verify() has succeeded.
 */
#include "updater/minisign.h"

#include <sodium.h>

#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

#include "base/base64.h"

namespace brovask {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

void sodium_ready() {
  static const int ready = sodium_init();
  // sodium_init returns 1 when the library was initialised before, so only a negative result is a
  // failure.
  if (ready < 0) throw std::runtime_error("libsodium cannot be initialised");
}

// The lines of a text; "\r\n" and "\n" both end a line, and a last line
// without an end is kept.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  // A final line end adds no empty line: "a\nb\n" gives two lines, but "a\nb\n\n" gives three,
  // which the public-key parser refuses.
  while (!text.empty()) {
    auto at = text.find('\n');
    std::string_view line = text.substr(0, at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return lines;
}

std::optional<std::string> decode_line(std::string_view line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  return base64_decode(line);
}

// Copies exactly N bytes without a check; the caller must have tested that `from` holds as many.
template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& to, std::string_view from) {
  std::memcpy(to.data(), from.data(), N);
}

}  // namespace

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view file_text) {
  auto lines = lines_of(file_text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted))
    return fail("the public key is not a minisign public-key file");
  auto bytes = decode_line(lines[1]);
  // 42 = 2 (algorithm) + 8 (key id) + 32 (key), so the substr calls below stay in range.
  if (!bytes || bytes->size() != 42) return fail("the public key is not a minisign public-key file");
  if (bytes->compare(0, 2, "Ed") != 0) return fail("the public key is not an Ed25519 minisign key");
  MinisignPublicKey key;
  copy_bytes(key.key_id, std::string_view(*bytes).substr(2, 8));
  copy_bytes(key.key, std::string_view(*bytes).substr(10, 32));
  return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view file_text) {
  auto lines = lines_of(file_text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return fail("the signature is not a minisign signature file");
  auto bytes = decode_line(lines[1]);
  if (!bytes || bytes->size() != 74) return fail("the signature is not a minisign signature file");
  if (bytes->compare(0, 2, "Ed") == 0)
    return fail("the signature is in the legacy minisign form, which is not accepted (sign with prehashing)");
  if (bytes->compare(0, 2, "ED") != 0) return fail("the signature uses an unknown minisign algorithm");
  auto global = decode_line(lines[3]);
  if (!global || global->size() != 64) return fail("the signature's global signature is malformed");
  MinisignSignature sig;
  copy_bytes(sig.key_id, std::string_view(*bytes).substr(2, 8));
  copy_bytes(sig.signature, std::string_view(*bytes).substr(10, 64));
  // Kept exactly as written, spaces at the end included, since the global signature covers these
  // bytes.
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  copy_bytes(sig.global_signature, *global);
  return sig;
}

std::string minisign_key_id_text(const MinisignKeyId& id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  // Example: the bytes 0A B0 followed by six zero bytes read backwards as 000000000000B00A and
  // give "B00A"; an id of zeros gives "0".
  for (std::size_t i = id.size(); i-- > 0;) {
    text += kHex[id[i] >> 4];
    text += kHex[id[i] & 0xf];
  }
  const auto first = text.find_first_not_of('0');
  return first == std::string::npos ? "0" : text.substr(first);
}

MinisignVerifier::MinisignVerifier() {
  sodium_ready();
  // No hash key and the full 64 bytes give BLAKE2b-512, the digest a prehashed signature covers;
  // another length would give a different digest.
  crypto_generichash_init(&state_, nullptr, 0,
                          crypto_generichash_BYTES_MAX);
}

void MinisignVerifier::update(std::string_view bytes) {
  crypto_generichash_update(&state_,
                            reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

Result<void> MinisignVerifier::verify(const MinisignSignature& signature, const MinisignPublicKey& key) {
  unsigned char digest[crypto_generichash_BYTES_MAX];
  // Finalising ends the hash state, so neither update() nor verify() may follow.
  crypto_generichash_final(&state_, digest, sizeof digest);
  // Compared first so that a wrong key is named, instead of showing up as a signature that does
  // not match.
  if (signature.key_id != key.key_id)
    return fail("the package was signed with key " + minisign_key_id_text(signature.key_id) +
                ", not with the release key " + minisign_key_id_text(key.key_id));
  if (crypto_sign_verify_detached(signature.signature.data(), digest, sizeof digest, key.key.data()) != 0)
    return fail("the package's signature does not match its contents");
  // The message is the 64 signature bytes followed directly by the comment, which ties the comment
  // to this package.
  std::string global_message(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
  global_message += signature.trusted_comment;
  if (crypto_sign_verify_detached(signature.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(global_message.data()),
                                  global_message.size(), key.key.data()) != 0)
    return fail("the signature's trusted comment does not match its global signature");
  return {};
}

}  // namespace brovask
