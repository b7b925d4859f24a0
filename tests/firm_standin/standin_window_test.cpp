// The console on a fresh local stack: the firm stand-in seeds the bus, the
// real program, in its window, hydrates the seeded firm, and a product made
// through the bridge comes back as the firm's fact. With the identity
// stand-in as the local stack runs it, the first morning: the set-up, the
// shop and the warehouse in the switcher, a new product on the warehouse,
// the tenants and the accounts on their pages, and a viewer's console.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "fact_file.h"
#include "support/child_process.h"
#include "support/identity_standin.h"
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
    // Adding 0 creates the entry. A product with no stock movement is then still expected, at 0,
    // and the map comparison below notices when it is missing.
    if (fact.topic == "warehouse.product.created") stock[fact.data["productId"]] += 0;
    // Receipts add and dispatch lines subtract, so the order of the facts does not matter: 10
    // received and 3 dispatched give 7 either way.
    if (fact.topic == "warehouse.stock.received") stock[fact.data["productId"]] += fact.data["qty"].get<std::int64_t>();
    if (fact.topic == "warehouse.stock.dispatched")
      for (const auto& line : fact.data["lines"]) stock[line["productId"]] -= line["qty"].get<std::int64_t>();
  }

  // Categories and stock must match exactly, so a model that has taken in only part of the seed
  // does not pass. The 2 discount codes are a fixed number and have to follow the seed file when
  // it changes.
  auto shown = [&](const json& projection) {
    std::set<std::string> seen_categories;
    for (const auto& c : projection["categories"]) seen_categories.insert(c["categoryId"]);
    std::map<std::string, std::int64_t> seen_stock;
    for (const auto& p : projection["products"]) seen_stock[p["productId"]] = p["qty"];
    return seen_categories == categories && seen_stock == stock && projection["discountCodes"].size() == 2 &&
           !projection["reportStock"].empty();
  };
  json snapshot;
  // Up to 600 tries with 50 ms between them allow about 30 seconds. The hydrated flag is tested
  // first, so the projection is read only once there is one; the flag alone is not enough, as the
  // contents must match too.
  for (int i = 0; i < 600; ++i) {
    snapshot = page.invoke("snapshot");
    if (snapshot.value("hydrated", false) && shown(snapshot["projection"])) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(snapshot.value("hydrated", false));
  // Checked once more after the loop, so that running out of tries fails here with the whole
  // projection in the message.
  EXPECT_TRUE(shown(snapshot["projection"])) << snapshot["projection"].dump();

  // A product made through the bridge: the stand-in answers, the next delta
  // carries the product and the command's queue row turns "applied".
  ASSERT_FALSE(page.sign_in("ana", "1234").contains("error"));
  // The listener must be in place before the command is sent, or the delta could pass unseen.
  // Payloads are kept as JSON text so that the wait below can look for the product id with a plain
  // substring search.
  page.window().run(
      "window.__deltas = []; await window.__BROVASK_BRIDGE__.listen('bus://snapshot', e => "
      "window.__deltas.push(JSON.stringify(e.payload))); done(null);");
  // The test picks the id itself, so it knows what to look for in the deltas without reading it
  // from the answer.
  const std::string product = "6a0f9c3e-2d4b-4e8a-9f1c-7b5d3e2a1c90";
  const json receipt = page.invoke(
      "wh_product_create", {{"input", {{"productId", product}, {"code", "E2E-001"}, {"name", "Диван Пробен"}}}});
  ASSERT_FALSE(receipt.contains("error")) << receipt.dump();
  EXPECT_TRUE(page.window().wait_until("window.__deltas.some(d => d.includes('" + product + "'))"))
      << standin.output();
  std::string state;
  // The receipt's id names the queue row. The loop keeps the last state it saw, so a timeout
  // reports where the command stopped, and it skips the sleep once the state is "applied".
  for (int i = 0; i < 600 && state != "applied"; ++i) {
    for (const auto& row : page.invoke("commands_list"))
      if (row.value("id", "") == receipt["id"]) state = row.value("state", "");
    if (state != "applied") std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(state, "applied");
}

// The seed's product ids; what a hydrated model must hold at least.
std::set<std::string> seed_products() {
  auto seed = standin::read_fact_file(BROVASK_SOURCE_DIR "/tools/firm-standin/seed.jsonl");
  std::set<std::string> ids;
  // A seed that cannot be read gives an empty set here instead of failing the test.
  if (seed)
    for (const auto& fact : *seed)
      if (fact.topic == "warehouse.product.created") ids.insert(fact.data["productId"]);
  return ids;
}

// One long story in which each stage leaves what the next one needs. The administrator made in the
// set-up is the member looked for on the tenants page and the single account on the accounts page,
// and that count must be 1 before the viewer makes it 2. A stage moved or dropped changes what the
// later ones find.
TEST(FreshLocalStack, TheFirstMorningOpensTheShopAndTheWarehouseWorks) {
  // The program is pointed at the identity stand-in's port before the
  // stand-in runs: it needs the harness's bus.
  const std::string identity_url = testing::IdentityStandin::closed_base_url();
  // Cuts the port out of the base URL, between the scheme and host and the path. The prefix is 17
  // characters long, so with a five-digit port "/api" starts at 22 and 22 - 17 = 5 characters are
  // taken.
  const std::string identity_port = identity_url.substr(std::string("http://127.0.0.1:").size(),
                                                        identity_url.find("/api") - std::string("http://127.0.0.1:").size());
  PageHarnessOptions options;
  options.facts = std::vector<Fact>{};
  options.start_url.clear();
  options.env["AUTH_BASE_URL"] = identity_url;
  PageHarness page(std::move(options));
  const std::map<std::string, std::string> bus_env = {{"NATS_URL", page.bus().url()},
                                                      {"NATS_USER", page.bus().user()},
                                                      {"NATS_PASSWORD", page.bus().password()},
                                                      {"NATS_CA_FILE", page.bus().ca_file()},
                                                      {"BUS_CONFIG", BROVASK_SOURCE_DIR "/config/events.json"},
                                                      {"NO_COLOR", "1"}};
  RunningChild identity({BROVASK_BINARY_DIR "/tests/support/identity-standin", "--port", identity_port, "--config",
                         BROVASK_SOURCE_DIR "/tools/local-stack/identity.json"},
                        bus_env);
  ASSERT_TRUE(identity.wait_for_output("listening on")) << identity.output();
  RunningChild firm({BROVASK_BINARY_DIR "/tools/firm-standin/firm-standin", "--topology",
                     BROVASK_SOURCE_DIR "/config/events.json", "--store", (page.dir() / "firm-standin.sqlite").string(),
                     "--seed"},
                    bus_env);
  ASSERT_TRUE(firm.wait_for_output("answering")) << firm.output();

  WebDriver& window = page.window();
  // Loads the console afresh and waits for the page's own ready mark. The result is returned
  // rather than asserted, so each caller can add its own log.
  auto open_console = [&] {
    window.navigate("app://localhost/index.html");
    return window.wait_until("document.body.dataset.ready === 'true'");
  };
  // Ends the script as soon as its statements have run. Whatever the page does afterwards is not
  // awaited, which is why most calls are followed by a wait_until.
  auto run = [&](const std::string& body) { window.run(body + "\ndone(null);"); };
  // A JSON string is also a quoted and escaped JavaScript literal, so a text holding a quote can
  // be pasted into a script without ending the literal early.
  auto js = [](const std::string& text) { return json(text).dump(); };
  // Assigning a value from a script fires no event, so the page would not notice it. The helper
  // sends the event a user would cause, "change" for a select and "input" for other fields, and
  // lets it bubble to handlers on parent elements. It exists only within one script, so each
  // script that uses it starts with this text.
  const std::string set_value =
      "const set = (id, value) => { const el = document.getElementById(id); el.value = value;"
      " el.dispatchEvent(new Event(el.tagName === 'SELECT' ? 'change' : 'input', { bubbles: true })); };";

  // The set-up form, as the trainee fills it in.
  ASSERT_TRUE(open_console()) << window.log();
  ASSERT_TRUE(window.wait_until("!document.getElementById('setup-view').hidden")) << identity.output();
  run(set_value +
      "set('setup-username', 'admin'); set('setup-name', 'Администратор');"
      "set('setup-password', 'long enough pw'); set('setup-confirm', 'long enough pw'); set('setup-pin', '1357');"
      "document.getElementById('setup-form').requestSubmit();");

  // The console opens on the shop; the switcher offers the warehouse too.
  const std::string switcher = "document.getElementById('tenant-switcher')";
  ASSERT_TRUE(window.wait_until("!document.getElementById('tenant-switcher-wrap').hidden && " + switcher +
                                ".options.length === 2"))
      << window.eval("document.getElementById('setup-error').textContent").dump() << identity.output();
  // The arrays are compared in order, so the shop has to be listed before the warehouse.
  EXPECT_EQ(window.eval("[..." + switcher + ".options].map((o) => o.value)"),
            json::array({"tenant-alpha", "warehouse-central"}));
  EXPECT_EQ(window.eval(switcher + ".value"), "tenant-alpha");

  // Switched to the warehouse, the console reloads onto the warehouse's model.
  run("window.__before_switch = true; " + switcher + ".value = 'warehouse-central'; " + switcher +
      ".dispatchEvent(new Event('change'));");
  // The mark set on window before the switch disappears only when a new document is loaded.
  // Without that test the old page, which is still ready, could satisfy part of the condition
  // before the reload has begun.
  ASSERT_TRUE(window.wait_until("window.__before_switch === undefined && document.body.dataset.ready === 'true' && " + switcher +
                                ".value === 'warehouse-central' && !document.getElementById('nav-wh-products').hidden"))
      << window.log();
  const std::set<std::string> products = seed_products();
  bool hydrated = false;
  for (int i = 0; i < 600 && !hydrated; ++i) {
    const json snapshot = page.invoke("snapshot");
    std::set<std::string> seen;
    for (const auto& p : snapshot["projection"]["products"]) seen.insert(p.value("productId", ""));
    // The model may hold more than the seed, so this asks for a superset, not equality.
    // std::includes needs both ranges sorted, which std::set guarantees.
    hydrated = snapshot.value("hydrated", false) && std::includes(seen.begin(), seen.end(), products.begin(), products.end());
    if (!hydrated) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(hydrated);

  // A new product from the products page: the firm stand-in answers, the
  // page draws its row.
  run("document.getElementById('nav-wh-products').click(); document.getElementById('warehouse-new-btn').click();");
  ASSERT_TRUE(window.wait_until("document.getElementById('wh-new-product-dialog').open"));
  run(set_value + "set('wh-new-firm', '8cb600fe-b936-5578-982f-c956b0c07d51'); set('wh-new-name', 'Табуретка Първа');");
  // The test never types a code: choosing the firm has to fill it in. A select given a value that
  // is not among its options becomes empty, so the message on the next line lists the firms that
  // were offered.
  const std::string code = window.eval("document.getElementById('wh-new-code').value").get<std::string>();
  ASSERT_FALSE(code.empty()) << window.eval("[...document.getElementById('wh-new-firm').options].map((o) => o.value)");
  run("document.getElementById('wh-new-form').requestSubmit();");
  // A script expression, not a result: each use searches the table again for the row whose first
  // cell is the code. It gives undefined while there is none, and the ?. passes over rows without
  // cells.
  const std::string row = "[...document.querySelectorAll('#warehouse-body tr')].find((r) => r.cells[0]?.textContent === " +
                          js(code) + ")";
  // The search is set to the new code before the wait, so the row must appear with that filter in
  // place.
  run(set_value + "set('wh-product-search', " + js(code) + ");");
  EXPECT_TRUE(window.wait_until(row + " !== undefined")) << firm.output();

  // The other warehouse commands of a first morning, each answered by the
  // firm stand-in into the warehouse's model.
  const std::string received = "e433db27-c569-5988-96b0-23e70b671d8e";  // BRV-001
  // Gives -1 for a product that is not in the projection as well as for one without a quantity.
  auto qty_of = [&](const json& projection) {
    for (const auto& p : projection["products"])
      if (p.value("productId", "") == received) return p.value("qty", std::int64_t{-1});
    return std::int64_t{-1};
  };
  auto has = [](const json& rows, const char* key, const std::string& value) {
    return std::any_of(rows.begin(), rows.end(), [&](const json& r) { return r.value(key, "") == value; });
  };
  // Taken before any of the commands runs. The receipt is then checked as a difference, so with 10
  // in stock it waits for 13, and the seed's quantity is not repeated here.
  const std::int64_t stock_before = qty_of(page.invoke("snapshot")["projection"]);
  // Pairs each command with the test that tells its effect in the projection. The lambdas hold
  // qty_of, has and stock_before by reference, so those must outlive the loop below.
  const struct {
    std::string command;
    json args;
    std::function<bool(const json&)> shown;
  } commands[] = {
      {"wh_stock_receive", {{"productId", received}, {"qty", 3}},
       [&](const json& p) { return qty_of(p) == stock_before + 3; }},
      {"wh_category_create", {{"name", "Табуретки"}}, [&](const json& p) { return has(p["categories"], "name", "Табуретки"); }},
      {"wh_discount_code_create", {{"code", "PROLET10"}, {"kind", "percent"}, {"value", 10}},
       [&](const json& p) { return has(p["discountCodes"], "code", "PROLET10"); }},
      // "model,group,price" and one row, as a CSV file.
      {"wh_price_list_stage_from_file",
       {{"input", {{"firmId", "4dfaff21-745b-5eba-89cd-cad9864ce132"}, {"fileName", "proba.csv"},
                   {"fileBase64", "bW9kZWwsZ3JvdXAscHJpY2UK0JLQtdGA0L7QvdCwLElJLDEyOTAK"}}}},
       [&](const json& p) { return has(p["priceImports"], "fileName", "proba.csv"); }},
  };
  // A receipt without an error does not yet show the effect, so the projection is polled for up to
  // about 30 seconds per command. A refused command ends the whole test, while an effect that
  // never shows is recorded and the next command still runs.
  for (const auto& c : commands) {
    SCOPED_TRACE(c.command);
    const json receipt = page.invoke(c.command, c.args);
    ASSERT_FALSE(receipt.contains("error")) << receipt.dump();
    bool shown = false;
    for (int i = 0; i < 600 && !shown; ++i) {
      shown = c.shown(page.invoke("snapshot")["projection"]);
      if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(shown) << firm.output();
  }

  // The tenants page: both tenants, the administrator appointed to each.
  run("document.getElementById('nav-tenants').click();");
  // The ?. steps turn a row or chip that is not drawn yet into undefined, so the condition stays
  // false and is tried again instead of throwing. Only the first member chip of each tenant is
  // looked at.
  EXPECT_TRUE(window.wait_until(
      "document.getElementById('tenants-count').textContent === '2' && "
      "['tenant-alpha', 'warehouse-central'].every((id) => [...document.querySelectorAll('#tenants-body tr')]"
      ".find((r) => r.dataset.tenantId === id)?.querySelector('.member-chip')?.textContent.startsWith('admin@'))"))
      << window.eval("document.getElementById('tenants-body').textContent").dump();

  // The accounts page: the administrator.
  run("document.getElementById('nav-accounts').click();");
  EXPECT_TRUE(window.wait_until(
      "document.getElementById('accounts-count').textContent === '1' && "
      "document.querySelector('#accounts-body tr[data-user-id]')?.cells[0]?.textContent === 'admin'"))
      << window.eval("document.getElementById('accounts-body').textContent").dump();

  // A viewer: made on the accounts page's command, signed in, sees no
  // button that needs more than viewing.
  const std::string buttons = "['warehouse-new-btn', 'new-order-btn', 'new-account-btn', 'new-tenant-btn']";
  const std::string buttons_shown = buttons + ".map((id) => !document.getElementById(id).hidden)";
  // The administrator sees all four buttons. This is the baseline for the viewer: the same
  // expression must later give four times false, so the role makes the difference.
  EXPECT_EQ(window.eval(buttons_shown), json::array({true, true, true, true}));
  const json made = page.invoke("account_create", {{"input", {{"email", "vili@example.com"},
                                                              {"password", "long enough pw"},
                                                              {"name", "Вили"},
                                                              {"role", "viewer"},
                                                              {"pin", "2468"},
                                                              {"username", "vili"}}}});
  ASSERT_FALSE(made.contains("error")) << made.dump();
  // The account was made through the bridge, not the form, so the open accounts page has to learn
  // of it by itself.
  ASSERT_TRUE(window.wait_until("document.getElementById('accounts-count').textContent === '2'")) << identity.output();
  page.invoke("auth_sign_out");
  ASSERT_TRUE(open_console());
  ASSERT_TRUE(window.wait_until("!document.getElementById('login-view').hidden"));
  run(set_value + "set('login-username', 'vili'); set('login-pin', '2468');"
      "document.getElementById('login-form').requestSubmit();");
  // Name and role must both be shown before the buttons are read, as the checks below look only
  // once and do not wait.
  ASSERT_TRUE(window.wait_until("document.getElementById('user-email').textContent === 'vili' && "
                                "document.getElementById('user-role').textContent === 'viewer'"))
      << window.eval("document.getElementById('login-error').textContent").dump();
  EXPECT_EQ(window.eval(buttons_shown), json::array({false, false, false, false}));
  EXPECT_EQ(window.eval("['nav-wh-products', 'nav-accounts', 'nav-tenants'].map((id) => !document.getElementById(id).hidden)"),
            json::array({false, false, false}));
}

}  // namespace
}  // namespace brovask::test
