// Account creation carries a password: it goes out only over a live bus,
// and neither the outbox nor a log line keeps the password or the PIN.
#include <gtest/gtest.h>

#include <mutex>

#include "auth/account_commands.h"
#include "bus_fixture.h"
#include "outbox/live_client.h"
#include "support/nats_server.h"
#include "tenancy_fixture.h"

namespace brovask {
namespace {

// Follows two accounts through a bus server started for the test and looks at every place the
// credentials could end up: the stored stream message must hold them, while the outbox row and the
// captured console output must not.
TEST(AccountCreateLive, PublishesTheAccountAndKeepsNoCredentials) {
  test::TenancyFixture fx;
  test::NatsServer server;
  test::BusClient bus(server, "BROVASK_EVENTS", {"brovask.events.>"});
  {
    std::lock_guard guard(fx.state().live_client.mutex);
    fx.state().live_client.value = std::make_shared<LiveClient>(bus.connection());
  }
  // The client alone is not the whole setup; the bus state is set to Connected too, before any
  // command runs.
  fx.state().bus_status.lock()->state = BusState::Connected;
  fx.sign_in({{"accounts", {"manage"}}});

  // The first case shows which texts are trimmed: email, name, PIN and username are, the password
  // is not. In the second, the blank PIN and the absent username leave their keys out, the empty
  // name is still sent, and the role keeps its blanks.
  struct Case {
    CreateAccountInput input;
    std::string data;
  } cases[] = {
      {{" New@Example.com ", " secret pass 1 ", "  New  ", "operator", " 4321 ", " neo "},
       R"({"actorEmail":"ana@example.com","actorUserId":"u-ana","email":"New@Example.com","name":"New",)"
       R"("password":" secret pass 1 ","pin":"4321","role":"operator","username":"neo"})"},
      {{"plain@example.com", "secret pass 2", "", " viewer ", "  ", std::nullopt},
       R"({"actorEmail":"ana@example.com","actorUserId":"u-ana","email":"plain@example.com","name":"",)"
       R"("password":"secret pass 2","role":" viewer "})"},
  };
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  std::vector<CommandReceipt> receipts;
  for (const auto& c : cases) {
    auto receipt = account_create(fx.state(), c.input);
    ASSERT_TRUE(receipt) << receipt.error().message;
    receipts.push_back(*receipt);
  }
  // Both captures end here, so output from the later checks cannot mix with what the command
  // logged.
  const std::string logged = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();

  const auto stored = bus.read_stream();
  ASSERT_EQ(stored.size(), std::size(cases));
  for (std::size_t i = 0; i < stored.size(); ++i) {
    EXPECT_FALSE(receipts[i].queued);
    // Stream sequences count from 1, so the message at index 0 has sequence 1.
    EXPECT_EQ(receipts[i].stream_sequence, i + 1);
    EXPECT_EQ(stored[i].subject, "brovask.events.iam.account.create");
    EXPECT_EQ(nlohmann::json::parse(stored[i].data)["data"].dump(), cases[i].data);
  }
  ASSERT_EQ(fx.outbox().size(), std::size(cases));
  for (const auto& row : fx.outbox()) {
    EXPECT_EQ(row.state, "sent");
    EXPECT_TRUE(row.envelope.is_null()) << "the outbox kept the payload";
  }
  // "secret pass" is the start of both passwords, so one search covers the two cases; "4321" is
  // the first case's PIN.
  for (const char* secret : {"secret pass", "4321"}) EXPECT_EQ(logged.find(secret), std::string::npos) << logged;
}

}  // namespace
}  // namespace brovask
