// Tenant and account administration: each command's checks, in order, and
// the data it publishes, read back from the outbox with the bus offline.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "auth/account_commands.h"
#include "auth/tenant_commands.h"
#include "tenancy_fixture.h"

namespace brovask {
namespace {

using test::TenancyFixture;
using Command = std::function<Result<CommandReceipt>(AppState&)>;

// Turns success into an empty string, so a result can be compared with an expected text in one
// step, and an unexpected success shows up as a mismatch.
template <class T>
std::string error_of(const Result<T>& r) { return r ? std::string() : r.error().message; }

// Repeats whole strings rather than single chars, which allows letters of several bytes: a
// two-byte letter repeated 5 times gives 10 bytes but only 5 characters.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// One row of a table for run_cases. The command is stored, not run, so the tables can be built
// before any application state exists.
struct Case {
  const char* name;
  Command command;
  std::string expected;  // an error text, or the compact JSON of the published data
};

// Runs each case signed in with `permissions`; a case whose expected text
// starts with "{" must publish exactly that data, any other must fail with it
// and publish nothing.
void run_cases(const std::vector<Case>& cases, const nlohmann::json& permissions) {
  // All cases share one fixture, so rows pile up in the outbox from case to case. Each case
  // therefore compares with the count taken just before it ran, not with a fixed number.
  TenancyFixture fx;
  fx.sign_in(permissions);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = fx.outbox().size();
    auto result = c.command(fx.state());
    const auto rows = fx.outbox();
    // The leading brace alone decides between the two kinds of case. An error text that began with
    // "{" would be taken for published data, so no expected error may start that way.
    if (c.expected.starts_with("{")) {
      // A failed ASSERT leaves run_cases at once, so the cases after it do not run. The EXPECT
      // checks below let the remaining cases go on.
      ASSERT_TRUE(result) << result.error().message;
      EXPECT_TRUE(result->queued);
      // A queued command has no place in the stream yet and reports 0; in the live test the first
      // published message reports 1.
      EXPECT_EQ(result->stream_sequence, 0u);
      EXPECT_FALSE(result->data_id);
      ASSERT_EQ(rows.size(), before + 1);
      EXPECT_EQ(rows.back().subject, result->subject);
      // The JSON type keeps object keys sorted and dump() writes no blanks, so expected texts must
      // list their keys alphabetically and compactly: actorEmail, actorUserId, name, qty, type.
      EXPECT_EQ(rows.back().envelope["data"].dump(), c.expected);
    } else {
      EXPECT_EQ(error_of(result), c.expected);
      EXPECT_EQ(rows.size(), before) << "a refused command left a row";
    }
  }
}

// Leaving qty out is different from passing 0: an absent quantity passes the check, while 0 is
// refused as outside 1-100.
CreateTenantInput tenant_input(std::string name, std::string type, std::optional<std::uint32_t> qty = std::nullopt) {
  return {std::move(name), std::move(type), qty};
}

// The lambda keeps its own copy of the input, so the command stays valid after the temporary
// argument is gone and can be run more than once.
Command create_tenant(CreateTenantInput input) {
  return [input](AppState& s) { return tenant_create(s, input); };
}

// The signed-in operator's two fields, which sort before the other keys in the tenant cases and so
// can open each expected text. It is a std::string so that "{" + kActor joins text instead of
// adding two pointers.
const std::string kActor = R"("actorEmail":"ana@example.com","actorUserId":"u-ana")";

// The cases with two faults fix the order of the checks: name before type, type before quantity. "
// a " is trimmed to one letter and refused, and "  ab " is published as "ab". The type is compared
// exactly, so a leading blank or a capital letter fails. A quantity of 1 is accepted but left out
// of the data, while 2 and 100 are written. Ids and the role need only be non-blank after
// trimming; their form is not checked.
TEST(TenantCommands, ChecksAndPublishedData) {
  run_cases(
      {
          {"name trimmed", create_tenant(tenant_input("  ab ", "magazine")),
           "{" + kActor + R"(,"name":"ab","type":"magazine"})"},
          {"two non-Latin letters", create_tenant(tenant_input("\xD0\x96\xD1\x8F", "warehouse")),
           "{" + kActor + R"(,"name":"Жя","type":"warehouse"})"},
          {"one letter", create_tenant(tenant_input("  a ", "magazine")), "tenant name must be at least 2 characters"},
          {"one letter and a bad type", create_tenant(tenant_input("a", "shop")),
           "tenant name must be at least 2 characters"},
          {"type with a blank", create_tenant(tenant_input("Shop", " magazine")),
           "type must be magazine, warehouse or production"},
          {"type in capitals", create_tenant(tenant_input("Shop", "Production")),
           "type must be magazine, warehouse or production"},
          {"bad type before bad qty", create_tenant(tenant_input("Shop", "shop", 0)),
           "type must be magazine, warehouse or production"},
          {"qty 0", create_tenant(tenant_input("Shop", "production", 0)), "qty must be 1-100"},
          {"qty 101", create_tenant(tenant_input("Shop", "production", 101)), "qty must be 1-100"},
          {"qty 1 is left out", create_tenant(tenant_input("Shop", "production", 1)),
           "{" + kActor + R"(,"name":"Shop","type":"production"})"},
          {"qty 2", create_tenant(tenant_input("Shop", "production", 2)),
           "{" + kActor + R"(,"name":"Shop","qty":2,"type":"production"})"},
          {"qty 100", create_tenant(tenant_input("Shop", "production", 100)),
           "{" + kActor + R"(,"name":"Shop","qty":100,"type":"production"})"},
          {"delete trimmed", [](AppState& s) { return tenant_delete(s, " t-1 "); },
           "{" + kActor + R"(,"tenantId":"t-1"})"},
          {"delete blank", [](AppState& s) { return tenant_delete(s, " \t"); }, "tenantId is required"},
          {"assign", [](AppState& s) { return tenant_assign(s, " t1", "u2 ", " viewer "); },
           "{" + kActor + R"(,"role":"viewer","tenantId":"t1","userId":"u2"})"},
          {"assign any id text", [](AppState& s) { return tenant_assign(s, "not a uuid", "x", "r"); },
           "{" + kActor + R"(,"role":"r","tenantId":"not a uuid","userId":"x"})"},
          {"assign blank role", [](AppState& s) { return tenant_assign(s, "t1", "u2", "  "); },
           "tenantId, userId and role are required"},
          {"assign blank tenant", [](AppState& s) { return tenant_assign(s, "", "u2", "r"); },
           "tenantId, userId and role are required"},
          {"unassign", [](AppState& s) { return tenant_unassign(s, "t1", " u2"); },
           "{" + kActor + R"(,"tenantId":"t1","userId":"u2"})"},
          {"unassign blank user", [](AppState& s) { return tenant_unassign(s, "t1", " "); },
           "tenantId and userId are required"},
      },
      {{"tenants", {"manage"}}});
}

// The command's own check sets only a lower limit on the name. The upper limit comes from the
// schema, which must stop the command before a row is written.
TEST(TenantCommands, SchemaRefusesWhatTheCommandLetsThrough) {
  TenancyFixture fx;
  fx.sign_in({{"tenants", {"manage"}}});
  // 65 characters is the first length refused; the last line shows that 64 still passes, which
  // places the limit exactly between them.
  auto long_name = tenant_create(fx.state(), tenant_input(std::string(65, 'n'), "magazine"));
  ASSERT_FALSE(long_name);
  // Only the presence of a message is required, since its wording belongs to the schema check and
  // not to the command.
  EXPECT_FALSE(long_name.error().message.empty());
  EXPECT_TRUE(fx.outbox().empty());
  EXPECT_TRUE(tenant_create(fx.state(), tenant_input(std::string(64, 'n'), "magazine")));
}

// The permission comes after the arguments, for every command of both groups.
TEST(AdminCommands, PermissionIsCheckedAfterTheArguments) {
  // Pairs each command with one call that passes the argument checks and one that fails them, so
  // that the same table can show which check answers first in each sign-in state.
  struct Guarded {
    const char* name;
    // Must get through every argument check, because it is expected to fail later, on the session
    // or the permission.
    Command valid;
    // Fails on its arguments whatever the sign-in state. For account_create the fault is the
    // malformed address "new@" rather than a blank.
    Command blank;
    const char* blank_text;
    const char* denied;
  } commands[] = {
      {"tenant_create", create_tenant(tenant_input("Shop", "magazine")), create_tenant(tenant_input(" ", "magazine")),
       "tenant name must be at least 2 characters", "permission denied: tenants.manage required"},
      {"tenant_delete", [](AppState& s) { return tenant_delete(s, "t1"); },
       [](AppState& s) { return tenant_delete(s, " "); }, "tenantId is required",
       "permission denied: tenants.manage required"},
      {"tenant_assign", [](AppState& s) { return tenant_assign(s, "t", "u", "r"); },
       [](AppState& s) { return tenant_assign(s, "t", "", "r"); }, "tenantId, userId and role are required",
       "permission denied: tenants.manage required"},
      {"tenant_unassign", [](AppState& s) { return tenant_unassign(s, "t", "u"); },
       [](AppState& s) { return tenant_unassign(s, " ", "u"); }, "tenantId and userId are required",
       "permission denied: tenants.manage required"},
      {"account_set_role", [](AppState& s) { return account_set_role(s, "u", "admin"); },
       [](AppState& s) { return account_set_role(s, "u", "   "); }, "userId and role are required",
       "permission denied: accounts.manage required"},
      {"account_ban", [](AppState& s) { return account_ban(s, "u", ""); },
       [](AppState& s) { return account_ban(s, " ", "spam"); }, "userId is required",
       "permission denied: accounts.manage required"},
      {"account_unban", [](AppState& s) { return account_unban(s, "u"); },
       [](AppState& s) { return account_unban(s, " "); }, "userId is required",
       "permission denied: accounts.manage required"},
      {"account_revoke_sessions", [](AppState& s) { return account_revoke_sessions(s, "u"); },
       [](AppState& s) { return account_revoke_sessions(s, "\t"); }, "userId is required",
       "permission denied: accounts.manage required"},
      {"account_remove", [](AppState& s) { return account_remove(s, "u"); },
       [](AppState& s) { return account_remove(s, ""); }, "userId is required",
       "permission denied: accounts.manage required"},
      {"account_create",
       [](AppState& s) { return account_create(s, {"new@example.com", "long password", "New", "operator", {}, {}}); },
       [](AppState& s) { return account_create(s, {"new@", "long password", "New", "operator", {}, {}}); },
       "email is not a valid email", "permission denied: accounts.manage required"},
  };
  // First round, with nobody signed in. The faulty call still gets its argument error, so the
  // arguments are checked before the session; the valid call gets as far as "not signed in".
  TenancyFixture fx;
  for (const auto& c : commands) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_of(c.blank(fx.state())), c.blank_text);
    EXPECT_EQ(error_of(c.valid(fx.state())), "not signed in");
  }
  // Signed in with near misses: "Tenants" and "Manage" differ from the required names only in
  // their capital letters. The denials show that both the area and the action are compared
  // case-sensitively.
  fx.sign_in({{"console", {"view"}}, {"Tenants", {"manage"}}, {"accounts", {"Manage"}}});
  for (const auto& c : commands) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_of(c.blank(fx.state())), c.blank_text);
    // account_create answers with the missing permission here although the bus is offline as well,
    // so the permission is checked before the live connection.
    EXPECT_EQ(error_of(c.valid(fx.state())), c.denied);
  }
  // Ten commands, two calls each, two rounds: none of the 40 refused calls may leave a row.
  EXPECT_TRUE(fx.outbox().empty());
}

// Captures everything by copy, since the parameters are gone when the command finally runs. The
// name always carries outer blanks, and the role comes last because few cases change it.
Command create_account(std::string email, std::string password, std::optional<std::string> pin = std::nullopt,
                       std::optional<std::string> username = std::nullopt, std::string role = "operator") {
  return [=](AppState& s) { return account_create(s, {email, password, "  New  ", role, pin, username}); };
}

// Fixes the order email, password, PIN through cases with two faults: "new@x" with "short" reports
// the email, and "short" with "12a4" reports the password.
TEST(AccountCommands, ChecksAndPublishedData) {
  // The account commands that can be queued publish only the operator's user id, without the email
  // that the tenant commands add.
  const std::string actor = R"("actorUserId":"u-ana")";
  // Serves as the mark of success for creation in this table. The bus is offline, so this refusal
  // can appear only once the arguments have passed, and it shows that they were accepted.
  const std::string live_only = "account creation needs a live bus connection";
  // Password length is counted in characters: five two-byte letters make 10 bytes and are refused,
  // ten of them are accepted. Blanks count too, so "  eight8  " reaches 2 + 6 + 2 = 10. The PIN is
  // trimmed first: " 1234 " passes, and one made only of blanks is treated as not given. A blank
  // ban reason is published as an empty text rather than left out.
  run_cases(
      {
          {"set role", [](AppState& s) { return account_set_role(s, " u2 ", " admin "); },
           "{" + actor + R"(,"role":"admin","userId":"u2"})"},
          {"ban with a blank reason", [](AppState& s) { return account_ban(s, "u2", "   "); },
           "{" + actor + R"(,"reason":"","userId":"u2"})"},
          {"ban with a reason", [](AppState& s) { return account_ban(s, "u2", " spam "); },
           "{" + actor + R"(,"reason":"spam","userId":"u2"})"},
          {"unban", [](AppState& s) { return account_unban(s, " u2"); }, "{" + actor + R"(,"userId":"u2"})"},
          {"revoke", [](AppState& s) { return account_revoke_sessions(s, "u2"); },
           "{" + actor + R"(,"userId":"u2"})"},
          {"remove", [](AppState& s) { return account_remove(s, "any text"); },
           "{" + actor + R"(,"userId":"any text"})"},
          // Creation carries a password: with the bus offline it is refused, never queued.
          {"create offline", create_account(" new@example.com ", "long password", " 1234 ", " neo "), live_only},
          {"bad email before short password", create_account("new@x", "short"), "email is not a valid email"},
          {"short password before bad PIN", create_account("new@example.com", "short", "12a4"),
           "password must be at least 10 characters"},
          {"nine characters", create_account("new@example.com", std::string(9, 'p')),
           "password must be at least 10 characters"},
          {"five two-byte characters", create_account("new@example.com", repeat("\xD0\xB4", 5)),
           "password must be at least 10 characters"},
          {"blanks count", create_account("new@example.com", "  eight8  "), live_only},
          {"ten two-byte characters", create_account("new@example.com", repeat("\xD0\xB4", 10)), live_only},
          {"three-digit PIN", create_account("new@example.com", "long password", "123"),
           "PIN must be exactly 4 digits"},
          {"five-digit PIN", create_account("new@example.com", "long password", "12345"),
           "PIN must be exactly 4 digits"},
          {"PIN with a letter", create_account("new@example.com", "long password", "12a4"),
           "PIN must be exactly 4 digits"},
          {"blank PIN ignored", create_account("new@example.com", "long password", "   "), live_only},
      },
      {{"accounts", {"view", "manage"}}});
}

// Covers inputs that pass the command's own checks and are stopped by the schema: an underscore in
// the email's domain, which validate_email accepts, and an empty role.
TEST(AccountCommands, SchemaRefusesWhatTheCommandLetsThrough) {
  TenancyFixture fx;
  fx.sign_in({{"accounts", {"manage"}}});
  for (const auto& command : {create_account("new@under_score.com", "long password"),
                              create_account("new@example.com", "long password", {}, {}, "")}) {
    auto refused = command(fx.state());
    ASSERT_FALSE(refused);
    // Any other text than the offline refusal shows that the schema is applied before the live
    // connection is looked at. Otherwise an operator would learn of the bad input only once the
    // bus was back.
    EXPECT_NE(refused.error().message, "account creation needs a live bus connection");
    EXPECT_FALSE(refused.error().message.empty());
  }
  EXPECT_TRUE(fx.outbox().empty());
}

// Together the cases describe the accepted form: exactly one "@", and a domain of at least two
// non-empty labels, none with a hyphen at either end. The part before the "@" may not start or end
// with a dot or hold two in a row, and takes neither blanks, apostrophes nor non-ASCII letters.
// The domain is looser, as its labels may hold underscores and non-ASCII letters.
TEST(ValidateEmail, FollowsTheConsoleRules) {
  struct Case {
    const char* email;
    bool valid;
  } cases[] = {
      {"a@b.co", true},
      {"First.Last+tag_x-y@mail.example.org", true},
      {"a@b.c", true},
      {"a@b_c.co", true},             // labels are not checked further
      {"a@\xC3\xBC" "ber.de", true},  // non-ASCII domain label
      {"a@bco", false},
      {"a@b..co", false},
      {"a@b.co.", false},
      {"a@.b.co", false},
      {"a@-b.co", false},
      {"a@b-.co", false},
      {"a@@b.co", false},
      {"a@b@c.co", false},
      {"@b.co", false},
      {"a@", false},
      {"", false},
      {".a@b.co", false},
      {"a.@b.co", false},
      {"a..b@c.co", false},
      {"o'neil@c.co", false},
      {"a b@c.co", false},
      {"\xC3\xA4@c.co", false},
      {" a@b.co", false},  // the caller trims
  };
  // EXPECT lets the loop go on after a mismatch, so one run lists every address that is judged
  // wrongly.
  for (const auto& c : cases) EXPECT_EQ(validate_email(c.email), c.valid) << c.email;
}

}  // namespace
}  // namespace brovask
