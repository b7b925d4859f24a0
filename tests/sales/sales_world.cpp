/*
 * Drives the program's command table from a test and reads back what the commands left in the
 * outbox. A call is parsed, handed to the dispatcher with a callback, and waited for through a
 * future, so tests see a plain return value. Stored messages are then read straight from the
 * shared database, which the fixture's state owns.
 */
#include "sales_world.h"

#include <stdlib.h>

#include <fstream>
#include <future>
#include <sstream>
#include <stdexcept>

#include "base/json_read.h"
#include "base/sqlite.h"
#include "app/command_table.h"

namespace brovask {
namespace test {
namespace {

struct StoredEnvelope {
  JsonRawValue data;
};

}  // namespace
}  // namespace test

// The specialisation belongs to the enclosing namespace, so `test` is closed for it and reopened,
// and it must come before stored_data() reads the record.
template <>
struct JsonRecord<test::StoredEnvelope> {
  static constexpr std::string_view name = "StoredEnvelope";
  static constexpr auto fields = std::tuple{json_field("data", &test::StoredEnvelope::data)};
};

namespace test {

Result<std::string> call_command(const AppStateHandle& state, std::string_view command, std::string_view args_text) {
  auto args = parse_call_args(command, args_text);
  if (!args) return std::unexpected(args.error());
  std::promise<Result<Answer>> answered;
  auto future = answered.get_future();
  // The callback refers to the local promise, which is alive when it runs because the function
  // waits on the future.
  Call call{std::string(command), std::move(*args), "main", state,
            [&](Result<Answer> answer) { answered.set_value(std::move(answer)); }, std::string(args_text)};
  // With no handler nothing would set the promise, so waiting would hang.
  if (!invoke_handler(call)) return fail("no such command");
  auto answer = future.get();
  if (!answer) return std::unexpected(answer.error());
  return answer_text(*answer);
}

std::filesystem::path make_temp_dir(const char* prefix) {
  // mkdtemp writes the final name over the six X characters, so it needs a changeable string.
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
  return pattern;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void SalesWorld::sign_in(std::vector<std::string> order_actions) {
  fx_.put_session({"u-ana", "ana@example.com", "ana", "Ana", "operator"}, {{"orders", std::move(order_actions)}});
}

Result<std::string> SalesWorld::call(std::string_view command, std::string_view args_text) {
  // The fixture owns the state; the handle only lends it to the dispatcher.
  return call_command(AppStateHandle(AppStateHandle(), &fx_.state()), command, args_text);
}

std::vector<std::string> SalesWorld::stored_data() {
  auto db = fx_.state().shared_db.lock();
  // A payload in outbox_payloads wins over the row's own; the left join keeps rows without one.
  auto st = (*db)->prepare(
      "SELECT CAST(COALESCE(p.payload, o.payload) AS TEXT) FROM outbox o LEFT JOIN outbox_payloads p USING (msg_id) "
      "ORDER BY o.rowid");
  if (!st) throw std::runtime_error(st.error().message);
  std::vector<std::string> out;
  while (true) {
    auto more = st->step();
    if (!more) throw std::runtime_error(more.error().message);
    if (!*more) break;
    auto envelope = read_json<StoredEnvelope>(st->column_text(0));
    if (!envelope) throw std::runtime_error(envelope.error().message);
    out.push_back(envelope->data.text);
  }
  return out;
}

}  // namespace test
}  // namespace brovask
