// The auth commands against the loopback identity stand-in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <shared_mutex>

#include "auth/auth_commands.h"
#include "state/auth_session.h"
#include "support/identity_standin.h"

namespace brovask {
namespace {

// Parsing makes comparisons independent of key order; key_order below is for the tests that care
// about it.
nlohmann::json value_of(const Result<JsonText>& r) { return nlohmann::json::parse(r.value().text); }

// The answer's keys in the order they were written.
std::vector<std::string> key_order(const JsonText& t) {
  // ordered_json keeps the keys as they stand in the text, where the plain json type would sort
  // them and hide the order under test.
  std::vector<std::string> keys;
  // The parsed value needs a name: items() only refers to it, and a temporary would be destroyed
  // before the loop body ran.
  const auto parsed = nlohmann::ordered_json::parse(t.text);
  for (const auto& [key, value] : parsed.items()) keys.push_back(key);
  return keys;
}

using testing::IdentityStandin;
using testing::StandinUser;
using ::testing::StartsWith;

StandinUser user(std::string username, std::string pin, nlohmann::json permissions) {
  StandinUser u;
  u.username = username;
  u.pin = std::move(pin);
  u.userId = "u-" + username;
  u.email = username + "@example.com";
  u.name = "Name of " + username;
  u.role = "operator";
  u.permissions = std::move(permissions);
  return u;
}

struct AuthCommands : ::testing::Test {
  IdentityStandin standin;
  AppState state;
  AuthCommands() {
    state.config.auth_base_url = standin.base_url();
    standin.add_user(user("ana", "1234", {{"console", {"view"}}, {"accounts", {"manage"}}}));
    standin.add_user(user("bob", "5678", nlohmann::json::object()));
    // This user has a correct PIN and a permission, so only the ban can be the reason for a
    // refusal.
    StandinUser banned = user("cleo", "2468", {{"console", {"view"}}});
    banned.banned = true;
    standin.add_user(banned);
  }
  template <class T>
  std::string error_of(const Result<T>& r) { return r ? std::string() : r.error().message; }
};

// Runs one state through a whole life: signed out, signed in, two failed attempts, a change of
// operator, and signed out twice. Each step relies on the session left by the one before.
TEST_F(AuthCommands, SignInStateAndSignOut) {
  EXPECT_EQ(auth_state(state)->text, R"({"signedIn":false})");

  auto signed_in = auth_sign_in(state, "  ana\t", " 1234 ");
  ASSERT_TRUE(signed_in) << signed_in.error().message;
  // The blanks and the tab around both arguments are gone before the request is sent.
  EXPECT_EQ(standin.requests().front().body, R"({"pin":"1234","username":"ana"})");
  // Signing in answers with the same text that auth_state gives afterwards, so a caller needs no
  // second call.
  EXPECT_EQ(*signed_in, *auth_state(state));
  EXPECT_EQ(value_of(signed_in),
            nlohmann::json::parse(R"({"email":"ana@example.com","name":"Name of ana",)"
                                  R"("permissions":{"accounts":["manage"],"console":["view"]},)"
                                  R"("role":"operator","signedIn":true,"userId":"u-ana","username":"ana"})"));
  EXPECT_THAT(key_order(*signed_in),
              ::testing::ElementsAre("signedIn", "userId", "email", "username", "name", "role", "permissions"));

  // A failed sign-in leaves the operator signed in.
  EXPECT_EQ(error_of(auth_sign_in(state, "ana", "9999")), "invalid username or PIN");
  EXPECT_EQ(value_of(auth_state(state))["userId"], "u-ana");

  // So does one whose permission set cannot be loaded: the session is stored
  // only after both requests succeeded.
  testing::ScriptedAnswer refused;
  // The PIN step for bob still succeeds and only the second request fails, which is the moment
  // when a session stored too early would replace ana's.
  refused.status = 500;
  refused.body = R"({"message":"access store down"})";
  standin.script("/iam/my-access", refused);
  EXPECT_EQ(error_of(auth_sign_in(state, "bob", "5678")), "access store down");
  EXPECT_EQ(value_of(auth_state(state))["userId"], "u-ana");
  // Without this, bob's next sign-in would meet the same 500 answer.
  standin.clear_script("/iam/my-access");

  // A successful one replaces the operator; only the new permissions count.
  auto bob = auth_sign_in(state, "bob", "5678");
  ASSERT_TRUE(bob);
  EXPECT_EQ(value_of(bob)["permissions"], nlohmann::json::object());
  {
    // The inner block gives the lock back before auth_sign_out changes the same session.
    std::shared_lock lock(state.auth_session.mutex);
    // ana held this permission and bob does not, so a true here would mean that the old set had
    // survived the change.
    EXPECT_FALSE(state.auth_session.value->allows("console", "view"));
  }

  // Counting from here shows that the first sign-out sends exactly one request and the second
  // sends none.
  const std::size_t before = standin.requests().size();
  EXPECT_EQ(auth_sign_out(state), nlohmann::json(nullptr));
  EXPECT_EQ(standin.requests().size(), before + 1);
  EXPECT_EQ(standin.requests().back().path, "/sign-out");
  EXPECT_EQ(auth_state(state)->text, R"({"signedIn":false})");
  // Signed out: null again, and nothing is sent.
  EXPECT_EQ(auth_sign_out(state), nlohmann::json(nullptr));
  EXPECT_EQ(standin.requests().size(), before + 1);
}

// The operator must be able to leave even when the service cannot be told: the local session is
// cleared and the failed request is not reported.
TEST_F(AuthCommands, SignOutWithTheServiceDownStillSignsOut) {
  ASSERT_TRUE(auth_sign_in(state, "ana", "1234"));
  standin.stop();
  EXPECT_EQ(auth_sign_out(state), nlohmann::json(nullptr));
  EXPECT_EQ(auth_state(state)->text, R"({"signedIn":false})");
}

// The arguments are only checked for being blank after trimming; a PIN such as "abcd" goes to the
// service, whose answer is passed on.
TEST_F(AuthCommands, SignInRefusesBlankArgumentsAndPassesThePinOn) {
  struct Case {
    const char* username;
    const char* pin;
    const char* text;
  } cases[] = {
      {"   ", "1234", "username and PIN are required"},
      {"ana", " \t", "username and PIN are required"},
      {"", "", "username and PIN are required"},
      // The service decides on the PIN's form.
      {"ana", "abcd", "invalid username or PIN"},
      {"ana", "123456", "invalid username or PIN"},
      // The service's refusal of a banned account reaches the operator as it stands.
      {"cleo", "2468", "this account is banned"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(auth_sign_in(state, c.username, c.pin)), c.text) << c.pin;
  // Six cases, three of them blank: only the other three may reach the service.
  EXPECT_EQ(standin.count("/iam/sign-in-pin"), 3u);
  EXPECT_EQ(auth_state(state)->text, R"({"signedIn":false})");
}

// Goes through the checks in order: username and password present, password length, PIN form.
TEST_F(AuthCommands, SetupChecksItsArgumentsInOrder) {
  const std::string two_byte = "\xD0\xB4";  // one character, two bytes
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  // Here the password limits are in bytes, unlike the character count of account_create. Forty
  // two-byte letters are 80 bytes and exceed 72, while nine of them are 18 bytes and pass the
  // minimum of 10. The PIN takes ASCII digits only, so four two-byte characters are refused.
  struct Case {
    std::string username, name, password, pin;
    std::string text;  // "" means accepted
  } cases[] = {
      {"", "Root", "short", "1234", "username and password are required"},
      {"  ", "Root", "long enough pass", "1234", "username and password are required"},
      {"root", "Root", "", "1234", "username and password are required"},
      {"root", "Root", std::string(9, 'p'), "1234", "password must be 10 to 72 characters"},
      {"root", "Root", std::string(73, 'p'), "1234", "password must be 10 to 72 characters"},
      {"root", "Root", repeat(two_byte, 40), "1234", "password must be 10 to 72 characters"},
      {"root", "Root", std::string(10, 'p'), "123", "PIN must be exactly 4 digits"},
      {"root", "Root", std::string(10, 'p'), "12345", "PIN must be exactly 4 digits"},
      {"root", "Root", std::string(10, 'p'), "12a4", "PIN must be exactly 4 digits"},
      {"root", "Root", std::string(10, 'p'), "\xD9\xA1\xD9\xA2\xD9\xA3\xD9\xA4", "PIN must be exactly 4 digits"},
      {"root", "Root", std::string(10, 'p'), "", "PIN must be exactly 4 digits"},
      {"root", "Root", std::string(10, 'p'), "1234", ""},
      {"root", "Root", std::string(72, 'p'), "1234", ""},
      {"root", "Root", repeat(two_byte, 9), "1234", ""},
      {" root ", "", "  padded pass  ", " 4321 ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.password);
    standin.set_needs_setup(true);
    const std::size_t sent = standin.count("/iam/setup-super-admin");
    auto done = auth_setup(state, c.username, c.name, c.password, c.pin);
    EXPECT_EQ(error_of(done), c.text);
    // An accepted case sends exactly one request and a refused one sends none, so the refusals are
    // made before the service is asked.
    EXPECT_EQ(standin.count("/iam/setup-super-admin"), sent + (c.text.empty() ? 1 : 0));
    if (done) EXPECT_EQ(*done, nlohmann::json(nullptr));
  }
  // The last one: names and PIN trimmed, the password as given, an empty name sent.
  EXPECT_EQ(standin.requests().back().body,
            R"({"name":"","password":"  padded pass  ","pin":"4321","username":"root"})");
  // Setting up the first administrator does not sign that administrator in.
  EXPECT_EQ(auth_state(state)->text, R"({"signedIn":false})");
}

TEST_F(AuthCommands, NeedsSetupAnswersABareBoolean) {
  standin.set_needs_setup(true);
  EXPECT_EQ(auth_needs_setup(state)->dump(), "true");
  ASSERT_TRUE(auth_setup(state, "root", "Root", "long enough pass", "1234"));
  EXPECT_EQ(auth_needs_setup(state)->dump(), "false");
  // The arguments are the same as in the accepted call, so the refusal comes from the changed
  // setup flag.
  EXPECT_EQ(error_of(auth_setup(state, "root", "Root", "long enough pass", "1234")),
            "the first administrator is already set up");
  standin.stop();
  EXPECT_THAT(error_of(auth_needs_setup(state)), StartsWith("cannot reach the auth service at "));
}

}  // namespace
}  // namespace brovask
