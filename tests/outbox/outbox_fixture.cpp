/*
 * Builds and tears down the state the outbox tests run on, and gives them raw access to its
 * tables. The constructor makes a temporary folder, opens a migrated cache file there and hands
 * the same database to the AppState, so rows written by a test are what the code under test reads.
 * put_row and rows go around the store's own functions and therefore have to follow its storage
 * layout, with payloads kept apart from their rows. Set-up failures become exceptions.
 */
#include "outbox_fixture.h"

#include <stdexcept>
#include <string>

#include "caches/cache_file.h"
#include "config/topology.h"
#include "outbox/payload_file.h"

namespace brovask::test {
namespace {

// mkdtemp replaces the X characters in place, so it needs a writable string, and that same string
// then holds the real path.
std::filesystem::path make_temp_dir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "outbox-test-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
  return tmpl;
}

// Unwraps a Result or throws its message, which lets the helpers below chain database calls
// without checking each one.
template <class T>
T must(Result<T> r) {
  if (!r) throw std::runtime_error(r.error().message);
  return std::move(*r);
}

void must(Result<void> r) {
  if (!r) throw std::runtime_error(r.error().message);
}

}  // namespace

OutboxFixture::OutboxFixture() : dir_(make_temp_dir()), host_(std::make_shared<HeadlessHost>()) {
  auto db = cache_open_migrate(dir_ / "desk-cache.sqlite3");
  // Throwing here leaves no half-built fixture: a test cannot begin without a usable cache.
  if (!db) throw std::runtime_error(db.error().text());
  db_ = *db;
  state_ = std::make_shared<AppState>();
  state_->app_handle = host_;
  *state_->shared_db.lock() = db_;
  auto topology = parse_topology(kTestTopology, "config/events.json");
  if (!topology) throw std::runtime_error(topology.error().text());
  state_->topology = std::move(*topology);
  // The path names the very file opened above, so code that opens the cache by path meets the same
  // data.
  state_->shared_cache_path = dir_ / "desk-cache.sqlite3";
}

// state_ holds a second reference to the database, so both are released before the folder goes.
// The error code overload keeps remove_all from throwing out of a destructor on a file system
// error.
OutboxFixture::~OutboxFixture() {
  state_.reset();
  db_.reset();
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

// The session is filled in before the lock is taken and then put in place whole, so a reader of
// the slot does not meet a partial one.
void OutboxFixture::sign_in(const PermissionSet& permissions) {
  auto session = std::make_shared<AuthSession>();
  session->token = "token";
  session->user = SessionUser{"user-1", "op@example.com", "op", "Operator", "admin"};
  session->permissions = permissions;
  std::lock_guard guard(state_->auth_session.mutex);
  state_->auth_session.value = std::move(session);
}

// The temporary guard from lock() lives until the end of the statement, so the assignment is made
// under the lock.
void OutboxFixture::set_bus(BusState state) { state_->bus_status.lock()->state = state; }

void OutboxFixture::exec(const std::string& sql) { must(db_->exec(sql)); }

// Writes the given values unchecked, so tests can store states and headers the store would not
// write. The payload column itself gets an empty blob.
void OutboxFixture::put_row(const StoredRow& r) {
  auto st = must(db_->prepare(
      "INSERT INTO outbox (msg_id, subject, payload, headers, created_at, attempts, state, topic, correlation_id, "
      "reason, updated_at) VALUES (?1, ?2, x'', ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"));
  must(st.bind_all(r.msg_id, r.subject, r.headers, r.created_at, r.attempts, r.state, r.topic, r.correlation_id,
                   r.reason, r.updated_at));
  must(st.run());
  // No payload row is made for an empty payload, so payload_rows then answers 0.
  if (r.payload.empty()) return;
  // The payload stands beside its row, as the store keeps it.
  auto payload_st = must(db_->prepare("INSERT INTO outbox_payloads (msg_id, payload) VALUES (?1, ?2)"));
  // The payload is bound as bytes, not text. The span only views r.payload, which outlives the
  // statement.
  std::span<const std::byte> payload(reinterpret_cast<const std::byte*>(r.payload.data()), r.payload.size());
  must(payload_st.bind_all(r.msg_id, payload));
  must(payload_st.run());
}

std::int64_t OutboxFixture::payload_rows(const std::string& msg_id) {
  auto st = must(db_->prepare("SELECT count(*) FROM outbox_payloads WHERE msg_id = ?1"));
  must(st.bind_all(msg_id));
  // count(*) yields one row even when nothing matches, so a single step is enough before the
  // column is read.
  must(st.step());
  return st.column_integer(0);
}

// Reads the rows oldest first. A payload from outbox_payloads comes before the one in the row, and
// the cast lets bytes be read as text.
std::vector<StoredRow> OutboxFixture::rows() {
  auto st = must(db_->prepare(
      "SELECT msg_id, subject, CAST(COALESCE((SELECT p.payload FROM outbox_payloads p WHERE p.msg_id = outbox.msg_id), "
      "payload) AS TEXT), headers, created_at, attempts, state, topic, correlation_id, "
      "reason, updated_at FROM outbox ORDER BY created_at, msg_id"));
  std::vector<StoredRow> out;
  while (must(st.step())) {
    StoredRow r;
    r.msg_id = std::string(st.column_text(0));
    r.subject = std::string(st.column_text(1));
    r.payload = std::string(st.column_text(2));
    r.headers = std::string(st.column_text(3));
    r.created_at = std::string(st.column_text(4));
    r.attempts = st.column_integer(5);
    r.state = std::string(st.column_text(6));
    r.topic = std::string(st.column_text(7));
    r.correlation_id = must(st.optional_text(8));
    r.reason = must(st.optional_text(9));
    r.updated_at = must(st.optional_text(10));
    // A large pending payload stands in a file of its own.
    if (auto file = payload_file_for(*db_, r.msg_id); file && r.payload.empty()) {
      // Reached just when the tables gave no payload. A failed read throws, while an absent file
      // leaves the payload empty.
      auto bytes = payload_file_read(*file);
      if (!bytes) throw std::runtime_error(bytes.error().text());
      if (*bytes) r.payload = std::move(**bytes);
    }
    out.push_back(std::move(r));
  }
  return out;
}

// Reads the whole table and picks by exact id, which is cheap at test sizes and keeps the payload
// rules in one place.
std::optional<StoredRow> OutboxFixture::row(const std::string& msg_id) {
  for (auto& r : rows()) {
    if (r.msg_id == msg_id) return r;
  }
  return std::nullopt;
}

nlohmann::json price_set_data() {
  return {{"productId", "0b0d6a4e-8a39-4c43-9f3e-2d1c5b6a7e81"}, {"price", 12.5}, {"currency", "EUR"}};
}

nlohmann::json document_generate_data() {
  return {{"dealId", "5a1f0c3e-2b4d-4e6f-8a9b-0c1d2e3f4a5b"}, {"docType", "offer"}};
}

nlohmann::json account_create_data() {
  return {{"actorUserId", "user-1"}, {"actorEmail", "op@example.com"}, {"email", "new@example.com"},
          {"password", "correct horse battery"}, {"name", "New Operator"}, {"role", "seller"}, {"pin", "4321"}};
}

// The blob is plain x characters, which JSON does not escape, so it adds exactly `bytes`
// characters; the full document is somewhat longer because of the other fields.
nlohmann::json catalog_publish_data(std::size_t bytes) {
  return {{"firmId", "7c9e6679-7425-40de-944b-e07fc1f90ae7"},
          {"templateVersion", 1},
          {"company", {{"slug", "acme"}, {"name", "Acme"}}},
          {"nodes", nlohmann::json::array({{{"slug", "n"}, {"type", "t"}, {"name", "N"}}})},
          {"display", {{"blob", std::string(bytes, 'x')}}}};
}

}  // namespace brovask::test
