// The TLS defaults reach the libraries that bring no settings of their own:
// libnats against a real nats-server, libcurl against a loopback HTTPS server.
// Both servers are held to one key-exchange group; the defaults allow P-384
// but not P-521. Each test runs in its own process (ctest).
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nats/nats.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <thread>

#include "app/tls.h"
#include "support/nats_server.h"

namespace brovask {
namespace {

TEST(TlsDefaultsInLibraries, LibnatsKeyExchangeFollowsTheDefaults) {
  ASSERT_TRUE(install_tls_defaults());
  struct Case {
    const char* curve;
    bool connects;
  } cases[] = {{"CurveP384", true}, {"CurveP521", false}};
  for (const Case& c : cases) {
    test::NatsServer server(test::NatsServerOptions{.tls_extra = std::string("curve_preferences: [") + c.curve + "]"});
    natsOptions* opts = server.client_options();
    natsOptions_SetMaxReconnect(opts, 0);
    natsConnection* nc = nullptr;
    natsStatus s = natsConnection_Connect(&nc, opts);
    EXPECT_EQ(s == NATS_OK, c.connects) << c.curve << ": " << natsStatus_GetText(s);
    natsConnection_Destroy(nc);
    natsOptions_Destroy(opts);
  }
}

TEST(TlsDefaultsInLibraries, LibcurlKeyExchangeFollowsTheDefaults) {
  ASSERT_TRUE(install_tls_defaults());
  ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
  struct Case {
    const char* groups;
    bool connects;
  } cases[] = {{"P-384", true}, {"P-521", false}};
  for (const Case& c : cases) {
    httplib::SSLServer server([&](SSL_CTX& ctx) {
      EVP_PKEY* key = EVP_EC_gen("P-256");
      X509* cert = X509_new();
      ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
      X509_gmtime_adj(X509_getm_notBefore(cert), -60);
      X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
      X509_set_pubkey(cert, key);
      X509_sign(cert, key, EVP_sha256());
      bool ok = SSL_CTX_use_certificate(&ctx, cert) == 1 && SSL_CTX_use_PrivateKey(&ctx, key) == 1 &&
                SSL_CTX_set1_groups_list(&ctx, c.groups) == 1;
      X509_free(cert);
      EVP_PKEY_free(key);
      return ok;
    });
    ASSERT_TRUE(server.is_valid());
    server.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    const int port = server.bind_to_any_port("127.0.0.1");
    // Bound and listening already: connections wait in the backlog until the loop runs.
    std::thread serving([&] { server.listen_after_bind(); });

    CURL* curl = curl_easy_init();
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // The certificate is made up on the spot; what is tested is the key exchange.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t n, void*) { return size * n; });
    CURLcode rc = curl_easy_perform(curl);
    EXPECT_EQ(rc == CURLE_OK, c.connects) << c.groups << ": " << curl_easy_strerror(rc);
    curl_easy_cleanup(curl);

    server.stop();
    serving.join();
  }
  curl_global_cleanup();
}

}  // namespace
}  // namespace brovask
