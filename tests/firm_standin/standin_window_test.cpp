// The console on a fresh local stack: the firm stand-in seeds the bus, the
// real program, in its window, hydrates the seeded firm, and a product made
// through the bridge comes back as the firm's fact.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "fact_file.h"
#include "support/child_process.h"
#include "support/page_harness.h"

namespace brovask::test {
namespace {

using nlohmann::json;

TEST(FreshLocalStack, TheConsoleHydratesTheSeededFirm) {
  PageHarnessOptions options;
  options.facts = std::vector<Fact>{};  // the stand-in seeds the bus
  PageHarness page(std::move(options));
  RunningChild standin({BROVASK_BINARY_DIR "/tools/firm-standin/firm-standin", "--topology",
                        BROVASK_SOURCE_DIR "/config/events.json", "--store", (page.dir() / "firm-standin.sqlite").string(),
                        "--seed"},
                       {{"NATS_URL", page.bus().url()},
                        {"NATS_USER", page.bus().user()},
                        {"NATS_PASSWORD", page.bus().password()},
                        {"NATS_CA_FILE", page.bus().ca_file()},
                        {"NO_COLOR", "1"}});
  ASSERT_TRUE(standin.wait_for_output("answering")) << standin.output();
  ASSERT_NE(standin.output().find("sample data published"), std::string::npos) << standin.output();

  // What the seed says the console must show: its categories, its
  // products with their stock, its discount codes and stock report.
  auto seed = standin::read_fact_file(BROVASK_SOURCE_DIR "/tools/firm-standin/seed.jsonl");
  ASSERT_TRUE(seed) << seed.error().message;
  std::set<std::string> categories;
  std::map<std::string, std::int64_t> stock;
  for (const auto& fact : *seed) {
    if (fact.topic == "warehouse.category.created") categories.insert(fact.data["categoryId"]);
    if (fact.topic == "warehouse.product.created") stock[fact.data["productId"]] += 0;
    if (fact.topic == "warehouse.stock.received") stock[fact.data["productId"]] += fact.data["qty"].get<std::int64_t>();
    if (fact.topic == "warehouse.stock.dispatched")
      for (const auto& line : fact.data["lines"]) stock[line["productId"]] -= line["qty"].get<std::int64_t>();
  }

  auto shown = [&](const json& projection) {
    std::set<std::string> seen_categories;
    for (const auto& c : projection["categories"]) seen_categories.insert(c["categoryId"]);
    std::map<std::string, std::int64_t> seen_stock;
    for (const auto& p : projection["products"]) seen_stock[p["productId"]] = p["qty"];
    return seen_categories == categories && seen_stock == stock && projection["discountCodes"].size() == 2 &&
           !projection["reportStock"].empty();
  };
  json snapshot;
  for (int i = 0; i < 600; ++i) {
    snapshot = page.invoke("snapshot");
    if (snapshot.value("hydrated", false) && shown(snapshot["projection"])) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(snapshot.value("hydrated", false));
  EXPECT_TRUE(shown(snapshot["projection"])) << snapshot["projection"].dump();

  // A product made through the bridge: the stand-in answers, the next delta
  // carries the product and the command's queue row turns "applied".
  ASSERT_FALSE(page.sign_in("ana", "1234").contains("error"));
  page.window().run(
      "window.__deltas = []; await window.__BROVASK_BRIDGE__.listen('bus://snapshot', e => "
      "window.__deltas.push(JSON.stringify(e.payload))); done(null);");
  const std::string product = "6a0f9c3e-2d4b-4e8a-9f1c-7b5d3e2a1c90";
  const json receipt = page.invoke(
      "wh_product_create", {{"input", {{"productId", product}, {"code", "E2E-001"}, {"name", "Диван Пробен"}}}});
  ASSERT_FALSE(receipt.contains("error")) << receipt.dump();
  EXPECT_TRUE(page.window().wait_until("window.__deltas.some(d => d.includes('" + product + "'))"))
      << standin.output();
  std::string state;
  for (int i = 0; i < 600 && state != "applied"; ++i) {
    for (const auto& row : page.invoke("commands_list"))
      if (row.value("id", "") == receipt["id"]) state = row.value("state", "");
    if (state != "applied") std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(state, "applied");
}

}  // namespace
}  // namespace brovask::test
