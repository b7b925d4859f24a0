// The TLS defaults as a client made afterwards meets servers of various kinds.
// Each test runs in its own process (ctest), so installing is done once per test.
#include "app/tls.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

namespace brovask {
namespace {

struct SslCtxFree {
  void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};
struct SslFree {
  void operator()(SSL* s) const { SSL_free(s); }
};
using Ctx = std::unique_ptr<SSL_CTX, SslCtxFree>;
using Ssl = std::unique_ptr<SSL, SslFree>;

// A server context with a fresh self-signed P-256 certificate.
Ctx server_context() {
  Ctx ctx(SSL_CTX_new(TLS_server_method()));
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509_sign(cert, key, EVP_sha256());
  SSL_CTX_use_certificate(ctx.get(), cert);
  SSL_CTX_use_PrivateKey(ctx.get(), key);
  X509_free(cert);
  EVP_PKEY_free(key);
  return ctx;
}

struct Outcome {
  bool connected = false;
  std::string cipher;
  std::string group;
};

// Runs a handshake between a client made from the process defaults and the
// given server, over an in-memory pipe.
Outcome handshake(SSL_CTX* server_ctx) {
  Ctx client_ctx(SSL_CTX_new(TLS_client_method()));
  SSL_CTX_set_verify(client_ctx.get(), SSL_VERIFY_NONE, nullptr);
  Ssl client(SSL_new(client_ctx.get()));
  Ssl server(SSL_new(server_ctx));
  BIO *client_io = nullptr, *server_io = nullptr;
  BIO_new_bio_pair(&client_io, 0, &server_io, 0);
  SSL_set_bio(client.get(), client_io, client_io);
  SSL_set_bio(server.get(), server_io, server_io);
  SSL_set_connect_state(client.get());
  SSL_set_accept_state(server.get());

  bool client_done = false, server_done = false;
  for (int round = 0; round < 100 && !(client_done && server_done); ++round) {
    for (auto [ssl, done] : {std::pair{client.get(), &client_done}, std::pair{server.get(), &server_done}}) {
      if (*done) continue;
      int r = SSL_do_handshake(ssl);
      if (r == 1) {
        *done = true;
      } else {
        int e = SSL_get_error(ssl, r);
        if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) return {};
      }
    }
  }
  if (!(client_done && server_done)) return {};
  Outcome o{true, SSL_CIPHER_standard_name(SSL_get_current_cipher(client.get())), ""};
  if (int nid = SSL_get_negotiated_group(client.get()); nid > 0) o.group = OBJ_nid2sn(nid);
  return o;
}

TEST(TlsDefaults, ClientContextsTakeTheNineSuitesInOrderAndRefuseASecondInstall) {
  ASSERT_TRUE(install_tls_defaults());
  Ctx ctx(SSL_CTX_new(TLS_client_method()));
  std::vector<std::string> names;
  STACK_OF(SSL_CIPHER)* ciphers = SSL_CTX_get_ciphers(ctx.get());
  for (int i = 0; i < sk_SSL_CIPHER_num(ciphers); ++i) names.push_back(SSL_CIPHER_standard_name(sk_SSL_CIPHER_value(ciphers, i)));
  EXPECT_EQ(names, (std::vector<std::string>{
                       "TLS_AES_256_GCM_SHA384",
                       "TLS_AES_128_GCM_SHA256",
                       "TLS_CHACHA20_POLY1305_SHA256",
                       "TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384",
                       "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256",
                       "TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256",
                       "TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384",
                       "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256",
                       "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256",
                   }));
  EXPECT_EQ(SSL_CTX_get_min_proto_version(ctx.get()), TLS1_2_VERSION);
  EXPECT_FALSE(install_tls_defaults());
}

TEST(TlsDefaults, HandshakesAgainstServersOfferingDifferentSettings) {
  ASSERT_TRUE(install_tls_defaults());
  struct Case {
    const char* what;
    int max_version;
    const char* tls13_suites;  // null: the server's defaults
    const char* tls12_ciphers;
    const char* groups;
    bool connects;
    const char* cipher;
    const char* group;
  } cases[] = {
      {"client preference wins", TLS1_3_VERSION, nullptr, nullptr, "X25519:P-256:P-384:P-521", true,
       "TLS_AES_256_GCM_SHA384", "X25519"},
      {"P-384 only", TLS1_3_VERSION, "TLS_AES_128_GCM_SHA256", nullptr, "P-384", true, "TLS_AES_128_GCM_SHA256",
       "secp384r1"},
      {"P-521 only", TLS1_3_VERSION, nullptr, nullptr, "P-521", false, "", ""},
      {"TLS 1.2 ChaCha20", TLS1_2_VERSION, nullptr, "ECDHE-ECDSA-CHACHA20-POLY1305", nullptr, true,
       "TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256", "X25519"},
      {"TLS 1.2 CBC only", TLS1_2_VERSION, nullptr, "ECDHE-ECDSA-AES128-SHA256", nullptr, false, "", ""},
  };
  for (const Case& c : cases) {
    Ctx server = server_context();
    SSL_CTX_set_min_proto_version(server.get(), 0);
    SSL_CTX_set_max_proto_version(server.get(), c.max_version);
    if (c.tls13_suites) {
      ASSERT_EQ(SSL_CTX_set_ciphersuites(server.get(), c.tls13_suites), 1) << c.what;
    }
    if (c.tls12_ciphers) {
      ASSERT_EQ(SSL_CTX_set_cipher_list(server.get(), c.tls12_ciphers), 1) << c.what;
    }
    if (c.groups) {
      ASSERT_EQ(SSL_CTX_set1_groups_list(server.get(), c.groups), 1) << c.what;
    }
    Outcome o = handshake(server.get());
    EXPECT_EQ(o.connected, c.connects) << c.what;
    EXPECT_EQ(o.cipher, c.cipher) << c.what;
    EXPECT_EQ(o.group, c.group) << c.what;
  }
}

}  // namespace
}  // namespace brovask
