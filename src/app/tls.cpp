#include "app/tls.h"

#include <openssl/conf.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <atomic>
#include <memory>
#include <string>

namespace brovask {
namespace {

// OpenSSL's "system_default" section is applied by SSL_CTX_new to every new
// context, which is how libraries that bring no settings of their own get ours.
constexpr const char* kTlsConfig =
    "openssl_conf = brovask_init\n"
    "[brovask_init]\n"
    "ssl_conf = brovask_ssl\n"
    "[brovask_ssl]\n"
    "system_default = brovask_tls\n"
    "[brovask_tls]\n"
    "MinProtocol = TLSv1.2\n"
    "Ciphersuites = TLS_AES_256_GCM_SHA384:TLS_AES_128_GCM_SHA256:TLS_CHACHA20_POLY1305_SHA256\n"
    "CipherString = ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-CHACHA20-POLY1305:"
    "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-CHACHA20-POLY1305\n"
    "Groups = X25519:P-256:P-384\n";

std::string openssl_error() {
  std::string text;
  while (unsigned long e = ERR_get_error()) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    if (!text.empty()) text += "; ";
    text += buf;
  }
  return text.empty() ? "unknown OpenSSL error" : text;
}

std::atomic<bool> installed{false};

}  // namespace

Result<void> install_tls_defaults() {
  if (installed.exchange(true)) return fail("the TLS defaults are already installed");
  // The system's own configuration is read first, so that ours, loaded after
  // it, is the one that stays in force.
  if (OPENSSL_init_ssl(OPENSSL_INIT_LOAD_CONFIG, nullptr) != 1) return fail(openssl_error());
  std::unique_ptr<CONF, decltype(&NCONF_free)> conf(NCONF_new(nullptr), &NCONF_free);
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(kTlsConfig, -1), &BIO_free);
  if (!conf || !bio) return fail(openssl_error());
  long line = 0;
  if (NCONF_load_bio(conf.get(), bio.get(), &line) <= 0) return fail(openssl_error());
  if (CONF_modules_load(conf.get(), nullptr, 0) <= 0) return fail(openssl_error());
  return {};
}

}  // namespace brovask
