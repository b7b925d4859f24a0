#pragma once
// minisign public keys and signatures, and the check of a file against them.
//
// Public-key file (two lines):
//   untrusted comment: <text>
//   Base64( "Ed" | key id (8 bytes) | Ed25519 public key (32 bytes) )
// Signature file (four lines):
//   untrusted comment: <text>
//   Base64( "ED" | key id (8) | Ed25519 signature of BLAKE2b-512(file) (64) )
//   trusted comment: <text>
//   Base64( Ed25519 signature of (the 64 signature bytes | the trusted comment text) )
//
// Only prehashed ("ED") signatures are accepted. The legacy form ("Ed", a
// signature over the whole file) is refused: it is what older signers write
// by default, and accepting it would leave a second, weaker way in.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <sodium.h>

#include "base/error.h"

namespace brovask {

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// Reads the text of a public-key file.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view file_text);
// Reads the text of a signature file.
Result<MinisignSignature> parse_minisign_signature(std::string_view file_text);

// The key id as minisign prints it in its key files' comments: upper-case
// hexadecimal, the last byte first, without leading zeros.
std::string minisign_key_id_text(const MinisignKeyId& id);

// Checks a file fed in pieces. Feed every byte with update(), then verify().
class MinisignVerifier {
 public:
  MinisignVerifier();
  void update(std::string_view bytes);
  // The key id must match, the signature must hold for the file's BLAKE2b-512
  // digest, and the global signature for the signature and trusted comment.
  // Call once.
  Result<void> verify(const MinisignSignature& signature, const MinisignPublicKey& key);

 private:
  crypto_generichash_state state_;
};

}  // namespace brovask
