#include "tenancy_fixture.h"

#include <stdlib.h>

#include <mutex>
#include <stdexcept>

#include "auth/auth_commands.h"
#include "auth/http_client.h"
#include "base/sqlite.h"
#include "caches/cache_file.h"
#include "config/topology.h"
#include "model/projection_store.h"

namespace brovask::test {
namespace {

std::filesystem::path make_temp_dir() {
  // mkdtemp writes the chosen name over the six X characters, so the pattern must be a mutable
  // string and holds the real path afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "tenancy-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
  return pattern;
}

std::shared_ptr<Database> open_cache(const std::filesystem::path& path) {
  auto db = cache_open_migrate(path);
  if (!db) throw std::runtime_error(db.error().text());
  return *db;
}

}  // namespace

TenancyFixture::TenancyFixture() : dir_(make_temp_dir()) {
  HeadlessHost::Options options;
  options.data_dir = dir_ / "data";
  host_ = std::make_shared<HeadlessHost>(options);
  const auto shared_path = dir_ / "desk-cache.sqlite3";
  auto topology = load_topology(std::filesystem::path(BROVASK_SOURCE_DIR) / "config" / "events.json");
  if (!topology) throw std::runtime_error(topology.error().text());

  AppStateParts parts;
  parts.app_handle = host_;
  parts.config.auth_base_url = standin_.base_url();
  parts.topology = std::move(*topology);
  parts.projection = std::make_shared<ProjectionStore>();
  parts.shared_db = open_cache(shared_path);
  parts.tenant_db = open_cache(tenant_cache_path(shared_path, kDefaultTenantId));
  parts.shared_cache_path = shared_path;
  state_ = build_app_state(std::move(parts));
}

TenancyFixture::~TenancyFixture() {
  // The state goes first because it holds databases inside the folder removed next. The error_code
  // form keeps a failed removal from throwing out of a destructor.
  state_.reset();
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

void TenancyFixture::sign_in(nlohmann::json permissions, std::string user_id) {
  testing::StandinUser user;
  // The counter gives user1, user2 and so on, so a test may sign in repeatedly with different
  // permissions.
  user.username = "user" + std::to_string(++users_);
  user.pin = "1234";
  user.userId = std::move(user_id);
  user.email = "ana@example.com";
  user.name = "Ana";
  user.permissions = std::move(permissions);
  standin_.add_user(user);
  auto done = auth_sign_in(*state_, user.username, user.pin);
  if (!done) throw std::runtime_error("sign-in failed: " + done.error().message);
}

void TenancyFixture::put_session(SessionUser user, PermissionSet permissions) {
  auto session = std::make_shared<AuthSession>();
  session->token = "token";
  session->user = std::move(user);
  session->permissions = std::move(permissions);
  session->client = *HttpClient::create();
  // The session is complete before the exclusive lock is taken, so readers see the old one or the
  // whole new one.
  std::unique_lock lock(state_->auth_session.mutex);
  state_->auth_session.value = std::move(session);
}

std::vector<OutboxRow> TenancyFixture::outbox() {
  auto db = state_->shared_db.lock();
  // A payload in outbox_payloads wins over the row's own column; the left join keeps rows that
  // have neither.
  auto st = (*db)->prepare(
      "SELECT o.subject, o.topic, o.state, CAST(COALESCE(p.payload, o.payload) AS TEXT) FROM outbox o "
      "LEFT JOIN outbox_payloads p USING (msg_id) ORDER BY o.rowid");
  if (!st) throw std::runtime_error(st.error().message);
  std::vector<OutboxRow> rows;
  for (;;) {
    auto more = st->step();
    if (!more) throw std::runtime_error(more.error().message);
    if (!*more) break;
    OutboxRow row{std::string(st->column_text(0)), std::string(st->column_text(1)),
                  std::string(st->column_text(2)), nullptr};
    const std::string payload(st->column_text(3));
    // Parsing an empty text would throw, so such a row keeps its null envelope.
    if (!payload.empty()) row.envelope = nlohmann::json::parse(payload);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string TenancyFixture::active_tenant() { return *state_->active_tenant_id.lock(); }

}  // namespace brovask::test
