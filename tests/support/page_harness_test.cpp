// The page harness against the real program: facts published before and
// after the start reach the model with their correlation ids, sign-in goes
// through the bridge, what the program publishes is read back from its
// stream, and the page's alerts and prompts are answered through WebDriver.
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/page_suite.h"

namespace brovask::test {
namespace {

using nlohmann::json;

// Both helpers go through the page's bridge, so what they return has passed the same way as the
// data the page itself gets.
class Harness : public PageSuite<Harness> {
 protected:
  // The backend's snapshot answer, as the page receives it.
  static json snapshot() { return page().invoke("snapshot"); }

  // Waits until the backend has taken in `facts` facts (its feed, at most
  // 500 items, holds every one, applied or only observed) and, when given,
  // has applied `applied` of all it took in; answers its snapshot.
  static json ingested(std::size_t facts, std::optional<std::size_t> applied = std::nullopt) {
    json answer;
    // 600 rounds with 50 ms pauses give the backend about 30 seconds. Running out of time is no
    // failure here: the last snapshot is returned and the caller's assertions show how far it got.
    for (int i = 0; i < 600; ++i) {
      answer = snapshot();
      if (answer["recent"].size() == facts && (!applied || answer["projection"]["appliedEvents"] == *applied)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return answer;
  }
};

TEST_F(Harness, FactsBeforeAndAfterTheStartReachTheModel) {
  // The wait is for an exact count, so this test relies on a harness that holds nothing but
  // page_facts() when it starts.
  const std::size_t before = page_facts().size();
  const json started = ingested(before);
  ASSERT_EQ(started["recent"].size(), before);
  // Read from the snapshot instead of being taken as equal to before, since a fact may be observed
  // without being applied. Only the growth from here is checked.
  const auto applied = started["projection"]["appliedEvents"].get<std::size_t>();

  std::string correlation;
  // The empty id makes publish() keep the envelope's fresh one and report it through correlation;
  // the second fact brings its own, so both ways are covered.
  page().publish(Fact{"warehouse.category.created", 1,
                      {{"categoryId", "0b1f6c2e-4a55-4c1e-9d0a-5f2e7a9c01ff"}, {"name", "Фотьойли"}}},
                 "", &correlation);
  page().publish(Fact{"orders.order.created", 7,
                      {{"orderId", "5d7c1a90-2b3e-4f61-8a4d-9e0b6c3f02ff"},
                       {"customerEmail", "ivan@example.bg"},
                       {"amount", "310.00"},
                       {"currency", "EUR"}}},
                 "corr-order-2");
  const json answer = ingested(before + 2, applied + 2);
  ASSERT_EQ(answer["recent"].size(), before + 2);
  EXPECT_EQ(answer["projection"]["appliedEvents"], applied + 2);

  std::string category_correlation, order_correlation;
  // Facts are found by their ids, whatever their place in the feed. value() gives an empty string
  // for a missing key, which passes over facts of other kinds.
  for (const auto& item : answer["recent"]) {
    const auto& envelope = item["envelope"];
    if (envelope["data"].value("categoryId", "") == "0b1f6c2e-4a55-4c1e-9d0a-5f2e7a9c01ff")
      category_correlation = envelope.value("correlationId", "");
    if (envelope["data"].value("orderId", "") == "5d7c1a90-2b3e-4f61-8a4d-9e0b6c3f02ff") {
      order_correlation = envelope.value("correlationId", "");
      // The fact named neither source nor tenant, so these are the defaults that publish() fills
      // in.
      EXPECT_EQ(envelope["tags"], json::array({"firm-service", "tenant:tenant-alpha"}));
      EXPECT_EQ(envelope["source"], "firm-service");
    }
  }
  EXPECT_EQ(category_correlation, correlation);
  EXPECT_EQ(order_correlation, "corr-order-2");
  bool found = false;
  for (const auto& order : answer["projection"]["orders"]) found |= order["orderId"] == "5d7c1a90-2b3e-4f61-8a4d-9e0b6c3f02ff";
  EXPECT_TRUE(found) << "the tenant fact reached the orders";
}

TEST_F(Harness, SignInGoesThroughTheBridgeAndSurvivesAReload) {
  struct Case {
    const char* username;
    const char* pin;
    bool signed_in;
  };
  // The wrong PIN comes first, while nobody is signed in; after a successful sign-in, signedIn
  // would no longer show what the refusal did.
  const Case cases[] = {{"ana", "0000", false}, {"ana", "1234", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.username) + " " + c.pin);
    const json answer = page().sign_in(c.username, c.pin);
    EXPECT_EQ(answer.contains("error"), !c.signed_in) << answer.dump();
    // Asked after sign_in() has reloaded the page, so the answer does not come from state held by
    // the earlier document.
    const json state = page().invoke("auth_state");
    EXPECT_EQ(state["signedIn"], c.signed_in) << state.dump();
  }
  EXPECT_EQ(page().invoke("auth_state")["permissions"]["settings"], json::array({"view"}));
  // Besides being checked, this leaves the shared program signed out for the tests that follow.
  page().sign_out();
  EXPECT_EQ(page().invoke("auth_state")["signedIn"], false);
}

TEST_F(Harness, WhatTheProgramPublishesIsReadBackFromItsStream) {
  page().sign_in("ana", "1234");
  // Taken before the command, so that read_stream() returns only what was stored later and the
  // starting facts stay out of the search.
  const std::uint64_t last = page().last_sequence(PageHarness::kCoreStream);
  const json receipt = page().invoke("tenant_create", {{"input", {{"type", "magazine"}, {"name", "Магазин Пловдив"}}}});
  ASSERT_FALSE(receipt.contains("error")) << receipt.dump();

  std::vector<StreamMessage> published;
  // Each round reads again from the same position and the loop stops at the first one with a
  // match. That round collects every match it sees, so a size of 1 also rules out a second one in
  // it.
  for (int i = 0; i < 600 && published.empty(); ++i) {
    for (auto& m : page().read_stream(PageHarness::kCoreStream, last))
      if (m.header("X-Event-Type") == "iam.tenant.create") published.push_back(std::move(m));
    if (published.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(published.size(), 1u) << page().window().log();
  const StreamMessage& m = published[0];
  EXPECT_EQ(m.subject, "brovask.events.iam.tenant.create");
  // The command passed only type and name; the actor fields have to come from the signed-in user.
  EXPECT_EQ(m.data, (json{{"actorEmail", "ana@brovask.bg"},
                          {"actorUserId", PageHarness::admin_user().userId},
                          {"name", "Магазин Пловдив"},
                          {"type", "magazine"}}));
  // The fallback "-" differs from the empty string that header() gives for an absent header, so a
  // value missing on both sides fails instead of comparing equal.
  EXPECT_EQ(m.header("X-Correlation-Id"), m.envelope.value("correlationId", "-"));
  EXPECT_EQ(m.header("Nats-Msg-Id"), m.envelope.value("id", "-"));
  page().sign_out();
}

TEST_F(Harness, AlertsAndPromptsAreAnsweredThroughTheDriver) {
  struct Case {
    const char* name;
    const char* script;    // opens the dialog; its result lands in window.__dialog
    const char* text;      // the dialog's text
    const char* typed;     // typed into a prompt, or null
    bool accept;
    json result;
  };
  // The dismissed prompt expects null although "5" was typed, which shows that dismissing discards
  // the input. The prompt's preset "1" differs from the typed "5", so an ignored answer would be
  // noticed.
  const Case cases[] = {
      {"alert", "alert('Записът е запазен')", "Записът е запазен", nullptr, true, nullptr},
      {"confirm accepted", "confirm('Да изтрия ли?')", "Да изтрия ли?", nullptr, true, true},
      {"confirm dismissed", "confirm('Да изтрия ли?')", "Да изтрия ли?", nullptr, false, false},
      {"prompt answered", "prompt('Брой бройки', '1')", "Брой бройки", "5", true, "5"},
      {"prompt dismissed", "prompt('Брой бройки', '1')", "Брой бройки", "5", false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The timer lets the script reach done(null) before the dialog opens; opened directly, it
    // would block the script until answered. The 'open' mark stays until the dialog returns.
    page().window().run(std::string("window.__dialog = 'open'; setTimeout(() => { window.__dialog = ") + c.script +
                        "; }, 0); done(null);");
    std::optional<std::string> text;
    // The dialog appears some time after run() returns, so its text is polled for, with 200 pauses
    // of 25 ms, or about 5 seconds.
    for (int i = 0; i < 200 && !text; ++i) {
      text = page().window().alert_text();
      if (!text) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_EQ(text, std::optional<std::string>(c.text));
    // Typing has to come before accepting or dismissing, which closes the dialog.
    if (c.typed) EXPECT_TRUE(page().window().answer_prompt(c.typed));
    EXPECT_TRUE(c.accept ? page().window().accept_alert() : page().window().dismiss_alert());
    EXPECT_FALSE(page().window().alert_text().has_value());
    // Closing the dialog only lets the page's script go on, so the result is read once the
    // assignment has replaced 'open'. An alert assigns undefined, which is mapped to null to match
    // the table.
    EXPECT_TRUE(page().window().wait_until("window.__dialog !== 'open'"));
    EXPECT_EQ(page().window().eval("window.__dialog === undefined ? null : window.__dialog"), c.result);
  }
}

}  // namespace
}  // namespace brovask::test
