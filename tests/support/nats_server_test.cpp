/*
 * Starts NatsServer instances and probes them through the NATS C client: a TLS login whose
 * JetStream data outlasts a restart, the refusal of bad credentials and of an unverified
 * certificate, and the payload limit announced to clients. connect() turns client options into an
 * owning handle and stream_messages() reads a count back over it. The deleters release handles
 * even when an ASSERT leaves a test early.
 */
#include "support/nats_server.h"

#include <gtest/gtest.h>
#include <nats/nats.h>

#include <memory>
#include <string>

namespace brovask::test {
namespace {

struct OptionsDeleter {
  void operator()(natsOptions* o) const { natsOptions_Destroy(o); }
};
struct ConnectionDeleter {
  void operator()(natsConnection* c) const { natsConnection_Destroy(c); }
};
using Options = std::unique_ptr<natsOptions, OptionsDeleter>;
using Connection = std::unique_ptr<natsConnection, ConnectionDeleter>;

// A failed connect is recorded as a non-fatal failure and comes back as a null handle, so callers
// assert on the handle before they use it.
Connection connect(const Options& opts) {
  natsConnection* nc = nullptr;
  natsStatus s = natsConnection_Connect(&nc, opts.get());
  EXPECT_EQ(s, NATS_OK) << natsStatus_GetText(s) << " " << nats_GetLastError(nullptr);
  return Connection(nc);
}

// Stream message count, or -1 when the stream is absent.
int64_t stream_messages(natsConnection* nc, const char* stream) {
  jsCtx* js = nullptr;
  EXPECT_EQ(natsConnection_JetStream(&js, nc, nullptr), NATS_OK);
  jsStreamInfo* info = nullptr;
  jsErrCode jerr = static_cast<jsErrCode>(0);
  // info is filled only on NATS_OK, so it is read and destroyed in that branch alone; any other
  // lookup error also leaves n at -1.
  natsStatus s = js_GetStreamInfo(&info, js, stream, nullptr, &jerr);
  int64_t n = -1;
  if (s == NATS_OK) {
    n = static_cast<int64_t>(info->State.Msgs);
    jsStreamInfo_Destroy(info);
  }
  jsCtx_Destroy(js);
  return n;
}

TEST(NatsServerFixture, TlsWithUserAndPasswordAndJetStreamStoreKeptOverRestart) {
  NatsServer server;
  ASSERT_EQ(server.url().rfind("tls://127.0.0.1:", 0), 0u) << server.url();
  Options opts(server.client_options());

  {
    // This connection lives only in the inner scope, so it is closed before the restart and the
    // final count is read over a new one.
    Connection nc = connect(opts);
    ASSERT_TRUE(nc);
    char url[256] = {};
    ASSERT_EQ(natsConnection_GetConnectedUrl(nc.get(), url, sizeof url), NATS_OK);
    EXPECT_EQ(std::string(url), server.url());

    jsCtx* js = nullptr;
    ASSERT_EQ(natsConnection_JetStream(&js, nc.get(), nullptr), NATS_OK);
    jsStreamConfig cfg;
    jsStreamConfig_Init(&cfg);
    cfg.Name = "FIXTURE";
    const char* subjects[] = {"fixture.>"};
    cfg.Subjects = subjects;
    cfg.SubjectsLen = 1;
    // The last check rests on file storage: a memory stream would lose its message at the restart.
    cfg.Storage = js_FileStorage;
    jsStreamInfo* si = nullptr;
    jsErrCode jerr = static_cast<jsErrCode>(0);
    ASSERT_EQ(js_AddStream(&si, js, &cfg, nullptr, &jerr), NATS_OK) << jerr;
    jsStreamInfo_Destroy(si);
    jsPubAck* ack = nullptr;
    ASSERT_EQ(js_Publish(&ack, js, "fixture.one", "hello", 5, nullptr, &jerr), NATS_OK) << jerr;
    EXPECT_EQ(ack->Sequence, 1u);
    jsPubAck_Destroy(ack);
    jsCtx_Destroy(js);
  }

  const int port = server.port();
  // opts still holds the URL from before the restart, so the second connect works only if the
  // server returns on the same port.
  server.restart();
  EXPECT_EQ(server.port(), port);

  Connection nc = connect(opts);
  ASSERT_TRUE(nc);
  EXPECT_EQ(stream_messages(nc.get(), "FIXTURE"), 1);
}

TEST(NatsServerFixture, RefusesWrongPasswordAndUntrustedCertificate) {
  NatsServer server;

  Options wrong(server.client_options());
  ASSERT_EQ(natsOptions_SetUserInfo(wrong.get(), server.user().c_str(), "not-the-password"), NATS_OK);
  natsConnection* nc = nullptr;
  EXPECT_NE(natsConnection_Connect(&nc, wrong.get()), NATS_OK);
  // nc stays null after a refused connect, and destroying null does nothing.
  natsConnection_Destroy(nc);

  // Without the run's CA the server's certificate is not trusted.
  natsOptions* raw = nullptr;
  ASSERT_EQ(natsOptions_Create(&raw), NATS_OK);
  Options untrusted(raw);
  ASSERT_EQ(natsOptions_SetURL(raw, server.url().c_str()), NATS_OK);
  ASSERT_EQ(natsOptions_SetUserInfo(raw, server.user().c_str(), server.password().c_str()), NATS_OK);
  ASSERT_EQ(natsOptions_SetSecure(raw, true), NATS_OK);
  nc = nullptr;
  EXPECT_NE(natsConnection_Connect(&nc, raw), NATS_OK);
  natsConnection_Destroy(nc);
}

TEST(NatsServerFixture, MaxPayloadIsAParameter) {
  struct Case {
    int64_t option;
    int64_t expected;
  } cases[] = {
      {16 * 1024 * 1024, 16 * 1024 * 1024},                // the fixture's default
      {NatsServerOptions::kServerDefaultPayload, 1 << 20},  // the server's own default
  };
  // Each case needs its own server because the limit is a constructor option. The client learns it
  // on connecting: 16777216 bytes in the first case, 1 << 20 = 1048576 in the second.
  for (const Case& c : cases) {
    NatsServer server(NatsServerOptions{.max_payload = c.option});
    Options opts(server.client_options());
    Connection nc = connect(opts);
    ASSERT_TRUE(nc);
    EXPECT_EQ(natsConnection_GetMaxPayload(nc.get()), c.expected) << "option " << c.option;
  }
}

}  // namespace
}  // namespace brovask::test
