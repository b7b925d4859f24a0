// The catalogue commands against a real nats-server with a running bus
// session: what reaches the stream, and how the answering facts settle the
// commands and reach the snapshot.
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
using test::must_call;
using test::sign_in_warehouse_manager;

const std::string kModel = "0b0d6a4e-8a39-4c43-9f3e-2d1c5b6a7e81";
const std::string kRefusedModel = "1b0d6a4e-8a39-4c43-9f3e-2d1c5b6a7e82";
const std::string kFabric = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
const std::string kVariant = "8c9e6679-7425-40de-944b-e07fc1f90ae8";
const std::string kFirm = "9c9e6679-7425-40de-944b-e07fc1f90ae9";

// The stages feed one another: the receipts of the calls find the messages on the stream and give
// the answering facts their correlation ids, and those facts settle the outbox rows and fill the
// snapshot.
TEST(CatalogueLive, CommandsReachTheStreamAndTheirFactsSettleThem) {
  test::NatsServer server;
  test::Publisher pub(server);
  pub.add_stream("BROVASK_EVENTS", "brovask.events.>");
  test::LiveWarehouse live(server);
  test::BusWorld& w = live.world;

  const std::string catalog = R"({"firmId":")" + kFirm +
                              R"(","templateVersion":1,"company":{"slug":"vega","name":"Vega"},)"
                              R"("nodes":[{"slug":"sofas","type":"group","name":"Sofas"}]})";
  // The prices go in as the strings 12.5 and 10; the fact below carries them as 12.50 and 10.00,
  // and the snapshot is expected to give the numbers 12.5 and 10.
  const std::string table = R"({"modelId":")" + kModel + R"(","rows":[{"fabricId":")" + kFabric +
                            R"(","group":"A","price":"12.5","promoPrice":"10","surchargePct":5}]})";
  // A row holds the call, the topic and version its message must have, and the fact that answers
  // it. The two versions are separate: wh_fabric_create goes out at 2 and is answered at 3. An
  // empty fact_data marks the category, whose id is not known until the call; the first loop fills
  // receipt.
  struct Sent {
    const char* command;
    std::string args;
    std::string topic;
    std::uint32_t version;
    std::string fact_type;
    std::uint32_t fact_version;
    std::string fact_data;
    json receipt;
  } sent[] = {
      {"wh_model_create", R"({"input":{"modelId":")" + kModel + R"(","name":"Vega"}})", "warehouse.model.create", 4,
       "warehouse.model.created", 4, R"({"modelId":")" + kModel + R"(","name":"Vega"})"},
      {"wh_model_fabrics_define", table, "warehouse.model.fabrics.define", 1, "warehouse.model.fabrics.defined", 1,
       R"({"modelId":")" + kModel + R"(","rows":[{"fabricId":")" + kFabric +
           R"(","group":"A","price":"12.50","promoPrice":"10.00","surchargePct":5.0}]})"},
      {"wh_fabric_create", R"({"input":{"name":"Linen","fabricId":")" + kFabric + R"(","priceEur":12.5}})",
       "warehouse.fabric.create", 2, "warehouse.fabric.created", 3,
       R"({"fabricId":")" + kFabric + R"(","name":"Linen"})"},
      {"wh_fabric_variant_create",
       R"({"input":{"fabricId":")" + kFabric + R"(","exactColor":"Sand","variantId":")" + kVariant + R"("}})",
       "warehouse.fabric.variant.create", 1, "warehouse.fabric.variant.created", 1,
       R"({"variantId":")" + kVariant + R"(","fabricId":")" + kFabric + R"(","exactColor":"Sand"})"},
      {"wh_category_create", R"({"name":"Sofas"})", "warehouse.category.create", 1, "warehouse.category.created", 1, ""},
      {"wh_company_catalog_publish", R"({"catalog":)" + catalog + "}", "warehouse.company.catalog.publish", 1,
       "warehouse.company.catalog.published", 1, catalog},
      {"wh_model_fabrics_define",
       R"({"modelId":")" + kRefusedModel + R"(","rows":[{"fabricId":")" + kFabric + R"(","group":"B"}]})",
       "warehouse.model.fabrics.define", 1, "warehouse.model.fabrics.rejected", 1,
       R"({"modelId":")" + kRefusedModel + R"(","reason":"model is unknown"})"},
  };
  for (auto& s : sent) {
    s.receipt = must_call(w.state, s.command, s.args);
    // With a live bus the call itself gets the message onto the stream: not queued, and a sequence
    // above 0. The road in catalogue_road.h, which has no bus, expects queued and sequence 0.
    EXPECT_EQ(s.receipt["queued"], false) << s.command;
    EXPECT_GT(s.receipt["streamSequence"], 0) << s.command;
  }

  test::StreamMessages stream(server);
  std::string category_id;
  for (auto& s : sent) {
    SCOPED_TRACE(s.command);
    const test::StoredMessage* message = stream.published(s.receipt, s.topic, s.version);
    ASSERT_TRUE(message);
    // The category's answer names the id the command drew.
    if (s.fact_data.empty()) {
      category_id = json::parse(message->data)["data"]["categoryId"];
      s.fact_data = R"({"categoryId":")" + category_id + R"(","name":"Sofas"})";
    }
  }

  int n = 0;
  for (const auto& s : sent) {
    json fact = json::parse(test::fact(s.fact_type, s.fact_version, s.fact_data, ""));
    // The counter goes up before use, so the seven facts get ids made from 701 to 707. The
    // receipt's correlation id ties a fact to its command.
    fact["id"] = test::uuid_n(700 + ++n);
    fact["correlationId"] = s.receipt["correlationId"];
    pub.publish("brovask.events." + s.fact_type, fact.dump());
  }

  auto row_states = [&] { return test::outbox_states(w.state); };
  // Waits until no row is still sent, whichever way it was settled. The exact state and text are
  // compared afterwards, so a wrong outcome shows as a failed comparison and not as a long wait.
  test::wait_for([&] {
    auto states = row_states();
    for (const auto& s : sent)
      if (states[s.receipt["id"]].first == "sent") return false;
    return true;
  });
  auto states = row_states();
  // The last row is the one that must be rejected, so a new row that is to be applied has to go in
  // before it.
  const std::size_t last = std::size(sent) - 1;
  for (std::size_t i = 0; i < last; ++i)
    EXPECT_EQ(states[sent[i].receipt["id"]], std::make_pair(std::string("applied"), std::string(""))) << sent[i].command;
  EXPECT_EQ(states[sent[last].receipt["id"]], std::make_pair(std::string("rejected"), std::string("model is unknown")));

  // Each fact reaches its snapshot member.
  auto member_row = [](const json& snapshot, const char* member, const char* key, const std::string& id) {
    // Returns a copy of the first row whose key matches, or null when there is none. A field
    // looked up in that null gives null, so a comparison fails instead of throwing.
    for (const auto& row : snapshot["projection"][member])
      if (row[key] == id) return row;
    return json();
  };
  json snapshot;
  // The snapshot is declared outside so that the checks below read the last one polled. The wait
  // looks at two members; the others are read without waiting again.
  test::wait_for([&] {
    snapshot = must_call(w.state, "snapshot", "{}");
    return member_row(snapshot, "companyCatalogs", "firmId", kFirm).is_object() &&
           member_row(snapshot, "modelFabrics", "modelId", kModel).is_object();
  });
  EXPECT_EQ(member_row(snapshot, "models", "modelId", kModel)["name"], "Vega");
  EXPECT_EQ(member_row(snapshot, "fabrics", "fabricId", kFabric)["name"], "Linen");
  EXPECT_EQ(member_row(snapshot, "fabricVariants", "variantId", kVariant)["exactColor"], "Sand");
  EXPECT_EQ(member_row(snapshot, "categories", "categoryId", category_id)["name"], "Sofas");
  EXPECT_EQ(member_row(snapshot, "companyCatalogs", "firmId", kFirm)["company"]["slug"], "vega");
  const json fabric_row = member_row(snapshot, "modelFabrics", "modelId", kModel)["rows"][0];
  EXPECT_EQ(fabric_row["price"], 12.5);
  EXPECT_EQ(fabric_row["promoPrice"], 10.0);
  EXPECT_EQ(fabric_row["surchargePct"], 5.0);
  // The rejected command was settled in the outbox before this snapshot was taken, so the missing
  // row is not just a matter of reading too early.
  EXPECT_FALSE(member_row(snapshot, "modelFabrics", "modelId", kRefusedModel).is_object());
}

}  // namespace
}  // namespace brovask
