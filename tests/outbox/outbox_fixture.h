#pragma once
// An application state for the command road: a shared cache file of its own
// (real SQLite, full schema) in a temporary folder, a headless host that
// records the emitted events, a small bus topology and, when asked, a
// signed-in session.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/sqlite.h"
#include "shell/headless_host.h"
#include "state/app_state.h"
#include "state/auth_session.h"

namespace brovask::test {

// One outbox row as stored, every column.
struct StoredRow {
  std::string msg_id;
  std::string subject;
  std::string payload;
  std::string headers;
  std::string created_at;
  std::int64_t attempts = 0;
  std::string state;
  std::string topic;
  std::optional<std::string> correlation_id;
  std::optional<std::string> reason;
  std::optional<std::string> updated_at;
};

// Topics of the test topology: warehouse.price.set -> "cmd.price.set";
// documents.document.generate -> "cmd.t.{tenant}.docs.{tenant}" (tenant-scoped);
// iam.tenant.switch -> "cmd.tenant.switch"; iam.account.create ->
// "cmd.account.create"; warehouse.company.catalog.publish ->
// "cmd.catalog.publish"; warehouse.category.create is left undeclared.
inline constexpr const char* kTestTopology = R"({
  "version": 1,
  "streams": [{"name": "BROVASK_EVENTS", "subjects": ["cmd.>"]}],
  "topics": {
    "warehouse.price.set": {"version": 1, "subject": "cmd.price.set"},
    "documents.document.generate": {"version": 1, "subject": "cmd.docs.generate", "tenantSubject": "cmd.t.{tenant}.docs.{tenant}"},
    "iam.tenant.switch": {"version": 1, "subject": "cmd.tenant.switch"},
    "iam.account.create": {"version": 2, "subject": "cmd.account.create"},
    "warehouse.company.catalog.publish": {"version": 1, "subject": "cmd.catalog.publish"}
  }
})";

class OutboxFixture {
 public:
  OutboxFixture();
  ~OutboxFixture();

  AppState& state() { return *state_; }
  AppStateHandle handle() { return state_; }
  HeadlessHost& host() { return *host_; }
  Database& db() { return *db_; }
  const std::filesystem::path& dir() const { return dir_; }

  void sign_in(const PermissionSet& permissions);
  void set_bus(BusState state);

  // Runs SQL straight on the shared cache (fixture set-up).
  void exec(const std::string& sql);
  // Inserts a row with every column given.
  void put_row(const StoredRow& row);
  std::vector<StoredRow> rows();
  std::optional<StoredRow> row(const std::string& msg_id);
  // How many payloads the file keeps for the message id (0 or 1).
  std::int64_t payload_rows(const std::string& msg_id);

  std::vector<EmittedEvent> events(const std::string& name) { return host_->events_named(name); }

 private:
  std::filesystem::path dir_;
  std::shared_ptr<HeadlessHost> host_;
  std::shared_ptr<Database> db_;
  AppStateHandle state_;
};

// Valid data objects of warehouse.price.set v1, documents.document.generate
// v1 and iam.account.create v2.
nlohmann::json price_set_data();
nlohmann::json document_generate_data();
nlohmann::json account_create_data();
// A catalogue publish whose free-form display carries `bytes` characters.
nlohmann::json catalog_publish_data(std::size_t bytes);

}  // namespace brovask::test
