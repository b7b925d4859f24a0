// The screens in front of the console in the real program: the first set-up
// of an empty identity service leads to the first-site screen, sign-in takes
// the name trimmed, and a refusal shows the identity service's text.
#include <string>

#include <gtest/gtest.h>

#include "support/page_suite.h"

namespace brovask::test {
namespace {

using nlohmann::json;

// Fills in the page's forms by script and checks each result on the screen, in the backend's
// auth_state and at the identity service. Each test sets the service's tenants first and then
// reloads, so the page starts up against them. The helpers build their scripts from JSON text,
// which quotes and escapes ids and values for JavaScript.
class SignInPage : public PageSuite<SignInPage> {
 public:
  static PageHarnessOptions options() {
    PageHarnessOptions o;
    o.needs_setup = true;
    return o;
  }

 protected:
  // Signs out after each test, so the operator signed in by one test is not carried into the next.
  void TearDown() override {
    PageSuite::TearDown();
    if (harness()) harness()->sign_out();
  }

  // Waits instead of reading once. A missing element gives undefined, which is not false, so it
  // counts as not shown yet.
  static bool shown(const std::string& id) {
    return page().window().wait_until("document.getElementById(" + json(id).dump() + ")?.hidden === false");
  }
  // Sets the fields' values as typed and submits the form as its button does.
  static void submit(const std::string& form, const json& fields) {
    // requestSubmit() runs the form's validation and fires its submit event, which a plain
    // submit() would skip. Assigning the values fires no input events.
    page().window().run("const f = " + fields.dump() +
                        "; for (const [id, v] of Object.entries(f)) document.getElementById(id).value = v;"
                        "document.getElementById(" + json(form).dump() + ").requestSubmit(); done(null);");
  }
  // Gives null for a missing element, so a comparison fails with a readable value and the script
  // does not throw.
  static json text(const std::string& id) {
    return page().window().eval("document.getElementById(" + json(id).dump() + ")?.textContent ?? null");
  }
};

TEST_F(SignInPage, FirstSetUpLeadsToTheFirstSiteScreen) {
  // With no tenants to choose from, set-up has to end at the first-site screen and not in the
  // console.
  page().identity().set_tenants(json::array());
  page().reload();
  ASSERT_TRUE(shown("setup-view")) << page().window().log();
  submit("setup-form", {{"setup-username", "boss"},
                        {"setup-name", " Борис Петров "},
                        {"setup-password", "correct horse battery"},
                        {"setup-confirm", "correct horse battery"},
                        {"setup-pin", "4321"}});
  // On a timeout both forms' error texts are printed, as either may hold the reason.
  ASSERT_TRUE(shown("magazine-view")) << text("setup-error").dump() << text("login-error").dump();
  EXPECT_TRUE(page().window().wait_until("document.activeElement?.id === 'magazine-name'"));
  EXPECT_TRUE(page().window().eval("document.getElementById('setup-view').hidden && "
                                   "document.getElementById('login-view').hidden"));

  const json state = page().invoke("auth_state");
  EXPECT_EQ(state["signedIn"], true) << state.dump();
  EXPECT_EQ(state["username"], "boss");
  // The arrays are compared whole, so one permission more fails the test just as one less does.
  EXPECT_EQ(state["permissions"]["console"], json::array({"view"}));
  EXPECT_EQ(state["permissions"]["tenants"], json::array({"manage"}));
  EXPECT_FALSE(page().identity().needs_setup());
}

TEST_F(SignInPage, SignInTakesTheNameTrimmedAndShowsARefusal) {
  page().identity().set_tenants(json::array({{{"id", PageHarness::kTenant}, {"name", "Магазин София"},
                                              {"type", "magazine"}, {"status", "provisioned"},
                                              {"role", "manager"}, {"switchable", true}}}));
  page().reload();
  ASSERT_TRUE(shown("login-view"));
  // The layout box, which the card's rising animation does not scale.
  EXPECT_EQ(page().window().eval("(() => { const logo = document.querySelector('#login-heading img');"
                                 " return [logo.offsetWidth, logo.offsetHeight]; })()"),
            json::array({240, 80}))
      << "the sign-in logo keeps the size of its box";

  // The name is right apart from its spaces and the PIN is wrong, so the refusal comes from the
  // PIN.
  submit("login-form", {{"login-username", "  ana  "}, {"login-pin", "0000"}});
  ASSERT_TRUE(shown("login-error"));
  EXPECT_EQ(text("login-error"), "invalid username or PIN");
  // A refusal leaves the typed PIN in its field; the successful sign-in below must empty it.
  EXPECT_EQ(page().window().eval("document.getElementById('login-pin').value"), "0000");

  submit("login-form", {{"login-username", "  ana  "}, {"login-pin", "1234"}});
  ASSERT_TRUE(page().window().wait_until("document.getElementById('login-view').hidden"));
  EXPECT_TRUE(page().window().wait_until("document.getElementById('console-view').hidden === false"));
  EXPECT_EQ(page().window().eval("document.getElementById('login-pin').value"), "");
  EXPECT_EQ(page().invoke("auth_state")["username"], "ana");

  // Both attempts may be among the requests; the loop keeps the name from the last one. The page
  // got "  ana  ", so "ana" in the request body shows that the spaces were gone before the service
  // saw the name.
  std::string sent_name;
  for (const auto& request : page().identity().requests())
    if (request.path == "/iam/sign-in-pin") sent_name = json::parse(request.body).value("username", "");
  EXPECT_EQ(sent_name, "ana");
  // The switcher lists the operator's tenant.
  EXPECT_TRUE(shown("tenant-switcher-wrap"));
  // The entry joins the translated type and the tenant's name. Until an option is selected the
  // expression is undefined and the wait goes on.
  EXPECT_TRUE(page().window().wait_until(
      "document.getElementById('tenant-switcher').selectedOptions[0]?.textContent === 'магазин: Магазин София'"));
}

}  // namespace
}  // namespace brovask::test
