// Warehouse commands against a real nats-server with a running bus session:
// what reaches the stream, and how the answering facts settle the commands
// and reach the model.
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "base/log.h"
#include "bus/bus_fixture.h"
#include "bus/session.h"
#include "outbox/bus_fixture.h"
#include "live_session.h"

namespace brovask {
namespace {

using nlohmann::json;

// Sends five warehouse commands through a live bus session and follows each one until it is
// settled. The receipts are matched against the messages on the stream, then the test plays the
// receivers itself and publishes one answering fact per command. The correlation id in the receipt
// ties a fact to its command, so the facts can only be completed after the commands are sent. The
// test ends by polling the outbox for the final states and the snapshot for the resulting product.
const std::string kProduct = "0b0d6a4e-8a39-4c43-9f3e-2d1c5b6a7e81";
const std::string kRefused = "1b0d6a4e-8a39-4c43-9f3e-2d1c5b6a7e82";
const std::string kCount = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

using test::must_call;
using test::sign_in_warehouse_manager;

TEST(WarehouseLive, CommandsReachTheStreamAndTheirFactsSettleThem) {
  test::NatsServer server;
  test::Publisher pub(server);
  pub.add_stream("BROVASK_EVENTS", "brovask.events.>");
  test::LiveWarehouse live(server);
  test::BusWorld& w = live.world;

  struct Sent {
    const char* command;
    std::string args;
    std::string topic;
    std::uint32_t version;
    std::string fact;  // the answering fact's type, version and data
    // Empty until the sending loop fills it; the later loops need its id and correlationId.
    json receipt;
  } sent[] = {
      {"wh_product_create",
       R"({"input":{"code":"SF-1","name":"Sofa Vega","productId":")" + kProduct + R"(","leadTimeDays":14}})",
       "warehouse.product.create", 6,
       test::fact("warehouse.product.created", 6,
                  R"({"productId":")" + kProduct + R"(","code":"SF-1","name":"Sofa Vega","leadTimeDays":14})", "")},
      {"wh_product_patch",
       R"({"productId":")" + kProduct + R"(","name":"Sofa Vega II","pricing":{"transportMode":"fixed","transportValue":15,"markupPct":12.5}})",
       "warehouse.product.update", 7,
       test::fact("warehouse.product.updated", 7,
                  R"({"productId":")" + kProduct +
                      R"(","name":"Sofa Vega II","transportMode":"fixed","transportValue":"15.00","markupPct":12.5})",
                  "")},
      {"wh_stock_receive", R"({"productId":")" + kProduct + R"(","qty":5,"reference":"DN-1"})", "warehouse.stock.receive", 1,
       test::fact("warehouse.stock.received", 1, R"({"productId":")" + kProduct + R"(","qty":5,"reference":"DN-1"})", "")},
      {"wh_stock_count_complete", R"({"countId":")" + kCount + R"(","counted":[[")" + kProduct + R"(",5]]})",
       "warehouse.stock.count.complete", 1,
       test::fact("warehouse.stock.count.completed", 1,
                  R"({"countId":")" + kCount + R"(","corrections":[{"productId":")" + kProduct + R"(","delta":0}]})", "")},
      {"wh_product_create", R"({"input":{"code":"SF-1","name":"Sofa twin","productId":")" + kRefused + R"("}})",
       "warehouse.product.create", 6,
       test::fact("warehouse.product.rejected", 1,
                  R"({"productId":")" + kRefused + R"(","code":"SF-1","reason":"code SF-1 is taken"})", "")},
  };
  for (auto& s : sent) {
    s.receipt = must_call(w.state, s.command, s.args);
    // With the session live a command goes straight out, so it is not queued and its receipt
    // already carries a stream sequence above 0.
    EXPECT_EQ(s.receipt["queued"], false) << s.command;
    EXPECT_GT(s.receipt["streamSequence"], 0) << s.command;
  }

  // The constructor reads the stream once, so this has to come after the sends.
  test::StreamMessages stream(server);
  for (const auto& s : sent) {
    SCOPED_TRACE(s.command);
    stream.published(s.receipt, s.topic, s.version);
  }

  // The receivers answer, each fact carrying its command's correlation id.
  int n = 0;
  for (const auto& s : sent) {
    json fact = json::parse(s.fact);
    // n is raised before use, so the five facts get distinct ids, made from 501 to 505.
    fact["id"] = test::uuid_n(500 + ++n);
    fact["correlationId"] = s.receipt["correlationId"];
    pub.publish("brovask.events." + fact["type"].get<std::string>(), fact.dump());
  }

  auto row_states = [&] { return test::outbox_states(w.state); };
  // The facts are handled in the background, so the outbox is polled until none of the five
  // commands is still in state sent.
  test::wait_for([&] {
    auto states = row_states();
    for (const auto& s : sent)
      if (states[s.receipt["id"]].first == "sent") return false;
    return true;
  });
  auto states = row_states();
  // The bound leaves out the last entry: with five commands i runs from 0 to 3, and index 4 is the
  // refused twin checked below.
  for (std::size_t i = 0; i + 1 < std::size(sent); ++i)
    EXPECT_EQ(states[sent[i].receipt["id"]], std::make_pair(std::string("applied"), std::string(""))) << sent[i].command;
  EXPECT_EQ(states[sent[4].receipt["id"]], std::make_pair(std::string("rejected"), std::string("code SF-1 is taken")));

  json product;
  test::wait_for([&] {
    const json snapshot = must_call(w.state, "snapshot", "{}");
    // Taken only once the name from the update fact and the quantity from the stock fact both
    // show, so a half-updated product keeps the wait going. The count's delta of 0 leaves the 5 as
    // it is.
    for (const auto& p : snapshot["projection"]["products"])
      if (p["productId"] == kProduct && p["qty"] == 5 && p["name"] == "Sofa Vega II") product = p;
    return product.is_object();
  });
  EXPECT_EQ(product["code"], "SF-1");
  EXPECT_EQ(product["leadTimeDays"], 14);
  EXPECT_EQ(product["transportMode"], "fixed");
  // The fact carries this as the text 15.00; the snapshot gives it as a number.
  EXPECT_EQ(product["transportValue"], 15.0);
  EXPECT_EQ(product["markupPct"], 12.5);
}

}  // namespace
}  // namespace brovask
