// The identity-service client against the loopback stand-in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "auth/identity_client.h"
#include "support/identity_standin.h"

namespace brovask {
namespace {

using namespace std::chrono_literals;
using testing::IdentityStandin;
using testing::ScriptedAnswer;
using testing::StandinUser;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Short enough that the time-out cases end quickly; the delays below exceed it.
constexpr auto kShortLimit = 800ms;

StandinUser ana() {
  return {.username = "ana",
          .pin = "1234",
          .userId = "u-ana",
          .email = "ana@example.com",
          .name = "Ana",
          .role = "operator",
          .permissions = {{"console", {"view"}}, {"tenants", {"manage", "view"}}}};
}

// Any number of slashes at the end of the base is dropped, so that joining never gives a double
// slash; the slashes inside the address stay. An empty base leaves the path alone.
TEST(IdentityUrl, RemovesEveryTrailingSlash) {
  struct Case {
    const char* base;
    const char* url;
  } cases[] = {
      {"http://h:8081/api/auth", "http://h:8081/api/auth/iam/my-tenants"},
      {"http://h:8081/api/auth/", "http://h:8081/api/auth/iam/my-tenants"},
      {"http://h:8081/api/auth///", "http://h:8081/api/auth/iam/my-tenants"},
      {"", "/iam/my-tenants"},
  };
  for (const auto& c : cases) EXPECT_EQ(identity_url(c.base, "/iam/my-tenants"), c.url) << c.base;
}

// Shows how a refusal becomes one line of text. A textual "message" wins, then a textual "code",
// then the body itself cut to 200 characters, and an empty result falls back to the status line.
// An empty message still counts as found: it hides the code and leads to "authentication failed
// (401 Unauthorized)". A message of another type, such as 5, is skipped in favour of the code. A
// body that is not wholly JSON, or not an object, is shown as it stands, even when it is only
// blanks.
TEST(IamErrorBody, PicksMessageThenCodeThenBody) {
  struct Case {
    long status;
    std::string body;
    std::string text;
  } cases[] = {
      {401, R"({"message":"wrong PIN","code":"bad_pin"})", "wrong PIN"},
      {401, R"({"message":"","code":"bad_pin"})", "authentication failed (401 Unauthorized)"},
      {400, R"({"message":5,"code":"bad_pin"})", "bad_pin"},
      {400, R"({"message":null})", R"({"message":null})"},
      {403, R"(  {"code":"locked"}  )", "locked"},
      {500, R"(["a","b"])", R"(["a","b"])"},
      {500, R"("just a string")", R"("just a string")"},
      {500, R"({"message":"x"} trailing)", R"({"message":"x"} trailing)"},
      {500, std::string(300, 'x'), std::string(200, 'x')},
      {500, std::string(150, 'x') + std::string(100, 'a') + std::string(60, 'y'),
       std::string(150, 'x') + std::string(50, 'a')},
      {502, "\xC3\xA9\xC3\xA9\xC3\xA9", "\xC3\xA9\xC3\xA9\xC3\xA9"},
      {503, "", "authentication failed (503 Service Unavailable)"},
      {500, "   ", "   "},
      {599, "", "authentication failed (599 <unknown status code>)"},
      {404, "", "authentication failed (404 Not Found)"},
  };
  for (const auto& c : cases) EXPECT_EQ(iam_error_body(c.status, c.body), c.text) << c.body;
  // Characters, not bytes, are counted.
  std::string wide;
  // 250 two-byte letters make 500 bytes. Keeping 200 characters leaves 400 bytes; a cut at 200
  // bytes would keep only 100 letters.
  for (int i = 0; i < 250; ++i) wide += "\xD0\xB4";
  std::string expected;
  for (int i = 0; i < 200; ++i) expected += "\xD0\xB4";
  EXPECT_EQ(iam_error_body(500, wide), expected);
}

// Every call's answer to a scripted endpoint: the result text of the call.
enum class Call { SignIn, NeedsSetup, Setup, Tenants };

// Names a call, the one endpoint whose answer is replaced, and the text that should result. The
// endpoint need not be the first one the call uses: signing in also asks for my-access, which can
// be scripted on its own.
struct Scripted {
  const char* name;
  Call call;
  std::string path;
  ScriptedAnswer answer;
  std::string expected;  // "" means success; a trailing "*" matches a prefix
  // Empty by default, and every text contains the empty string, so rows without a detail pass that
  // check.
  std::string detail = {};  // a part of the reader's message
};

// Reduces calls with different result types to one string, empty on success, so that a single
// table can cover them all.
std::string run_call(IdentityStandin& standin, Call call) {
  const std::string base = standin.base_url();
  switch (call) {
    case Call::SignIn: {
      auto session = iam_sign_in(base, "ana", "1234", kShortLimit);
      return session ? std::string() : session.error().message;
    }
    case Call::NeedsSetup: {
      auto needed = iam_needs_setup(base, kShortLimit);
      return needed ? std::string() : needed.error().message;
    }
    case Call::Setup: {
      auto done = iam_setup_super_admin(base, "root", "Root", "long enough pass", "4321", kShortLimit);
      return done ? std::string() : done.error().message;
    }
    case Call::Tenants: {
      // The tenant request needs a session. Its prefix keeps a failure in this preparation from
      // being mistaken for an answer of the tenants endpoint.
      auto session = iam_sign_in(base, "ana", "1234", kShortLimit);
      if (!session) return "sign-in failed: " + session.error().message;
      auto tenants = iam_fetch_my_tenants(base, *session);
      return tenants ? std::string() : tenants.error().message;
    }
  }
  // Reached only with a value outside the enumerators. No expected text is "?", so such a call
  // would fail its case.
  return "?";
}

// Builds an answer with only a status and a body; the delays and stalls keep their defaults.
ScriptedAnswer answer(int status, std::string body) {
  ScriptedAnswer a;
  a.status = status;
  a.body = std::move(body);
  return a;
}

// The rows follow one pattern per endpoint: a refusal is turned into text as in iam_error_body,
// and a 200 answer that does not fit gives "unexpected ... response: " with the reader's reason.
// The reader refuses duplicate fields, missing fields, null where a value is needed and wrong
// types. The token is an exception: when it is missing or null, sign-in has a message of its own,
// while a number is a type error. Setup does not read the body of a successful answer, so "not
// json" is accepted there.
TEST(IdentityCalls, ScriptedAnswersGiveTheirTexts) {
  // A complete answer by itself, so in the row that appends " x" the trailing text is the only
  // fault.
  const std::string token_ok = R"({"token":"t1","user":null})";
  const Scripted cases[] = {
      {"sign-in refused with message", Call::SignIn, "/iam/sign-in-pin",
       answer(401, R"({"message":"invalid username or PIN","code":"bad"})"), "invalid username or PIN"},
      {"sign-in refused with code", Call::SignIn, "/iam/sign-in-pin", answer(403, R"({"code":"locked"})"), "locked"},
      {"sign-in refused with long text", Call::SignIn, "/iam/sign-in-pin", answer(500, std::string(300, 'z')),
       std::string(200, 'z')},
      {"sign-in refused, empty 503", Call::SignIn, "/iam/sign-in-pin", answer(503, ""),
       "authentication failed (503 Service Unavailable)"},
      {"sign-in refused with invalid UTF-8", Call::SignIn, "/iam/sign-in-pin", answer(401, "bad\xFF\xFEpin"),
       "bad\xEF\xBF\xBD\xEF\xBF\xBDpin"},
      {"sign-in refused by redirect", Call::SignIn, "/iam/sign-in-pin",
       [] {
         // The redirect is treated as a refusal. Its target is a path that no other row uses, so a
         // request there could come only from following it.
         auto a = answer(302, "");
         a.headers = {{"Location", "/api/auth/iam/elsewhere"}};
         return a;
       }(),
       "authentication failed (302 Found)"},
      {"sign-in answer with duplicate token", Call::SignIn, "/iam/sign-in-pin",
       answer(200, R"({"token":"a","token":"b"})"), "unexpected sign-in response: *", "duplicate field `token`"},
      {"sign-in answer not JSON", Call::SignIn, "/iam/sign-in-pin", answer(200, "<html>"),
       "unexpected sign-in response: *"},
      {"sign-in answer with trailing text", Call::SignIn, "/iam/sign-in-pin", answer(200, token_ok + " x"),
       "unexpected sign-in response: *"},
      {"sign-in answer not an object", Call::SignIn, "/iam/sign-in-pin", answer(200, "[]"),
       "unexpected sign-in response: *"},
      {"sign-in token of wrong type", Call::SignIn, "/iam/sign-in-pin", answer(200, R"({"token":7})"),
       "unexpected sign-in response: *", "invalid type"},
      {"sign-in without token", Call::SignIn, "/iam/sign-in-pin", answer(200, R"({"user":{}})"),
       "sign-in returned no session token"},
      {"sign-in with null token", Call::SignIn, "/iam/sign-in-pin", answer(200, R"({"token":null})"),
       "sign-in returned no session token"},
      {"my-access refused", Call::SignIn, "/iam/my-access", answer(401, R"({"code":"unauthorized"})"),
       "unauthorized"},
      {"my-access without role", Call::SignIn, "/iam/my-access",
       answer(200, R"({"userId":"u","email":"e","name":"n","permissions":{}})"),
       "unexpected my-access response: *", "missing field `role`"},
      {"my-access with null userId", Call::SignIn, "/iam/my-access",
       answer(200, R"({"userId":null,"email":"e","name":"n","role":"r","permissions":{}})"),
       "unexpected my-access response: *", "invalid type: null"},
      {"my-access with a permission not a list", Call::SignIn, "/iam/my-access",
       answer(200, R"({"userId":"u","email":"e","name":"n","role":"r","permissions":{"a":"view"}})"),
       "unexpected my-access response: *", "invalid type"},
      {"my-access with a non-text action", Call::SignIn, "/iam/my-access",
       answer(200, R"({"userId":"u","email":"e","name":"n","role":"r","permissions":{"a":[1]}})"),
       "unexpected my-access response: *", "invalid type"},
      {"my-access with duplicate permissions", Call::SignIn, "/iam/my-access",
       answer(200, R"({"userId":"u","email":"e","name":"n","role":"r","permissions":{},"permissions":{}})"),
       "unexpected my-access response: *", "duplicate field `permissions`"},
      {"needs-setup true", Call::NeedsSetup, "/iam/needs-setup", answer(200, R"( {"needed":true} )"), ""},
      {"needs-setup of wrong type", Call::NeedsSetup, "/iam/needs-setup", answer(200, R"({"needed":"yes"})"),
       "unexpected needs-setup response: *", "invalid type"},
      {"needs-setup missing", Call::NeedsSetup, "/iam/needs-setup", answer(200, R"({})"),
       "unexpected needs-setup response: *", "missing field `needed`"},
      {"needs-setup refused", Call::NeedsSetup, "/iam/needs-setup", answer(404, ""),
       "authentication failed (404 Not Found)"},
      {"setup answered 204", Call::Setup, "/iam/setup-super-admin", answer(204, ""), ""},
      {"setup answered 200 with any body", Call::Setup, "/iam/setup-super-admin", answer(200, "not json"), ""},
      {"setup refused", Call::Setup, "/iam/setup-super-admin", answer(409, R"({"message":"already set up"})"),
       "already set up"},
      {"tenants without switchable", Call::Tenants, "/iam/my-tenants",
       answer(200, R"({"tenants":[{"id":"t","name":"n","type":"magazine","status":"s","role":"r"}]})"),
       "unexpected my-tenants response: *", "missing field `switchable`"},
      {"tenants with duplicate id in an item", Call::Tenants, "/iam/my-tenants",
       answer(200,
              R"({"tenants":[{"id":"t","id":"u","name":"n","type":"magazine","status":"s","role":"r","switchable":true}]})"),
       "unexpected my-tenants response: *", "duplicate field `id`"},
      {"tenants with null active id", Call::Tenants, "/iam/my-tenants", answer(200, R"({"activeTenantId":null})"),
       "unexpected my-tenants response: *", "invalid type: null"},
      {"tenants not a list", Call::Tenants, "/iam/my-tenants", answer(200, R"({"tenants":{}})"),
       "unexpected my-tenants response: *", "invalid type"},
      {"tenants refused", Call::Tenants, "/iam/my-tenants", answer(500, ""),
       "authentication failed (500 Internal Server Error)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IdentityStandin standin;
    standin.add_user(ana());
    // Replaces one endpoint only. The others answer normally for ana, which is how the my-access
    // and my-tenants rows get past the sign-in.
    standin.script(c.path, c.answer);
    const std::string text = run_call(standin, c.call);
    // The star is cut off before comparing, so "unexpected sign-in response: *" asks only for the
    // fixed beginning; the reader's own wording after it may differ.
    if (c.expected.ends_with('*'))
      EXPECT_THAT(text, StartsWith(c.expected.substr(0, c.expected.size() - 1)));
    else
      EXPECT_EQ(text, c.expected);
    EXPECT_THAT(text, HasSubstr(c.detail));
    EXPECT_EQ(standin.count("/iam/elsewhere"), 0u) << "a redirect was followed";
  }
}

// Separates three stages of failure: no connection, no headers within the limit, and a body that
// never finishes. The first two count as not reaching the service and get a "cannot ..." prefix;
// the third happens after an answer has begun and must not claim that.
TEST(IdentityCalls, TransportFailuresNameTheCallAndTellHeadersFromBody) {
  IdentityStandin standin;
  standin.add_user(ana());
  ScriptedAnswer late;  // the headers come after the time limit
  late.body = "{}";
  // Far beyond the 800 ms limit, so a slow machine cannot let the answer arrive in time.
  late.delay_before_headers = 5s;
  ScriptedAnswer stalled;  // the headers come, then the body stalls
  stalled.stall_in_body = true;

  const std::string closed = IdentityStandin::closed_base_url();
  auto sign_in = iam_sign_in(closed, "ana", "1234", kShortLimit);
  ASSERT_FALSE(sign_in);
  EXPECT_THAT(sign_in.error().message, StartsWith("cannot reach the auth service at " + closed + "/iam/sign-in-pin: "));
  // The extra slashes must be gone from the message too, which shows that it names the address
  // actually used.
  auto needed = iam_needs_setup(closed + "//", kShortLimit);
  ASSERT_FALSE(needed);
  EXPECT_THAT(needed.error().message, StartsWith("cannot reach the auth service at " + closed + "/iam/needs-setup: "));
  auto setup = iam_setup_super_admin(closed, "a", "b", "cccccccccc", "1234", kShortLimit);
  ASSERT_FALSE(setup);
  EXPECT_THAT(setup.error().message, StartsWith("cannot reach the auth service at " + closed + "/iam/setup-super-admin: "));

  standin.script("/iam/sign-in-pin", late);
  auto slow_sign_in = iam_sign_in(standin.base_url(), "ana", "1234", kShortLimit);
  ASSERT_FALSE(slow_sign_in);
  EXPECT_THAT(slow_sign_in.error().message, StartsWith("cannot reach the auth service at "));
  // The next step needs a sign-in that succeeds, so that the delay is met in the my-access
  // request.
  standin.clear_script("/iam/sign-in-pin");

  standin.script("/iam/my-access", late);
  auto slow_access = iam_sign_in(standin.base_url(), "ana", "1234", kShortLimit);
  ASSERT_FALSE(slow_access);
  // The second request of a sign-in has its own prefix, because the PIN was accepted and only the
  // permissions are missing.
  EXPECT_THAT(slow_access.error().message, StartsWith("cannot load the permission set: "));
  // Transport errors may carry the address in their text; this one must reach the operator without
  // it.
  EXPECT_THAT(slow_access.error().message, Not(HasSubstr("http://")));

  standin.script("/iam/my-access", stalled);
  auto stalled_access = iam_sign_in(standin.base_url(), "ana", "1234", kShortLimit);
  ASSERT_FALSE(stalled_access);
  // The headers did arrive, so the text is the read error itself, without a prefix but not empty.
  EXPECT_THAT(stalled_access.error().message, Not(StartsWith("cannot")));
  EXPECT_FALSE(stalled_access.error().message.empty());
  standin.clear_script("/iam/my-access");

  // With the scripts cleared, this gives a genuine session for the tenant requests below.
  auto session = iam_sign_in(standin.base_url(), "ana", "1234", kShortLimit);
  ASSERT_TRUE(session) << session.error().message;
  standin.script("/iam/my-tenants", late);
  auto slow_tenants = iam_fetch_my_tenants(standin.base_url(), *session);
  ASSERT_FALSE(slow_tenants);
  EXPECT_THAT(slow_tenants.error().message, StartsWith("cannot load tenants: "));
  standin.script("/iam/my-tenants", stalled);
  auto stalled_tenants = iam_fetch_my_tenants(standin.base_url(), *session);
  ASSERT_FALSE(stalled_tenants);
  EXPECT_THAT(stalled_tenants.error().message, Not(StartsWith("cannot")));
  EXPECT_FALSE(stalled_tenants.error().message.empty());
  standin.release_stalls();

  // Sign-out reports nothing, also with the service gone.
  standin.stop();
  // There is no result to check; the step passes when the call returns although nothing is
  // listening.
  iam_sign_out(standin.base_url(), *session);
  auto gone = iam_fetch_my_tenants(standin.base_url(), *session);
  ASSERT_FALSE(gone);
  EXPECT_THAT(gone.error().message, StartsWith("cannot load tenants: "));
}

// Runs each client call once or twice in a natural order, then compares the whole recorded traffic
// with a table. The results are checked on the way, so a wrong request and a wrong reading of the
// answer show up separately.
TEST(IdentityCalls, RequestsCarryTheirHeadersAndBodies) {
  IdentityStandin standin;
  standin.add_user(ana());
  standin.set_needs_setup(true);
  // The "extra" member is not part of the tenant type; the answer must still be accepted, so that
  // the service can add fields.
  standin.set_tenants(nlohmann::json::array(
      {{{"id", "t1"}, {"name", "Shop"}, {"type", "magazine"}, {"status", "active"}, {"role", "operator"},
        {"switchable", true}, {"extra", 1}}}));
  standin.set_active_tenant("t1");
  // All requests go through a base with surplus slashes, and the recorded paths below must still
  // be clean.
  const std::string base = standin.base_url() + "///";

  ASSERT_EQ(iam_needs_setup(base), true);
  ASSERT_TRUE(iam_setup_super_admin(base, "root", "", "pass word 10", "4321"));
  EXPECT_EQ(iam_needs_setup(base), false);
  auto session = iam_sign_in(base, "ana", "1234");
  ASSERT_TRUE(session) << session.error().message;
  auto tenants = iam_fetch_my_tenants(base, *session);
  ASSERT_TRUE(tenants) << tenants.error().message;
  EXPECT_EQ(tenants->activeTenantId, "t1");
  ASSERT_EQ(tenants->tenants.size(), 1u);
  EXPECT_EQ(tenants->tenants[0].name, "Shop");
  EXPECT_TRUE(tenants->tenants[0].switchable);
  iam_sign_out(base, *session);
  // Sign-out must end the token at the service as well, not just drop it on this side.
  EXPECT_EQ(standin.live_tokens(), 0u);

  const auto requests = standin.requests();
  // Six calls in the order above give seven requests, because signing in sends two: the PIN, then
  // my-access.
  ASSERT_EQ(requests.size(), 7u);
  // The flags do not all work alike. With bearer false the authorization header must be absent or
  // empty, while content_type or accept set to false only means that the header is not checked.
  struct Expected {
    const char* method;
    const char* path;
    const char* body;
    bool bearer;
    bool content_type;
    bool accept;
  } expected[] = {
      {"GET", "/iam/needs-setup", "", false, false, true},
      {"POST", "/iam/setup-super-admin", R"({"name":"","password":"pass word 10","pin":"4321","username":"root"})",
       false, true, true},
      {"GET", "/iam/needs-setup", "", false, false, true},
      {"POST", "/iam/sign-in-pin", R"({"pin":"1234","username":"ana"})", false, true, true},
      {"POST", "/iam/my-access", "{}", true, true, true},
      {"GET", "/iam/my-tenants", "", true, false, true},
      {"POST", "/sign-out", "{}", true, true, false},
  };
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const auto& r = requests[i];
    const auto& e = expected[i];
    SCOPED_TRACE(e.path);
    EXPECT_EQ(r.method, e.method);
    EXPECT_EQ(r.path, e.path);
    EXPECT_EQ(r.body, e.body);
    EXPECT_EQ(r.header("origin"), "http://localhost:3000");
    // Setup and sign-in happen without a session and must not carry a token; the requests after
    // the sign-in carry exactly the one it returned.
    EXPECT_EQ(r.header("authorization"), e.bearer ? "Bearer " + session->token : "");
    if (e.content_type) EXPECT_EQ(r.header("content-type"), "application/json");
    if (e.accept) EXPECT_EQ(r.header("accept"), "application/json");
    // The session is identified by the bearer token alone, so a cookie set by the sign-in answer
    // must not come back.
    EXPECT_EQ(r.headers.count("cookie"), 0u) << "the sign-in cookie was sent back";
  }
}

// my-access is the main source, and the "user" object of the sign-in answer only fills gaps in
// email, username and name. In the second case the empty email becomes "e@x" and the absent
// username becomes "un". The user's own "userId" and "role" are ignored, here both "no", as those
// must come from my-access. A "user" that is not an object, or a member that is not text, is
// passed over without an error.
TEST(IdentityCalls, SessionTakesMissingTextsFromTheSignInUser) {
  struct Case {
    const char* name;
    std::string sign_in;
    std::string access;
    SessionUser user;
  } cases[] = {
      {"my-access complete", R"({"token":"t","user":{"email":"other@x"}})",
       R"({"userId":"u1","email":"a@x","username":"ana","name":"Ana","role":"r","permissions":{"p":["a","b"]}})",
       {"u1", "a@x", "ana", "Ana", "r"}},
      {"empty texts filled from user", R"({"token":"t","user":{"email":"e@x","username":"un","name":"Nm","userId":"no","role":"no"}})",
       R"({"userId":"u1","email":"","name":"","role":"r","permissions":{}})", {"u1", "e@x", "un", "Nm", "r"}},
      {"user not an object", R"({"token":"t","user":"ana"})",
       R"({"userId":"u1","email":"","name":"","role":"r","permissions":{}})", {"u1", "", "", "", "r"}},
      {"user member not a text", R"({"token":"t","user":{"email":5}})",
       R"({"userId":"u1","email":"","name":"","role":"r","permissions":{}})", {"u1", "", "", "", "r"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IdentityStandin standin;
    // Both endpoints used by a sign-in are scripted, so no user has to be added.
    standin.script("/iam/sign-in-pin", answer(200, c.sign_in));
    standin.script("/iam/my-access", answer(200, c.access));
    auto session = iam_sign_in(standin.base_url(), "ana", "1234");
    ASSERT_TRUE(session) << session.error().message;
    EXPECT_EQ(session->token, "t");
    EXPECT_EQ(session->user.userId, c.user.userId);
    EXPECT_EQ(session->user.email, c.user.email);
    EXPECT_EQ(session->user.username, c.user.username);
    EXPECT_EQ(session->user.name, c.user.name);
    EXPECT_EQ(session->user.role, c.user.role);
    // The session brings its client along for the calls made with it later.
    EXPECT_NE(session->client, nullptr);
  }
}

// A token is used exactly as the service gave it, even when empty. If it holds characters that
// cannot stand in a header, the sign-in fails before the second request is sent.
TEST(IdentityCalls, TokenIsSentAsGivenOrRefusedBeforeSending) {
  IdentityStandin standin;
  const std::string access = R"({"userId":"u","email":"e","name":"n","role":"r","permissions":{}})";
  standin.script("/iam/my-access", answer(200, access));

  standin.script("/iam/sign-in-pin", answer(200, R"({"token":""})"));
  auto empty = iam_sign_in(standin.base_url(), "ana", "1234");
  ASSERT_TRUE(empty) << empty.error().message;
  // An empty token is not the same as a missing or null one, which would give "sign-in returned no
  // session token".
  EXPECT_EQ(empty->token, "");
  ASSERT_EQ(standin.count("/iam/my-access"), 1u);
  // The service sees "Bearer " with nothing after it (trailing blanks may be dropped by its parser).
  EXPECT_THAT(standin.requests().back().header("authorization"), StartsWith("Bearer"));

  // The raw strings keep the backslashes for the JSON reader, which turns them into real control
  // characters: a line break or a zero byte. A line break sent inside the authorization value
  // would start a new header line.
  for (const char* token : {R"({"token":"abc\r\nX-Evil: 1"})", R"({"token":"abc\ndef"})", R"({"token":"a\u0000b"})"}) {
    standin.script("/iam/sign-in-pin", answer(200, token));
    auto refused = iam_sign_in(standin.base_url(), "ana", "1234");
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error().message, StartsWith("cannot load the permission set: "));
    // The message must not repeat the token; the first two tokens begin with "abc", so any quoting
    // of them would be found.
    EXPECT_THAT(refused.error().message, Not(HasSubstr("abc")));
  }
  // The one request is the one made with the empty token, so none of the three refused tokens led
  // to another.
  EXPECT_EQ(standin.count("/iam/my-access"), 1u) << "a request with a broken token went out";
}

}  // namespace
}  // namespace brovask
