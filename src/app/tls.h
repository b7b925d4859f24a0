#pragma once
// The process-wide TLS defaults. Every TLS context that OpenSSL makes in this
// process afterwards (libnats, libcurl, our own) starts from them:
//   TLS 1.3: TLS_AES_256_GCM_SHA384, TLS_AES_128_GCM_SHA256, TLS_CHACHA20_POLY1305_SHA256
//   TLS 1.2: ECDHE-ECDSA then ECDHE-RSA, each with AES-256-GCM, AES-128-GCM, ChaCha20-Poly1305
//   key exchange: x25519, P-256, P-384; nothing below TLS 1.2.
#include "base/error.h"

namespace brovask {

// Installs the defaults; call once, before any other thread exists. A second
// call fails, as does an OpenSSL that refuses the settings.
Result<void> install_tls_defaults();

}  // namespace brovask
