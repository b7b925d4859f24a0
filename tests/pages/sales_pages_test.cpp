// The sales pages in the real program, signed in as a sales operator: the
// catalogue's quick sale, Make Order with its order, deal and contract (also
// through a refused deal and a stopped bus), the documents of a deal, the
// cancel dialog, the catalogue following the tenant's type, and saving a
// module list as its configuration product.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "signed_in_suite.h"

namespace brovask::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The expected sums below rest on these two prices. Two of the first and one of the second make
// 2580 + 1590 = 4170, and 12.5 % off the first leaves 1128.75.
constexpr const char* kVerona = "e433db27-c569-5988-96b0-23e70b671d8e";  // BRV-001, 1290 EUR
constexpr const char* kMilano = "61259bca-e407-5678-b16a-442cf6b6b0a4";  // BRV-002, 1590 EUR

// A folder of the desktop's own: an application that records what it is
// asked to open, made the default for HTML by a private mimeapps.list.
const fs::path& desktop_dir() {
  // The folder is built on the first call, which options() makes while preparing the program's
  // environment; later calls return the same path. The process id keeps runs side by side apart,
  // and remove_all clears what an earlier run with the same id may have left.
  static const fs::path dir = [] {
    const fs::path d = fs::temp_directory_path() / ("brovask-sales-pages-" + std::to_string(getpid()));
    fs::remove_all(d);
    fs::create_directories(d / "data/applications");
    fs::create_directories(d / "config");
    const fs::path recorder = d / "record-uri";
    // The script writes its arguments to recorded.part and only then renames it. A test that polls
    // for recorded.txt therefore never reads a half-written file. Each of these streams is a
    // temporary, closed at the end of its statement, so the files are complete before anything
    // uses them.
    std::ofstream(recorder) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > " << (d / "recorded.part").string() << "\nmv "
                            << (d / "recorded.part").string() << " " << (d / "recorded.txt").string() << "\n";
    // A newly written file has no execute permission, and without it the desktop entry could not
    // start the script.
    fs::permissions(recorder, fs::perms::owner_all);
    // %u in Exec is replaced by the single URI to open, which becomes the script's argument. The
    // MimeType line and the entry in mimeapps.list must name the same type for this application to
    // be the one chosen.
    std::ofstream(d / "data/applications/brovask-record.desktop")
        << "[Desktop Entry]\nType=Application\nName=Record\nExec=" << recorder.string() << " %u\nMimeType=text/html;\n";
    std::ofstream(d / "config/mimeapps.list") << "[Default Applications]\ntext/html=brovask-record.desktop\n";
    return d;
  }();
  return dir;
}

// Reads the whole file without changing its bytes. A file that can't be opened gives an empty
// string, so a comparison with expected text fails instead of the helper reporting an error.
std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The tests depend on their written order. Make Order stores the ids of its order and deal, and
// the document and cancellation tests use them, so neither of those two can run alone through a
// filter. Tests that leave lines in the basket, or sign in as someone else, restore the state
// before they end.
class SalesPages : public SignedInSuite<SalesPages> {
 public:
  static PageHarnessOptions options() {
    // The two operators differ in one right: the first may cancel orders and the second may not,
    // which is what the refusal in the cancellation test relies on.
    const json sales = {{"orders", {"create", "cancel"}}, {"console", {"view"}}, {"warehouse", {"manage"}}};
    const json counter = {{"orders", {"create"}}, {"console", {"view"}}, {"warehouse", {"manage"}}};
    PageHarnessOptions o;
    o.users = {{.username = "vesela", .pin = "2468", .userId = "00000000-0000-4000-8000-0000000005a1",
                .email = "vesela@brovask.bg", .name = "Весела Колева", .permissions = sales},
               {.username = "kalin", .pin = "1357", .userId = "00000000-0000-4000-8000-0000000005a2",
                .email = "kalin@brovask.bg", .name = "Калин Димов", .permissions = counter}};
    // The two HOME variables lead the program to the recording application instead of the
    // desktop's real default for HTML. /usr/share stays in the search path so that the system's
    // shared data is still found, and GIO is told to use its plain local file access.
    o.env = {{"XDG_CONFIG_HOME", (desktop_dir() / "config").string()},
             {"XDG_DATA_HOME", (desktop_dir() / "data").string()},
             {"XDG_DATA_DIRS", "/usr/share"},
             {"GIO_USE_VFS", "local"}};
    return o;
  }
  static std::pair<std::string, std::string> credentials() { return {"vesela", "2468"}; }

 protected:
  static void TearDownTestSuite() {
    // The base class finishes first, so the folder named in the program's environment outlives
    // whatever the base still has running.
    SignedInSuite::TearDownTestSuite();
    fs::remove_all(desktop_dir());
  }

  void SetUp() override {
    SignedInSuite::SetUp();
    // The language is switched once for the whole suite, hence the static flag. Without a harness
    // there is no page to act on, so the step is skipped.
    if (!harness() || english_) return;
    // The tests compare English texts. The choice is stored in localStorage and the page reloaded,
    // so that it starts again with the new language and keeps it through the later reloads.
    run("localStorage.setItem('brovask.lang', 'en');");
    page().reload();
    english_ = true;
    ASSERT_TRUE(ready());
  }

  static bool ready() { return page().window().wait_until("document.body.dataset.ready === 'true'"); }
  // The script finishes when done is called, and this helper adds that call itself. A body passed
  // here must therefore end its last statement and not call done; one passed to with_orders has to
  // call it.
  static json run(const std::string& body) { return page().window().run(body + " done(null);"); }
  static json eval(const std::string& expression) { return page().window().eval(expression); }
  static bool wait(const std::string& expression) { return page().window().wait_until(expression); }

  // Runs `body` with `orders` bound to the orders page's module, loaded as
  // the sidebar loads it: the basket, the attempt and the draft functions.
  static json with_orders(const std::string& body) {
    // The module's file name carries a changing part, so it is looked up in the text of the main
    // script. Importing the same URL gives the module instance the page already uses, not a second
    // copy, so the basket seen here is the basket on the screen.
    return page().window().run(
        "const main = document.querySelector('script[type=module]').src;"
        "const name = (await (await fetch(main)).text()).match(/orders_page-[\\w-]+\\.js/)[0];"
        "const orders = await import(new URL(name, main));" +
        body);
  }

  static void open_orders() {
    run("document.getElementById('nav-orders').click();");
    ASSERT_TRUE(wait("document.querySelector('.make-order-btn') !== null"));
  }

  // Puts a line of the product at a price into the basket.
  static void add_line(const std::string& product, const std::string& name, double price, int qty) {
    // The price is given as a number, while the published messages carry amounts as text with two
    // decimals. The name and fabric given here come back as the description and fabric of the
    // deal's line.
    const json line = {{"productId", product}, {"name", name}, {"code", ""}, {"fabric", "Велур · сив"},
                       {"qty", qty}, {"price", price}, {"currency", "EUR"}};
    // A failed ASSERT leaves only this helper, not the test that called it. The test then goes on
    // without the line, so the first failure reported is the one to read.
    ASSERT_EQ(with_orders("done(orders.upsertDraft(" + line.dump() + "));"), true);
  }

  static json basket() { return with_orders("done(orders.draft_lines().map((l) => l.productId));"); }

  // Opens the deal modal, fills it and presses Save.
  static void make_order(const json& fields) {
    run("document.querySelector('.make-order-btn').click();");
    ASSERT_TRUE(wait("document.querySelector('.deal-modal').open"));
    // requestSubmit() runs the browser's own field checks and the submit handler, as a press on
    // the button would. The helper doesn't wait for the outcome: the caller waits for the
    // documents dialog, an error text or the modal closing, whichever it expects. Each key must be
    // the name of a field in the form, or the script fails.
    run("const f = " + fields.dump() + "; const modal = document.querySelector('.deal-modal');"
        "for (const [name, value] of Object.entries(f)) modal.querySelector(`[name=\"${name}\"]`).value = value;"
        "modal.querySelector('form').requestSubmit();");
  }

  // The messages of both streams after the given sequences whose event type is `type`.
  struct Marks {
    // Each stream numbers its own messages, so a single number could not mark a moment in both.
    std::uint64_t core = 0;
    std::uint64_t tenant = 0;
  };
  static Marks marks() {
    return {page().last_sequence(PageHarness::kCoreStream), page().last_sequence(PageHarness::kTenantStream)};
  }
  static std::vector<StreamMessage> published(const Marks& from, const std::string& type) {
    std::vector<StreamMessage> found;
    // This reads what is stored at the moment and doesn't wait. The result lists the core stream's
    // messages before the tenant's, so its order says nothing about time across the two streams.
    for (const auto& [stream, after] : {std::pair{PageHarness::kCoreStream, from.core},
                                        std::pair{PageHarness::kTenantStream, from.tenant}})
      for (auto& m : page().read_stream(stream, after))
        if (m.header("X-Event-Type") == type) found.push_back(std::move(m));
    return found;
  }
  // Waits until `count` messages of the type have arrived.
  static std::vector<StreamMessage> arrived(const Marks& from, const std::string& type, std::size_t count) {
    std::vector<StreamMessage> found;
    // Polls 600 times at 50 ms, about 30 seconds. It returns as soon as there are enough messages
    // and also when time runs out, so the caller has to check the size: the result can hold fewer
    // than asked for, or more.
    for (int i = 0; i < 600; ++i) {
      found = published(from, type);
      if (found.size() >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return found;
  }

  static const json kClient;
  // kClient with a name of 201 letters, which the deal refuses.
  static json refused_client() {
    // Only the deal carries the client's name; the order message has just the email, the amount
    // and the currency. So this client lets the order through and makes the deal after it fail,
    // which is the half-finished state the two retry tests need.
    json client = kClient;
    std::string long_name;
    for (int i = 0; i < 201; ++i) long_name += "Я";
    client["name"] = long_name;
    return client;
  }
  // The order and deal of the first Make Order, for the tests that follow it.
  static inline std::string order_id_;
  static inline std::string deal_id_;

 private:
  static inline bool english_ = false;
};

// The values are what a person would type, so the deposit is plain text without decimals and
// reaches the deal as 3000.00. The email is sent as customerEmail and is not part of the deal's
// client object.
const json SalesPages::kClient = {{"name", "Мария Георгиева"}, {"address", "ул. Шипка 12"}, {"block", "7"},
                                  {"gsm", "0888 123 456"}, {"email", "maria@example.bg"}, {"deposit", "3000"}};

TEST_F(SalesPages, TheCatalogueSellsOneLineAndRefusesWhatTheBackendOrTheBrowserRefuses) {
  // The mark is taken before the two refused attempts, so the count of one at the end covers them
  // as well.
  const Marks from = marks();
  run("document.getElementById('nav-catalog').click();");
  ASSERT_TRUE(wait("[...document.querySelectorAll('#catalog-body tr')].some((r) => r.textContent.startsWith('BRV-001'))"));
  run("[...document.querySelectorAll('#catalog-body tr')].find((r) => r.textContent.startsWith('BRV-001'))"
      ".querySelector('button').click();");
  ASSERT_TRUE(wait("document.getElementById('catalog-dialog').open"));
  EXPECT_EQ(eval("document.getElementById('catalog-sell-area').hidden"), false);

  // Setting a value from a script raises no event, so the input event is sent by hand to refresh
  // the total. A discount of 150 % would bring the price below zero; the page must show 0, and the
  // field's upper limit must stop the submission.
  run("document.getElementById('sell-email').value = 'kupuvach@example.bg';"
      "const d = document.getElementById('sell-discount'); d.value = '150'; d.dispatchEvent(new Event('input'));"
      "document.getElementById('catalog-form').requestSubmit();");
  EXPECT_EQ(eval("document.getElementById('sell-discount').validity.rangeOverflow"), true);
  EXPECT_EQ(eval("document.getElementById('sell-total').textContent.endsWith('final price 0 €')"), true)
      << eval("document.getElementById('sell-total').textContent").dump();

  // The browser accepts a@b, because its email check doesn't ask for a dot in the domain. This
  // attempt therefore gets past the form and shows the backend's own refusal.
  run("document.getElementById('sell-email').value = 'a@b'; document.getElementById('sell-discount').value = '0';"
      "document.getElementById('catalog-form').requestSubmit();");
  ASSERT_TRUE(wait("!document.getElementById('catalog-detail-error').hidden"));
  EXPECT_EQ(eval("document.getElementById('catalog-detail-error').textContent"), "customerEmail is not a valid email");

  // 12.5 % of 1290 is 161.25, which leaves 1128.75. The message carries that reduced price both as
  // the amount and as the unit price of its single line.
  run("document.getElementById('sell-email').value = 'kupuvach@example.bg';"
      "document.getElementById('sell-discount').value = '12.5';"
      "document.getElementById('catalog-form').requestSubmit();");
  ASSERT_TRUE(wait("!document.getElementById('catalog-dialog').open"));
  const auto sent = arrived(from, "orders.order.created", 1);
  ASSERT_EQ(sent.size(), 1u) << "neither the 150 % discount nor a@b was sent";
  const StreamMessage& m = sent[0];
  EXPECT_EQ(m.subject, "brovask.t.tenant-alpha.events.orders.order.created");
  // The id is made by the program, so it is read from the message and then used to build the
  // expected data.
  const std::string id = m.data.value("orderId", "");
  EXPECT_EQ(m.header("Nats-Msg-Id"), id) << "the request id is the message id";
  EXPECT_EQ(m.data, json({{"amount", "1128.75"}, {"currency", "EUR"}, {"customerEmail", "kupuvach@example.bg"},
                          {"lines", {{{"productId", kVerona}, {"qty", 1}, {"unitPrice", "1128.75"}}}},
                          {"orderId", id}}));
}

TEST_F(SalesPages, MakeOrderPublishesTheOrderTheDealAndItsContract) {
  open_orders();
  add_line(kVerona, "Верона", 1290, 2);
  add_line(kMilano, "Милано", 1590, 1);
  // Marked after the basket is filled and before the form is sent, so only what Make Order itself
  // publishes is counted.
  const Marks from = marks();
  make_order(kClient);
  ASSERT_TRUE(wait("document.querySelector('.deal-docs-dialog').open"))
      << eval("document.querySelector('.deal-modal .form-error').textContent").dump();

  const auto orders = arrived(from, "orders.order.created", 1);
  ASSERT_EQ(orders.size(), 1u);
  // Kept for the later tests that issue a document for this deal and cancel this order.
  order_id_ = orders[0].data.value("orderId", "");
  // The order carries only the total, 2 × 1290 + 1590 = 4170, and an empty list of lines. The
  // products, quantities and client go into the deal.
  EXPECT_EQ(orders[0].data, json({{"amount", "4170.00"}, {"currency", "EUR"}, {"customerEmail", "maria@example.bg"},
                                  {"lines", json::array()}, {"orderId", order_id_}}));
  const auto deals = arrived(from, "orders.deal.created", 1);
  ASSERT_EQ(deals.size(), 1u);
  deal_id_ = deals[0].data.value("dealId", "");
  const json line_verona = {{"productId", kVerona}, {"qty", 2}, {"unitPrice", "1290.00"}, {"discount", "0.00"},
                            {"lineTotal", "2580.00"}, {"description", "Верона"}, {"fabric", "Велур · сив"}};
  const json line_milano = {{"productId", kMilano}, {"qty", 1}, {"unitPrice", "1590.00"}, {"discount", "0.00"},
                            {"lineTotal", "1590.00"}, {"description", "Милано"}, {"fabric", "Велур · сив"}};
  EXPECT_EQ(deals[0].data, json({{"dealId", deal_id_}, {"orderId", order_id_}, {"customerEmail", "maria@example.bg"},
                                 {"currency", "EUR"},
                                 {"client", {{"name", "Мария Георгиева"}, {"address", "ул. Шипка 12"}, {"block", "7"},
                                             {"gsm", "0888 123 456"}}},
                                 {"lines", {line_verona, line_milano}}, {"deposit", "3000.00"}, {"subtotal", "4170.00"},
                                 {"discountTotal", "0.00"}, {"total", "4170.00"}}));
  // Nobody asks for the contract in this test: Make Order requests it for the new deal by itself.
  const auto generated = arrived(from, "documents.document.generate", 1);
  ASSERT_EQ(generated.size(), 1u);
  EXPECT_EQ(generated[0].data, json({{"dealId", deal_id_}, {"docType", "contract"}}));
  // Sequences can be compared like this only because both messages are in the same stream.
  EXPECT_LT(orders[0].sequence, deals[0].sequence) << "the order goes out before its deal";
  EXPECT_EQ(basket(), json::array());
  run("document.querySelector('.deal-docs-dialog').close();");
}

TEST_F(SalesPages, ARefusedDealIsSentAgainWithTheSameIdsAndTheLinesOfItsOrder) {
  open_orders();
  add_line(kVerona, "Верона", 1290, 1);
  const Marks from = marks();
  json client = refused_client();
  // The single line comes to 1290, so the shared client's deposit of 3000 would exceed the total;
  // 1000 stays below it, and the long name is left as the reason for the refusal.
  client["deposit"] = "1000";
  make_order(client);
  ASSERT_TRUE(wait("document.querySelector('.deal-modal .form-error').textContent !== ''"));
  // The stage shows how far the attempt got: the order is out and the deal is still owed. Its two
  // ids are kept to compare with the deal that is sent later.
  const json attempt = with_orders("done(orders.deal_attempt());");
  ASSERT_EQ(attempt.value("stage", ""), "deal") << attempt.dump();

  // This line joins the basket between the two tries. The order already has its amount, so the
  // retry must not pick the line up, and it must still be in the basket afterwards.
  add_line(kMilano, "Милано", 1590, 1);
  client["name"] = "Мария Георгиева";
  make_order(client);
  ASSERT_TRUE(wait("document.querySelector('.deal-docs-dialog').open"))
      << eval("document.querySelector('.deal-modal .form-error').textContent").dump();
  const auto deals = arrived(from, "orders.deal.created", 1);
  ASSERT_EQ(deals.size(), 1u);
  EXPECT_EQ(deals[0].data.value("dealId", ""), attempt.value("dealId", ""));
  EXPECT_EQ(deals[0].data.value("orderId", ""), attempt.value("orderId", ""));
  EXPECT_EQ(deals[0].data["lines"].size(), 1u) << "the line added meanwhile stays out of the deal";
  EXPECT_EQ(deals[0].data["client"].value("name", ""), "Мария Георгиева");
  EXPECT_EQ(published(from, "orders.order.created").size(), 1u) << "no second order";
  EXPECT_EQ(basket(), json::array({kMilano}));
  run("document.querySelector('.deal-docs-dialog').close();");
  // Removes the Milano line that stayed behind, or the next test would start with it in the
  // basket.
  with_orders("orders.clearDraft(); done(null);");
}

TEST_F(SalesPages, AQuantityChangedAfterARefusedDealLeavesTheDealAsItsOrder) {
  open_orders();
  // Three at 199.99 make 599.97. Binary floating point can't hold either amount exactly, so the
  // texts compared below also check the rounding to two decimals.
  add_line(kVerona, "Верона", 199.99, 3);
  const Marks from = marks();
  json client = refused_client();
  client["deposit"] = "419.98";
  make_order(client);
  ASSERT_TRUE(wait("document.querySelector('.deal-modal .form-error').textContent !== ''"));
  const auto orders = arrived(from, "orders.order.created", 1);
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0].data.value("amount", ""), "599.97");

  // The dialog is closed and the basket's quantity goes from 3 to 1, while the order already sent
  // stands at 3. The change event has to bubble to reach a listener placed on an element above the
  // input.
  run("document.querySelector('.deal-modal .deal-cancel').click();"
      "const qty = document.querySelector('#new-orders-body .draft-qty'); qty.value = '1';"
      "qty.dispatchEvent(new Event('change', {bubbles: true}));");
  EXPECT_EQ(with_orders("done(orders.draftQtyOf('" + std::string(kVerona) + "'));"), 1);
  run("document.querySelector('.make-order-btn').click();");
  ASSERT_TRUE(wait("document.querySelector('.deal-modal').open"));
  // The reopened form shows the total of the order, 599.97, and not 199.99 for the single piece
  // now in the basket. The email can't be edited because the order has already gone out with it.
  EXPECT_EQ(eval("document.querySelector('.deal-modal .deal-total').textContent"), "Total: 599.97 EUR");
  EXPECT_EQ(eval("document.querySelector('.deal-modal [name=\"email\"]').readOnly"), true);
  // make_order() would open the form and send it in one go; here the form is already open, because
  // its total and email had to be checked first. The email is left as it is.
  run("const modal = document.querySelector('.deal-modal');"
      "modal.querySelector('[name=\"name\"]').value = 'Мария Георгиева';"
      "modal.querySelector('[name=\"deposit\"]').value = '419.98';"
      "modal.querySelector('form').requestSubmit();");
  ASSERT_TRUE(wait("document.querySelector('.deal-docs-dialog').open"))
      << eval("document.querySelector('.deal-modal .form-error').textContent").dump();
  const auto deals = arrived(from, "orders.deal.created", 1);
  ASSERT_EQ(deals.size(), 1u);
  EXPECT_EQ(deals[0].data.value("orderId", ""), orders[0].data.value("orderId", ""));
  ASSERT_EQ(deals[0].data["lines"].size(), 1u);
  // The deal must match its order: quantity 3 and 599.97, although the basket now says 1.
  EXPECT_EQ(deals[0].data["lines"][0].value("qty", 0), 3);
  EXPECT_EQ(deals[0].data["lines"][0].value("lineTotal", ""), "599.97");
  EXPECT_EQ(deals[0].data.value("subtotal", ""), "599.97");
  EXPECT_EQ(deals[0].data.value("total", ""), "599.97");
  EXPECT_EQ(deals[0].data.value("deposit", ""), "419.98");
  EXPECT_EQ(published(from, "orders.order.created").size(), 1u) << "no second order";
  run("document.querySelector('.deal-docs-dialog').close();");
  with_orders("orders.clearDraft(); done(null);");
}

TEST_F(SalesPages, WithTheBusStoppedTheOrderWaitsAndIsPublishedOnceOnItsReturn) {
  open_orders();
  const Marks from = marks();
  page().bus().stop();
  // The page notices the lost connection only after a moment. Going on before the badge changes
  // could send the order while the page still takes itself to be connected.
  ASSERT_TRUE(wait("document.getElementById('conn-badge').dataset.state !== 'connected'"));
  add_line(kMilano, "Милано", 1590, 1);
  json client = kClient;
  client["deposit"] = "1200";
  make_order(client);
  ASSERT_TRUE(wait("!document.querySelector('.deal-modal').open"))
      << eval("document.querySelector('.deal-modal .form-error').textContent").dump();
  // The line stays in the basket while the order waits, since it is removed only when the order
  // has been applied. The stage "sent" is what keeps the next click from making a second order.
  EXPECT_EQ(basket(), json::array({kMilano}));
  EXPECT_EQ(with_orders("done(orders.deal_attempt().stage);"), "sent");
  // Another press on Make Order must answer with the notice about the saved order and leave the
  // form closed.
  run("document.querySelector('.deal-docs-dialog').close(); document.querySelector('.make-order-btn').click();");
  EXPECT_TRUE(wait("document.body.textContent.includes("
                   "'Bus is offline — the order is saved and will publish automatically on reconnect.')"));
  EXPECT_EQ(eval("document.querySelector('.deal-modal').open"), false);

  page().bus().start();
  ASSERT_TRUE(wait("document.getElementById('conn-badge').dataset.state === 'connected'"));
  // The contract request is awaited before the messages are counted. After the reconnection each
  // of the three types must be there once, in spite of the second press while offline.
  const auto generated = arrived(from, "documents.document.generate", 1);
  ASSERT_TRUE(wait("document.querySelector('.make-order-btn').disabled")) << "the applied order takes its lines";
  EXPECT_EQ(basket(), json::array());
  EXPECT_EQ(published(from, "orders.order.created").size(), 1u);
  EXPECT_EQ(published(from, "orders.deal.created").size(), 1u);
  EXPECT_EQ(generated.size(), 1u);
}

TEST_F(SalesPages, TheDocumentsOfADealAreGeneratedOnceSavedAndOpened) {
  ASSERT_FALSE(deal_id_.empty()) << "needs the deal of Make Order";
  open_orders();
  // The test publishes the fact that a document was issued for the deal of Make Order. The page
  // has to find the document by that deal and order, and contentB64 is the content that the saved
  // files must hold once decoded.
  page().publish(Fact{"documents.document.issued", 1,
                      {{"documentId", "7b0f4c55-3c52-4d9e-9b6f-0d2f8e1a4c11"}, {"dealId", deal_id_},
                       {"orderId", order_id_}, {"docType", "contract"},
                       {"templateId", "0e6e1f0a-7a4c-4b55-8f3e-5d1c2b3a4f60"}, {"templateVersion", 1},
                       {"subtotal", "4170.00"}, {"discountTotal", "0.00"}, {"total", "4170.00"}, {"currency", "EUR"},
                       {"fileName", "contract.html"}, {"contentB64", "PGgxPtCU0L7Qs9C+0LLQvtGAPC9oMT4="}}});
  ASSERT_TRUE(wait("document.querySelector(`[data-order-detail=\"" + order_id_ + "\"]`) !== null"));
  run("document.getElementById('orders-tab-all').click();"
      "document.querySelector(`[data-order-detail=\"" + order_id_ + "\"]`).click();");
  ASSERT_TRUE(wait("document.querySelector('.deal-docs-row[data-doc-type=\"contract\"] .deal-docs-state')"
                   "?.textContent === 'Issued · contract.html'"));

  const Marks from = marks();
  // Both clicks run in one script, before the page can receive an answer, and only one request may
  // come of them.
  run("const b = document.querySelector('[data-doc-generate=\"offer\"]'); b.click(); b.click();");
  ASSERT_TRUE(wait("document.querySelector('.deal-docs-status') !== null"));
  EXPECT_EQ(arrived(from, "documents.document.generate", 1).size(), 1u);
  EXPECT_EQ(published(from, "documents.document.generate").size(), 1u) << "one click's worth";

  const fs::path downloads = page().dir() / "home" / "Downloads";
  // The contract is saved twice under the same name. The second save must get the suffix -1 and
  // leave the first file in place.
  for (const char* name : {"contract.html", "contract-1.html"}) {
    // The old status line is removed first; otherwise the second round's wait would be satisfied
    // at once by the text of the first.
    run("document.querySelectorAll('.deal-docs-status').forEach((s) => s.remove());"
        "document.querySelector('[data-doc-download=\"contract\"]').click();");
    ASSERT_TRUE(wait("document.querySelector('.deal-docs-status')?.textContent.startsWith('Saved to: ')"));
    EXPECT_EQ(eval("document.querySelector('.deal-docs-status').textContent"),
              "Saved to: " + (downloads / name).string());
    EXPECT_EQ(read_text(downloads / name), "<h1>Договор</h1>");
  }

  run("document.querySelector('[data-doc-open=\"contract\"]').click();");
  const fs::path recorded = desktop_dir() / "recorded.txt";
  // The default application starts as a separate process, so its record appears some time after
  // the click. The loop allows it about 30 seconds.
  for (int i = 0; i < 600 && !fs::exists(recorded); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(fs::exists(recorded)) << "the default application for HTML was not started";
  // Only the file name is looked for, since the folder and the form of the address passed to the
  // application are not part of what is tested.
  EXPECT_TRUE(read_text(recorded).find("contract.html") != std::string::npos) << read_text(recorded);
  run("document.querySelector('.deal-docs-dialog').close();");
}

TEST_F(SalesPages, OnlyPublishCancellationSendsAndAClerkWithoutTheRightIsRefused) {
  ASSERT_FALSE(order_id_.empty()) << "needs the order of Make Order";
  open_orders();
  const Marks from = marks();
  // Two statements, the tab and then the order's row. The second half of the test cuts the text at
  // its first semicolon to reuse only the tab.
  const std::string open_cancel = "document.getElementById('orders-tab-all').click();"
                                  "document.querySelector(`[data-order-id=\"" + order_id_ + "\"]`).click();";
  ASSERT_TRUE(wait("document.querySelector(`[data-order-id=\"" + order_id_ + "\"]`) !== null"));
  run(open_cancel);
  ASSERT_TRUE(wait("document.getElementById('cancel-dialog').open"));
  // The reason is filled in before Escape, so the dialog is complete and could have been sent. The
  // focus puts the key press inside it.
  run("document.getElementById('cancel-reason').value = 'клиентът се отказа';"
      "document.getElementById('cancel-reason').focus();");
  // The key goes through WebDriver's actions as real input, because a keyboard event made by a
  // script would not trigger the browser's own closing of a dialog. The three bytes are the UTF-8
  // form of U+E00C, WebDriver's code for Escape.
  page().window().post("/actions", {{"actions", {{{"type", "key"}, {"id", "keyboard"},
                                                 {"actions", {{{"type", "keyDown"}, {"value", "\xEE\x80\x8C"}},
                                                              {{"type", "keyUp"}, {"value", "\xEE\x80\x8C"}}}}}}}});
  ASSERT_TRUE(wait("!document.getElementById('cancel-dialog').open"));
  EXPECT_EQ(eval("document.getElementById('orders-view').hidden"), false) << "Escape closed the dialog only";

  run(open_cancel);
  ASSERT_TRUE(wait("document.getElementById('cancel-dialog').open"));
  // The spaces around the reason must be gone in the published message. The count that follows
  // starts from the mark taken before Escape, so it would also show a cancellation sent by the
  // key.
  run("document.getElementById('cancel-reason').value = '  клиентът се отказа ';"
      "document.querySelector('#cancel-form [value=\"confirm\"]').click();");
  const auto cancelled = arrived(from, "orders.order.cancelled", 1);
  ASSERT_EQ(cancelled.size(), 1u) << "Escape sent nothing";
  EXPECT_EQ(cancelled[0].data, json({{"orderId", order_id_}, {"reason", "клиентът се отказа"}}));

  page().sign_in("kalin", "1357");
  ASSERT_TRUE(ready());
  open_orders();
  // The clerk takes the first row of the list instead of the stored order, which has just been
  // cancelled. The dialog still opens for him; the refusal comes only when he confirms.
  run(open_cancel.substr(0, open_cancel.find(';') + 1) +
      "document.querySelector('#orders-body [data-order-id]').click();");
  ASSERT_TRUE(wait("document.getElementById('cancel-dialog').open"));
  run("document.getElementById('cancel-reason').value = 'грешка';"
      "document.querySelector('#cancel-form [value=\"confirm\"]').click();");
  EXPECT_TRUE(wait("document.getElementById('stat-error').textContent === 'permission denied: orders.cancel required'"))
      << eval("document.getElementById('stat-error').textContent").dump();
  // Signs the first operator in again, because the tests that follow need her session.
  page().sign_in("vesela", "2468");
  ASSERT_TRUE(ready());
}

TEST_F(SalesPages, TheCatalogueFollowsATenantTypeThatArrivesLate) {
  auto tenants_of = [](const char* type) {
    return json::array({{{"id", PageHarness::kTenant}, {"name", "Обект"}, {"type", type}, {"status", "provisioned"},
                         {"role", "manager"}, {"switchable", true}}});
  };
  for (const auto& [type, shown] : {std::pair{"magazine", true}, std::pair{"production", false}}) {
    page().identity().set_tenants(tenants_of(type));
    const json answer = {{"activeTenantId", PageHarness::kTenant}, {"tenants", tenants_of(type)}};
    // The answer is held back for 1.5 seconds, so the reloaded page can become ready before it
    // knows the tenant's type. The catalogue then has to follow the late answer.
    page().identity().script("/iam/my-tenants",
                             testing::ScriptedAnswer{.body = answer.dump(), .delay_before_headers = std::chrono::milliseconds(1500)});
    page().reload();
    ASSERT_TRUE(ready());
    // The switcher is filled once the tenants and their types are recorded.
    ASSERT_TRUE(wait("!document.getElementById('tenant-switcher-wrap').hidden")) << type;
    if (shown) {
      // A shop must show the entry and also load its rows, which takes time, so this side waits.
      // The other side can be read at once: the wait above has already shown that the type was
      // recorded.
      EXPECT_TRUE(wait("!document.getElementById('nav-catalog').hidden && "
                       "document.querySelectorAll('#catalog-body tr').length > 0"))
          << type;
    } else {
      EXPECT_EQ(eval("document.getElementById('nav-catalog').hidden"), true) << type;
    }
  }
  // Drops the slow answer and leaves the tenant as a shop, since the next test looks for its
  // products in the catalogue.
  page().identity().clear_script("/iam/my-tenants");
  page().identity().set_tenants(tenants_of("magazine"));
  page().reload();
  ASSERT_TRUE(ready());
}

TEST_F(SalesPages, AModuleListIsSavedOnceAsItsConfigurationProductAndAnotherListOfItsCodeIsLeftAlone) {
  constexpr const char* kModel = "5a1f0c3e-2b7d-4e8a-9c61-3f0b2d4e6a71";
  constexpr const char* kSofa = "8c2d4f6a-1b3e-4d5f-8a7b-9c0d1e2f3a4b";
  constexpr const char* kCode = "hd-alphaline-config-a1-la";
  constexpr const char* kId = "45e9b349-cc91-5767-954b-077226517aaa";  // of "hendrak-config:" + kCode
  constexpr const char* kHashedCode = "hd-alphaline-config-a1-la-a1ad1960";
  constexpr const char* kHashedId = "b7a7fc98-cca5-551e-82c3-7fcabe5ef549";
  // The script below gives only the codes A1 and LA. The saved list must have the missing parts
  // filled in: no side, and a quantity of 1.
  const json modules = json::array({{{"code", "A1"}, {"side", nullptr}, {"qty", 1}},
                                    {{"code", "LA"}, {"side", nullptr}, {"qty", 1}}});
  // Published facts are applied in order: a product published last shows the ones before it in the model.
  auto listed = [](const std::string& code) {
    run("document.getElementById('nav-catalog').click();");
    // The dash after the code belongs to the comparison. Without it, the short configuration code
    // would also match a row whose code continues with a suffix.
    return wait("[...document.querySelectorAll('#catalog-body tr')].some((r) => r.textContent.startsWith('" + code +
                " — '))");
  };
  page().publish(Fact{"warehouse.model.created", 4, {{"modelId", kModel}, {"name", "Alpha Line"}}});
  page().publish(Fact{"warehouse.product.created", 6,
                      {{"productId", kSofa}, {"code", "HDK-ALPHA"}, {"name", "Alpha Line"}, {"modelId", kModel}}});
  ASSERT_TRUE(listed("HDK-ALPHA"));
  open_orders();
  // Sets the sofa's working list and then asks for the product that stands for it. When nothing
  // was made, the && passes the empty result through instead of failing on its fields.
  const std::string save =
      "orders.working_composition.set('" + std::string(kSofa) + "', [{code: 'A1'}, {code: 'LA'}]);"
      "const made = await orders.materialize_configuration({productId: '" + kSofa +
      "', code: 'HDK-ALPHA', name: 'Alpha Line', modelId: '" + kModel + "'});"
      "done(made && {productId: made.productId, code: made.code});";

  Marks from = marks();
  EXPECT_EQ(with_orders(save), json({{"productId", kId}, {"code", kCode}}));
  // These are read once without polling, so both commands have to be in the stream by the time the
  // awaited call has returned.
  auto created = published(from, "warehouse.product.create");
  auto composed = published(from, "warehouse.product.composition.set");
  ASSERT_EQ(created.size(), 1u);
  ASSERT_EQ(composed.size(), 1u);
  // The name, the code and the version key all come from the module list: A1+LA in the name, a1-la
  // in the other two.
  EXPECT_EQ(created[0].data, json({{"productId", kId}, {"code", kCode}, {"name", "Alpha Line A1+LA"},
                                   {"modelId", kModel}, {"versionKey", "a1-la"}}));
  EXPECT_EQ(composed[0].data, json({{"productId", kId}, {"modules", modules}}));
  EXPECT_LT(created[0].sequence, composed[0].sequence);

  // The composition is published before the product on purpose. Once the product shows in the
  // catalogue, the list must have been applied too, and the second save can recognise it.
  page().publish(Fact{"warehouse.product.composition.changed", 1, {{"productId", kId}, {"modules", modules}}});
  page().publish(Fact{"warehouse.product.created", 6,
                      {{"productId", kId}, {"code", kCode}, {"name", "Alpha Line A1+LA"}, {"modelId", kModel}}});
  ASSERT_TRUE(listed(kCode));
  open_orders();
  from = marks();
  EXPECT_EQ(with_orders(save), json({{"productId", kId}, {"code", kCode}}));
  EXPECT_EQ(published(from, "warehouse.product.create").size(), 0u) << "the saved configuration is reused";
  EXPECT_EQ(published(from, "warehouse.product.composition.set").size(), 0u);

  // The product of that code now holds another list (it may have been sold so).
  page().publish(Fact{"warehouse.product.composition.changed", 1,
                      {{"productId", kId}, {"modules", json::array({{{"code", "A1"}, {"side", nullptr}, {"qty", 1}}})}}});
  // The changed composition gives no new row to wait for, so this unrelated product is published
  // after it as a marker. When HDK-MARK is listed, the change before it has been applied.
  page().publish(Fact{"warehouse.product.created", 6,
                      {{"productId", "9d3e5a7b-2c4f-4e6a-8b9c-0d1e2f3a4b5c"}, {"code", "HDK-MARK"}, {"name", "Знак"}}});
  ASSERT_TRUE(listed("HDK-MARK"));
  open_orders();
  from = marks();
  // The saved product now holds A1 alone, so the code no longer stands for A1 and LA. The same
  // request must give a code with a suffix and another id, and both commands must go to that id.
  EXPECT_EQ(with_orders(save), json({{"productId", kHashedId}, {"code", kHashedCode}}));
  created = published(from, "warehouse.product.create");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].data.value("productId", ""), kHashedId);
  EXPECT_EQ(created[0].data.value("code", ""), kHashedCode);
  composed = published(from, "warehouse.product.composition.set");
  ASSERT_EQ(composed.size(), 1u);
  EXPECT_EQ(composed[0].data.value("productId", ""), kHashedId) << "the product of the readable code is left alone";
}

}  // namespace
}  // namespace brovask::test
