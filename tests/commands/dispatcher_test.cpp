/*
 * Runs the dispatcher against a private table whose handlers mostly echo their decoded arguments,
 * so an answer shows what the decoder produced. Argument text goes through parse_call_args, then
 * dispatch finds the row, decodes and runs the handler, and a reply callback hands the result to a
 * promise on which the test waits. Most decoding rules are rows of one parameterized table.
 * Separate tests cover name matching, a null state, the thread a handler runs on, the text form of
 * typed answers and many calls at once.
 */
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "commands/command_entry.h"
#include "commands/dispatcher.h"
#include "state/app_state.h"

namespace brovask {
namespace {

using nlohmann::json;
using namespace table;

// A record decoded by a hand-written reader. It sits inside Order's list and is also a list
// argument of its own, so nested and top-level lists share one reader.
struct Line {
  std::string code;
  std::uint32_t qty = 0;
  std::optional<double> price;
};

// The type_identity argument carries no data. It selects the overload by type, and through
// argument-dependent lookup it lets templates in the headers find this function although it is
// declared after them.
Result<Line> read_record(const json& v, std::type_identity<Line>) {
  Line out;
  FieldReader r(v, "Line");
  // The order of the chain is also the order for records sent as arrays: ["S1",2,9.5] gives code
  // S1, qty 2 and price 9.5. Reordering the calls would change what such an array means.
  r.required("code", out.code).required("qty", out.qty).optional("price", out.price);
  // Field errors are not looked at one by one; finish gives either the filled record or the
  // failure.
  return r.finish(std::move(out));
}

struct Order {
  std::string client;
  std::vector<Line> lines;
};

// Decoding the lines field goes on to the reader for Line, so a bad qty inside a line surfaces as
// an error of the whole input argument.
Result<Order> read_record(const json& v, std::type_identity<Order>) {
  Order out;
  FieldReader r(v, "Order");
  r.required("client", out.client).required("lines", out.lines);
  return r.finish(std::move(out));
}

// Counterpart of Line and Order that has no reader function. Its fields are declared as data in
// the JsonRecord specialization, and the tenant_create cases check that this way gives the same
// kinds of results and errors.
struct Site {
  std::string name;
  std::optional<std::uint32_t> qty;
};

}  // namespace

// A specialization has to be declared in the template's own namespace, so the unnamed namespace is
// closed before it and opened again after it.
template <>
struct JsonRecord<Site> {
  // The name and the field list replace a read_record function. As with a reader, the order of the
  // fields decides the positions: ["Sofia",null] fills name and leaves qty empty.
  static constexpr std::string_view name = "Site";
  static constexpr auto fields = std::tuple{json_field("name", &Site::name), json_field("qty", &Site::qty)};
};

namespace {

// An absent qty is echoed as null, so the answer has the same keys whether or not the value was
// given. Both branches of the conditional are wrapped in json because they need a common type.
Result<json> echo_site(AppState&, Site site) {
  return json{{"name", site.name}, {"qty", site.qty ? json(*site.qty) : json(nullptr)}};
}

// Shared by echo_order and echo_count, so lines look the same in both answers, with a missing
// price shown as null.
json line_json(const Line& l) {
  return {{"code", l.code}, {"qty", l.qty}, {"price", l.price ? json(*l.price) : json(nullptr)}};
}

// Handlers that answer what they received, so a case can check the decoding.
Result<json> echo_tenant(AppState&, std::string tenant) { return json{{"tenantId", tenant}}; }
// Three arguments of different kinds in one handler, so the cases can check the 64-bit limits of
// delta and also which key is reported when several are bad.
Result<json> echo_adjust(AppState&, std::string product, std::int64_t delta, std::string reason) {
  return json{{"productId", product}, {"delta", delta}, {"reason", reason}};
}
Result<json> echo_price(AppState&, std::string product, double price, std::string currency) {
  return json{{"productId", product}, {"price", price}, {"currency", currency}};
}
// An absent parentId and an explicit null both arrive as an empty optional, so both are answered
// with null.
Result<json> echo_category(AppState&, std::string name, std::optional<std::string> parent) {
  return json{{"name", name}, {"parentId", parent ? json(*parent) : json(nullptr)}};
}
// The optional keeps a list that was not sent, answered as null, apart from an empty list, which
// would be answered as [].
Result<json> echo_images(AppState&, std::string model, std::optional<std::vector<std::string>> images) {
  return json{{"modelId", model}, {"images", images ? json(*images) : json(nullptr)}};
}
Result<json> echo_promo(AppState&, std::string row, bool promo) { return json{{"rowId", row}, {"promo", promo}}; }
Result<json> echo_order(AppState&, Order order) {
  json lines = json::array();
  for (const auto& l : order.lines) lines.push_back(line_json(l));
  return json{{"client", order.client}, {"lines", lines}};
}
Result<json> echo_count(AppState&, std::string count, std::vector<Line> lines) {
  json out = json::array();
  for (const auto& l : lines) out.push_back(line_json(l));
  return json{{"countId", count}, {"counted", out}};
}
// Takes the shared pointer where the other handlers take a reference, so the table builder is
// exercised with both forms of the state parameter. It has no value to give, and the caller
// receives null.
Result<void> sign_out(const std::shared_ptr<AppState>&) { return {}; }
// The message is expected back exactly as written, without the "invalid args" prefix that decoding
// errors carry.
Result<json> refuse(AppState&) { return fail("not signed in"); }
// Throws instead of returning a failure. The snapshot case expects the exception to reach the
// caller as an ordinary error with the same text, even though the handler runs as a task.
Result<json> broken(AppState&) { throw GuardBroken("projection lock: poisoned by a failed holder"); }
// Returns JSON that is already text. The keys are unsorted and the number has a trailing zero, but
// the case using it compares parsed values, so neither detail matters there.
Result<JsonText> written(AppState&) { return JsonText{R"({"b":1.50,"a":[]})"}; }
// A typed answer with its own text form, as receipts and outbox entries have.
struct Receipt {
  std::string id;
  bool queued = false;
};
// Writes the text by hand with a fixed key order and no spaces. The test of typed answers compares
// that exact text.
std::string to_json_text(const Receipt& r) {
  return R"({"id":")" + r.id + R"(","queued":)" + (r.queued ? "true" : "false") + "}";
}
Result<Receipt> receipt(AppState&) { return Receipt{"m-1", true}; }
// Answers with the id of the thread it runs on. The id is turned into text because a thread id has
// no JSON form.
Result<json> here(AppState&) {
  std::ostringstream id;
  id << std::this_thread::get_id();
  return json(id.str());
}

// The descriptors after a command's name follow the handler's parameters after the state, in the
// same order: delta is decoded by integer("delta") because it is the second one. The names are
// borrowed from the real commands, while the handlers are the ones above. Being static, the vector
// is built once and outlives the calls that refer to its rows.
const std::vector<CommandEntry>& test_table() {
  static const std::vector<CommandEntry> rows = {
      task<&echo_tenant>("switch_tenant", text("tenantId")),
      task<&echo_adjust>("wh_stock_adjust", text("productId"), integer("delta"), text("reason")),
      task<&echo_price>("wh_price_set", text("productId"), number("price"), text("currency")),
      task<&echo_category>("wh_category_create", text("name"), opt_text("parentId")),
      task<&echo_images>("wh_model_update", text("modelId"), opt_text_list("images")),
      task<&echo_promo>("wh_price_row_promo_set", text("rowId"), boolean("promo")),
      task<&echo_order>("create_order", record<Order>("input")),
      task<&echo_count>("wh_stock_count_complete", text("countId"), records<Line>("counted")),
      task<&echo_site>("tenant_create", record<Site>("input")),
      task<&sign_out>("auth_sign_out"),
      task<&refuse>("auth_state"),
      task<&broken>("snapshot"),
      task<&written>("my_tenants"),
      task<&here>("commands_list"),
      in_place<&here>("images_root"),
  };
  // The last two rows share one handler and differ in mode alone, so a difference in thread ids
  // between them comes from the mode.
  return rows;
}

// Dispatches one call and waits for its answer; nullopt when not taken.
std::optional<Result<json>> call(const std::string& name, const json& args,
                                 std::shared_ptr<AppState> state = std::make_shared<AppState>());

// The same from argument text, as the page sends it.
std::optional<Result<json>> call_text(const std::string& name, const char* text) {
  // Text that does not parse becomes an answered error without reaching dispatch. The price 1e400
  // ends here: it does not fit a double, and the message gives column 26, where the number starts.
  auto args = parse_call_args(name, text);
  if (!args) return Result<json>(std::unexpected(args.error()));
  return call(name, *args);
}

// The default state is given on the declaration above, because C++ does not allow a default
// argument to be repeated in the definition. Passing null explicitly is how a test asks for a call
// without state.
std::optional<Result<json>> call(const std::string& name, const json& args, std::shared_ptr<AppState> state) {
  std::promise<Result<json>> answered;
  auto future = answered.get_future();
  // The reply may run on another thread and holds a reference to a local promise, so this function
  // has to stay in its frame until the answer has arrived.
  Call c{name, args, "main", std::move(state),
         [&answered](Result<Answer> r) { answered.set_value(answer_value(std::move(r))); }};
  // The return has to come before the wait: a call that was not taken gets no answer, and get
  // would block forever.
  if (!dispatch(test_table(), c)) return std::nullopt;
  return future.get();
}

// One row of the table: argument text in, answer or error text out. Adding a decoding rule means
// adding a row, with no new test code.
struct DecodeCase {
  const char* label;
  const char* command;
  const char* args;
  // The expected answer: a JSON value, or the error text when `error` is set.
  const char* expected;
  // Defaults to false, so rows expecting a value can leave it out. Its setting decides whether
  // expected is parsed as JSON or compared as plain text.
  bool error = false;
};

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, AnswersAsTheTableSays) {
  const auto& c = GetParam();
  // Starts from text, not from a json value, because duplicate keys and numbers out of range exist
  // only before parsing.
  auto answer = call_text(c.command, c.args);
  ASSERT_TRUE(answer.has_value()) << "not taken";
  if (c.error) {
    // When a call succeeds against expectation, the failure message prints the value it produced.
    ASSERT_FALSE(answer->has_value()) << answer->value().dump();
    EXPECT_EQ(answer->error().message, c.expected);
  } else {
    ASSERT_TRUE(answer->has_value()) << answer->error().message;
    // The first star opens the optional, the second the result. Values are compared after parsing,
    // so key order and spelling such as 1.50 against 1.5 make no difference.
    EXPECT_EQ(**answer, json::parse(c.expected));
  }
}

// The numbers sit on the edges of their types. 9223372036854775807 is the largest i64 and passes,
// while one more is an "invalid value". 4294967296 is one above the largest u32. A value of the
// wrong kind, such as 2.5 for an integer, is an "invalid type" instead. For {"delta":2.5} two
// arguments are bad, and the missing productId is reported because it is declared first.
const DecodeCase kDecodeCases[] = {
    {"text", "switch_tenant", R"({"tenantId":"t-1"})", R"({"tenantId":"t-1"})"},
    {"unknown_keys_ignored", "switch_tenant", R"({"tenantId":"t-1","extra":5,"other":null})", R"({"tenantId":"t-1"})"},
    {"missing_required_key", "switch_tenant", R"({})",
     "invalid args `tenantId` for command `switch_tenant`: command switch_tenant missing required key tenantId", true},
    {"arguments_not_an_object", "switch_tenant", R"([])",
     "invalid args `tenantId` for command `switch_tenant`: command switch_tenant missing required key tenantId", true},
    {"null_for_required_text", "switch_tenant", R"({"tenantId":null})",
     "invalid args `tenantId` for command `switch_tenant`: invalid type: null, expected a string", true},
    {"number_for_text", "switch_tenant", R"({"tenantId":5})",
     "invalid args `tenantId` for command `switch_tenant`: invalid type: integer `5`, expected a string", true},
    {"integer", "wh_stock_adjust", R"({"productId":"p","delta":2,"reason":"r"})",
     R"({"productId":"p","delta":2,"reason":"r"})"},
    {"negative_integer", "wh_stock_adjust", R"({"productId":"p","delta":-3,"reason":"r"})",
     R"({"productId":"p","delta":-3,"reason":"r"})"},
    {"fraction_for_integer", "wh_stock_adjust", R"({"productId":"p","delta":2.5,"reason":"r"})",
     "invalid args `delta` for command `wh_stock_adjust`: invalid type: floating point `2.5`, expected i64", true},
    {"string_for_integer", "wh_stock_adjust", R"({"productId":"p","delta":"2","reason":"r"})",
     "invalid args `delta` for command `wh_stock_adjust`: invalid type: string \"2\", expected i64", true},
    {"i64_max", "wh_stock_adjust", R"({"productId":"p","delta":9223372036854775807,"reason":"r"})",
     R"({"productId":"p","delta":9223372036854775807,"reason":"r"})"},
    {"i64_min", "wh_stock_adjust", R"({"productId":"p","delta":-9223372036854775808,"reason":"r"})",
     R"({"productId":"p","delta":-9223372036854775808,"reason":"r"})"},
    {"above_i64_max", "wh_stock_adjust", R"({"productId":"p","delta":9223372036854775808,"reason":"r"})",
     "invalid args `delta` for command `wh_stock_adjust`: invalid value: integer `9223372036854775808`, expected i64", true},
    {"u64_max", "wh_stock_adjust", R"({"productId":"p","delta":18446744073709551615,"reason":"r"})",
     "invalid args `delta` for command `wh_stock_adjust`: invalid value: integer `18446744073709551615`, expected i64", true},
    {"first_failing_key_reported", "wh_stock_adjust", R"({"delta":2.5})",
     "invalid args `productId` for command `wh_stock_adjust`: command wh_stock_adjust missing required key productId", true},
    {"whole_number_for_number", "wh_price_set", R"({"productId":"p","price":12,"currency":"EUR"})",
     R"({"productId":"p","price":12.0,"currency":"EUR"})"},
    {"fraction_for_number", "wh_price_set", R"({"productId":"p","price":12.35,"currency":"EUR"})",
     R"({"productId":"p","price":12.35,"currency":"EUR"})"},
    {"1e400_for_number", "wh_price_set", R"({"productId":"p","price":1e400,"currency":"EUR"})",
     "invalid args for command `wh_price_set`: number out of range at line 1 column 26", true},
    {"duplicate_key_keeps_the_later", "switch_tenant", R"({"tenantId":"a","tenantId":"b"})", R"({"tenantId":"b"})"},
    {"declared_record", "tenant_create", R"({"input":{"name":"Sofia","qty":2,"other":[1]}})", R"({"name":"Sofia","qty":2})"},
    {"declared_record_positional", "tenant_create", R"({"input":["Sofia",null]})", R"({"name":"Sofia","qty":null})"},
    {"declared_record_missing_field", "tenant_create", R"({"input":{"qty":2}})",
     "invalid args `input` for command `tenant_create`: missing field `name`", true},
    {"declared_record_negative_qty", "tenant_create", R"({"input":{"name":"Sofia","qty":-2}})",
     "invalid args `input` for command `tenant_create`: invalid value: integer `-2`, expected u32", true},
    {"string_for_number", "wh_price_set", R"({"productId":"p","price":"12","currency":"EUR"})",
     "invalid args `price` for command `wh_price_set`: invalid type: string \"12\", expected f64", true},
    {"optional_absent", "wh_category_create", R"({"name":"Sofas"})", R"({"name":"Sofas","parentId":null})"},
    {"optional_null", "wh_category_create", R"({"name":"Sofas","parentId":null})", R"({"name":"Sofas","parentId":null})"},
    {"optional_given", "wh_category_create", R"({"name":"Sofas","parentId":"c-1"})", R"({"name":"Sofas","parentId":"c-1"})"},
    {"optional_wrong_type", "wh_category_create", R"({"name":"Sofas","parentId":7})",
     "invalid args `parentId` for command `wh_category_create`: invalid type: integer `7`, expected a string", true},
    {"text_list", "wh_model_update", R"({"modelId":"m","images":["a.png","b.png"]})",
     R"({"modelId":"m","images":["a.png","b.png"]})"},
    {"text_list_absent", "wh_model_update", R"({"modelId":"m"})", R"({"modelId":"m","images":null})"},
    {"text_list_with_number", "wh_model_update", R"({"modelId":"m","images":["a.png",3]})",
     "invalid args `images` for command `wh_model_update`: invalid type: integer `3`, expected a string", true},
    {"text_list_as_text", "wh_model_update", R"({"modelId":"m","images":"a.png"})",
     "invalid args `images` for command `wh_model_update`: invalid type: string \"a.png\", expected a sequence", true},
    {"boolean", "wh_price_row_promo_set", R"({"rowId":"r","promo":true})", R"({"rowId":"r","promo":true})"},
    {"number_for_boolean", "wh_price_row_promo_set", R"({"rowId":"r","promo":1})",
     "invalid args `promo` for command `wh_price_row_promo_set`: invalid type: integer `1`, expected a boolean", true},
    {"record_as_object", "create_order", R"({"input":{"client":"c","lines":[{"code":"S1","qty":2,"extra":1}]}})",
     R"({"client":"c","lines":[{"code":"S1","qty":2,"price":null}]})"},
    {"record_as_positional_array", "create_order", R"({"input":["c",[["S1",2,9.5]]]})",
     R"({"client":"c","lines":[{"code":"S1","qty":2,"price":9.5}]})"},
    {"record_missing_field", "create_order", R"({"input":{"client":"c"}})",
     "invalid args `input` for command `create_order`: missing field `lines`", true},
    {"record_null_required_field", "create_order", R"({"input":{"client":null,"lines":[]}})",
     "invalid args `input` for command `create_order`: invalid type: null, expected a string", true},
    {"record_negative_unsigned_field", "create_order", R"({"input":{"client":"c","lines":[{"code":"S1","qty":-1}]}})",
     "invalid args `input` for command `create_order`: invalid value: integer `-1`, expected u32", true},
    {"record_field_beyond_range", "create_order", R"({"input":{"client":"c","lines":[{"code":"S1","qty":4294967296}]}})",
     "invalid args `input` for command `create_order`: invalid value: integer `4294967296`, expected u32", true},
    {"record_as_text", "create_order", R"({"input":"c"})",
     "invalid args `input` for command `create_order`: invalid type: string \"c\", expected struct Order", true},
    {"record_array_too_long", "create_order", R"({"input":["c",[],1]})",
     "invalid args `input` for command `create_order`: invalid length 3, expected struct Order with 2 elements", true},
    {"list_of_records", "wh_stock_count_complete", R"({"countId":"k","counted":[{"code":"A","qty":1},{"code":"B","qty":0}]})",
     R"({"countId":"k","counted":[{"code":"A","qty":1,"price":null},{"code":"B","qty":0,"price":null}]})"},
    {"list_of_records_as_object", "wh_stock_count_complete", R"({"countId":"k","counted":{"code":"A","qty":1}})",
     "invalid args `counted` for command `wh_stock_count_complete`: invalid type: map, expected a sequence", true},
    {"handler_without_value_answers_null", "auth_sign_out", R"({})", "null"},
    {"handler_error_unchanged", "auth_state", R"({})", "not signed in", true},
    {"broken_invariant_answers_its_text", "snapshot", R"({})", "projection lock: poisoned by a failed holder", true},
    {"written_answer", "my_tenants", R"({})", R"({"b":1.5,"a":[]})"},
};

// The label becomes the last part of the test's name, so labels must be unique and consist of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Commands, DecodeTest, ::testing::ValuesIn(kDecodeCases),
                         [](const auto& info) { return std::string(info.param.label); });

// Keeps the Answer as it is, where the call helper would turn it into a json value and so lose the
// text form under test.
TEST(Dispatcher, ATypedAnswerIsSentInItsOwnTextForm) {
  static const std::vector<CommandEntry> rows = {task<&receipt>("account_ban")};
  std::promise<Result<Answer>> answered;
  auto future = answered.get_future();
  Call c{"account_ban", json::object(), "main", std::make_shared<AppState>(),
         [&](Result<Answer> r) { answered.set_value(std::move(r)); }};
  ASSERT_TRUE(dispatch(rows, c));
  auto answer = future.get();
  ASSERT_TRUE(answer.has_value());
  // An exact text comparison, so spacing and key order count here, unlike in the decode cases.
  EXPECT_EQ(answer_text(*answer), R"({"id":"m-1","queued":true})") << "keys in their declared order, not sorted";
}

TEST(Dispatcher, NamesMatchExactly) {
  // Differences in case, a trailing space, a mere prefix, a foreign name and the empty name are
  // each refused, so lookup neither trims, folds case nor completes.
  for (const char* name : {"Snapshot", "snapshot ", "snap", "plugin:event|listen", ""}) {
    Call c{name, json::object(), "main", std::make_shared<AppState>(), [](Result<Answer>) { FAIL() << "answered"; }};
    EXPECT_FALSE(dispatch(test_table(), c)) << name;
    // The Call is passed as an lvalue and dispatch could move the reply out of it. When the name
    // is unknown the callback must still be there, so that the caller can answer by other means.
    ASSERT_TRUE(c.reply) << "a call that is not taken stays with the caller";
  }
  EXPECT_EQ(command_not_found_text("Snapshot"), "Command Snapshot not found");
}

TEST(Dispatcher, WithoutStateTheHandlerDoesNotRun) {
  // The arguments are valid, so the missing state is the one thing that can make this call fail.
  // An echo of them would mean that the handler had run.
  auto answer = call("wh_stock_adjust", json{{"productId", "p"}, {"delta", 1}, {"reason", "r"}}, nullptr);
  ASSERT_TRUE(answer && !answer->has_value());
  EXPECT_EQ(answer->error().message, "the application state is not registered yet (command wh_stock_adjust)");
}

TEST(Dispatcher, InPlaceRunsOnTheCallingThreadAndTasksElsewhere) {
  std::ostringstream self;
  self << std::this_thread::get_id();
  // A plain optional without a lock or a future is enough, because an in-place command answers on
  // this thread before dispatch returns. With a task this would be a data race.
  std::optional<Result<json>> in_place;
  Call c{"images_root", json::object(), "main", std::make_shared<AppState>(),
         [&](Result<Answer> r) { in_place = answer_value(std::move(r)); }};
  ASSERT_TRUE(dispatch(test_table(), c));
  ASSERT_TRUE(in_place.has_value()) << "answered before dispatch returned";
  EXPECT_EQ(**in_place, json(self.str()));

  // The call helper waits for the answer, which is needed here because the handler runs on another
  // thread.
  auto task = call("commands_list", json::object());
  ASSERT_TRUE(task && task->has_value());
  // This thread is still running, so its id cannot have been reused for the task's thread, and
  // different ids do mean different threads.
  EXPECT_NE(**task, json(self.str()));
}

TEST(Dispatcher, ConcurrentCallsAreEachAnsweredOnce) {
  constexpr int kCalls = 64;
  // Sized in full at the start and not resized later, because the replies keep a reference to the
  // vector and write to its elements from other threads.
  std::vector<std::promise<Result<json>>> answers(kCalls);
  std::vector<std::future<Result<json>>> futures;
  // The futures are taken before the first dispatch, so this thread does not touch the promises
  // while replies may be fulfilling them.
  for (auto& a : answers) futures.push_back(a.get_future());
  auto state = std::make_shared<AppState>();
  for (int i = 0; i < kCalls; ++i) {
    // The index is captured by value, since the loop variable moves on while tasks are still
    // running. Each reply fulfils its own promise, and a second answer to the same call would make
    // set_value throw.
    Call c{"switch_tenant", json{{"tenantId", "t-" + std::to_string(i)}}, "main", state,
           [&answers, i](Result<Answer> r) { answers[i].set_value(answer_value(std::move(r))); }};
    ASSERT_TRUE(dispatch(test_table(), c));
  }
  for (int i = 0; i < kCalls; ++i) {
    // Waits in the order of the calls, whatever order they finish in. Call 5 must bring back t-5,
    // so answers swapped between calls would be noticed.
    auto r = futures[i].get();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ((*r)["tenantId"], "t-" + std::to_string(i));
  }
}

}  // namespace
}  // namespace brovask
