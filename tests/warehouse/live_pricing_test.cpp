// Stock reports, prices, firms, transfers and discount codes against a real
// nats-server with a running bus session: what reaches the stream, and how
// the answering facts settle the commands and reach the model.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "base/log.h"
#include "bus/bus_fixture.h"
#include "bus/session.h"
#include "live_session.h"
#include "outbox/bus_fixture.h"

namespace brovask {
namespace {

using nlohmann::json;

// Runs seven warehouse commands through a live session, checks the message each one stored, and
// then publishes the facts that answer them. LiveWorld holds the server, the session and the
// helpers: call returns a receipt, answer ties a fact to that receipt, row_of reads its ledger
// state, and wait_row polls the snapshot until the model shows the effect. Ids that the console
// makes up, such as those of the firm, transfer and discount code, are read from the stored
// messages and reused in the facts. A rename and a revocation follow once the firm and the code
// are in the model.
const std::string kProduct = "2b0d6a4e-8a39-4c43-9f3e-2d1c5b6a7e83";
const std::string kProducer = "3b0d6a4e-8a39-4c43-9f3e-2d1c5b6a7e84";
const std::string kFabric = "4b0d6a4e-8a39-4c43-9f3e-2d1c5b6a7e85";
const std::string kProfileFirm = "5b0d6a4e-8a39-4c43-9f3e-2d1c5b6a7e86";

class LiveWorld {
 public:
  // The stream must exist before the session starts, since a JetStream publish with no stream on
  // its subject is not stored. The bus settings and the sign-in are also in place before the
  // supervisor is made, and the constructor returns only after wait_live.
  LiveWorld() : pub(server) {
    pub.add_stream("BROVASK_EVENTS", "brovask.events.>");
    test::configure_bus(*w.state, server);
    test::sign_in_warehouse_manager(*w.state);
    supervisor = std::make_unique<BusSupervisor>(w.state);
    test::wait_live(logs, 1);
  }

  json call(const std::string& command, const std::string& args) { return test::must_call(w.state, command, args); }

  // Publishes a fact answering the command of `receipt` (or none).
  void answer(const std::string& type, std::uint32_t version, const json& data, const json& receipt = nullptr) {
    // The counter gives each fact its own id: the first uses number 601, the second 602.
    json fact = json::parse(test::fact(type, version, data.dump(), test::uuid_n(600 + ++facts)));
    // With the default null receipt the fact keeps whatever correlation id test::fact gave it,
    // which suits facts that answer no command.
    if (receipt.is_object()) fact["correlationId"] = receipt["correlationId"];
    pub.publish("brovask.events." + type, fact.dump());
  }

  // The state and reason of the ledger row of `receipt`.
  std::pair<std::string, std::string> row_of(const json& receipt) { return test::outbox_states(w.state)[receipt["id"]]; }

  // The first row of the snapshot's `collection` for which `match` holds.
  json wait_row(const std::string& collection, const std::function<bool(const json&)>& match) {
    // Stays null until a row matches, and that is what keeps the wait going.
    json found;
    test::wait_for([&] {
      const json snapshot = call("snapshot", "{}");
      const json& rows = snapshot["projection"][collection];
      if (rows.is_array())
        for (const auto& r : rows)
          if (match(r)) found = r;
      return found.is_object();
    });
    return found;
  }

  // Order matters here: pub is built from server, and members are destroyed in reverse, so the
  // supervisor goes before the log capture, the world and the server it works with.
  test::NatsServer server;
  test::Publisher pub;
  test::BusWorld w;
  log::Capture logs{"info"};
  std::unique_ptr<BusSupervisor> supervisor;
  int facts = 0;
};

TEST(WarehouseLivePricing, CommandsReachTheStreamAndTheirFactsSettleThem) {
  LiveWorld live;
  live.answer("warehouse.product.created", 6, {{"productId", kProduct}, {"code", "SF-9"}, {"name", "Sofa Nova"}});
  // Waiting here makes sure the product has a row before the resale fact sets a price on it.
  live.wait_row("products", [](const json& p) { return p["productId"] == kProduct; });

  // Later code picks entries by position, from sent[0] for the resale to sent[6] for the discount
  // code, so a new entry belongs at the end. Only the firm command expects version 2; the others
  // keep the default of 1.
  struct Sent {
    const char* command;
    std::string args;
    std::string topic;
    std::uint32_t version = 1;
    json receipt;
  } sent[] = {
      {"wh_stock_resale_report", R"({"productId":")" + kProduct + R"(","price":19.999})", "warehouse.stock.resale.report"},
      {"wh_producer_fabric_price_set",
       R"({"firmId":")" + kProducer + R"(","fabricId":")" + kFabric + R"(","group":" III ","priceEur":12.5})",
       "warehouse.producer.fabric.price.set"},
      {"wh_price_config_set", R"({"transportValue":25})", "warehouse.price.config.set"},
      {"wh_firm_create", R"({"input":{"name":"Acme","slug":"acme"}})", "warehouse.firm.create", 2},
      {"wh_firm_price_profile_set", R"({"firmId":")" + kProfileFirm + R"(","vatPct":20})",
       "warehouse.firm.price.profile.set"},
      {"wh_transfer_request", R"({"magazine":"shop-1","productId":")" + kProduct + R"(","qty":2})",
       "warehouse.transfer.request"},
      {"wh_discount_code_create", R"({"code":"vip10","kind":"percent","value":10})", "warehouse.discount.code.create"},
  };
  // The loop takes a reference so that the receipt is kept in the table for the later steps.
  for (auto& s : sent) {
    s.receipt = live.call(s.command, s.args);
    EXPECT_EQ(s.receipt["queued"], false) << s.command;
  }

  test::StreamMessages stream(live.server);
  std::map<std::string, json> data;  // by command
  for (const auto& s : sent) {
    SCOPED_TRACE(s.command);
    const test::StoredMessage* message = stream.published(s.receipt, s.topic, s.version);
    // Stops before a null message is read on the next line.
    ASSERT_TRUE(message);
    data[s.command] = json::parse(message->data)["data"];
  }
  // The price went in as the number 19.999 and leaves as text rounded to two decimals.
  EXPECT_EQ(data["wh_stock_resale_report"]["price"], "20.00");

  const json& resale = sent[0].receipt;
  live.answer("warehouse.stock.resold", 1,
              {{"productId", kProduct}, {"saleId", data["wh_stock_resale_report"]["saleId"]}, {"price", "20.00"}}, resale);
  live.answer("warehouse.producer.fabric.price.changed", 1,
              {{"firmId", kProducer}, {"fabricId", kFabric}, {"group", "III"}, {"priceEur", "12.50"}}, sent[1].receipt);
  live.answer("warehouse.price.config.changed", 1, {{"transportValue", "25.00"}}, sent[2].receipt);
  const std::string firm_id = data["wh_firm_create"]["firmId"];
  live.answer("warehouse.firm.created", 2, {{"firmId", firm_id}, {"name", "Acme"}, {"slug", "acme"}}, sent[3].receipt);
  // This command is answered with a refusal, to cover the path where a reason reaches the ledger.
  // The transfer, sent[5], gets no answer yet because its requested state is checked first.
  live.answer("warehouse.firm.price.profile.rejected", 1, {{"firmId", kProfileFirm}, {"reason", "unknown firm"}},
              sent[4].receipt);
  const std::string code_id = data["wh_discount_code_create"]["codeId"];
  live.answer("warehouse.discount.code.created", 1,
              {{"codeId", code_id}, {"code", "VIP10"}, {"type", "percent"}, {"value", 10}}, sent[6].receipt);

  // The product row has been there since the start, so matching on the id alone would return
  // before the resale fact arrived. The price may be missing or null until then.
  const json product = live.wait_row("products", [](const json& p) {
    return p["productId"] == kProduct && p.contains("resoldPrice") && !p["resoldPrice"].is_null();
  });
  // The fact carries the text 20.00, but the product row holds a number; the transport value
  // further down stays text.
  EXPECT_EQ(product["resoldPrice"], 20.0);
  test::wait_for([&] { return live.row_of(resale).first == "applied"; });

  const json price = live.wait_row("producerFabricPrices", [](const json& r) { return r["fabricId"] == kFabric; });
  EXPECT_EQ(price["firmId"], kProducer);
  EXPECT_EQ(price["group"], "III");

  json config;
  test::wait_for([&] {
    // priceConfig is a single object and not a list of rows, so wait_row, which looks only at
    // arrays, cannot find it.
    config = live.call("snapshot", "{}")["projection"]["priceConfig"];
    return config.is_object();
  });
  EXPECT_EQ(config["transportValue"], "25.00");

  // The firm, then its new name from the console's own fact.
  live.wait_row("firms", [&](const json& f) { return f["firmId"] == firm_id && f["name"] == "Acme"; });
  // The spaces around the name are there to be trimmed: the model must show Acme BG without them.
  // The test publishes no answer to this command.
  const json rename = live.call("wh_firm_update", R"({"firmId":")" + firm_id + R"(","name":" Acme BG "})");
  EXPECT_EQ(rename["subject"], "brovask.events.warehouse.firm.updated");
  live.wait_row("firms", [&](const json& f) { return f["firmId"] == firm_id && f["name"] == "Acme BG"; });
  // No fact answers the rename, so its row is expected to rest at sent even though the model
  // already shows the new name.
  EXPECT_EQ(live.row_of(rename).first, "sent");

  test::wait_for([&] { return live.row_of(sent[4].receipt).first == "rejected"; });
  EXPECT_EQ(live.row_of(sent[4].receipt).second, "unknown firm");

  // The transfer as requested, then refused.
  const std::string transfer_id = data["wh_transfer_request"]["transferId"];
  // Must come before the refusal is published, or the requested state could be replaced before the
  // test sees it.
  live.wait_row("transfers", [&](const json& t) { return t["transferId"] == transfer_id && t["status"] == "requested"; });
  live.answer("warehouse.transfer.rejected", 1, {{"transferId", transfer_id}, {"reason", "not enough stock"}},
              sent[5].receipt);
  live.wait_row("transfers", [&](const json& t) { return t["transferId"] == transfer_id && t["status"] == "rejected"; });
  // The refusal has two effects, one on the transfer in the model and one on the command's ledger
  // row, and each is waited for separately.
  test::wait_for([&] { return live.row_of(sent[5].receipt).first == "rejected"; });

  // The code, then its revocation.
  live.wait_row("discountCodes", [&](const json& c) { return c["codeId"] == code_id && c["code"] == "VIP10"; });
  const json revoke = live.call("wh_discount_code_revoke", R"({"codeId":")" + code_id + R"(","reason":"expired"})");
  live.answer("warehouse.discount.code.revoked", 1, {{"codeId", code_id}, {"reason", "expired"}}, revoke);
  // The code's row already exists, so the match also needs revokedAt to be text; otherwise the row
  // from before the revocation would do.
  const json revoked = live.wait_row("discountCodes", [&](const json& c) {
    return c["codeId"] == code_id && c.contains("revokedAt") && c["revokedAt"].is_string();
  });
  // The data of the revocation fact holds only the code id and the reason, so this time has to
  // come from outside that data.
  EXPECT_EQ(revoked["revokedAt"], "2026-01-02T03:04:05Z");
}

}  // namespace
}  // namespace brovask
