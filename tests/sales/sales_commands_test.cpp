// The sales commands through the command table, with the bus offline: per
// command a table of calls as the page sends them and the answer, or the
// `data` the outbox keeps as stored.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sales_world.h"

namespace brovask {
namespace {

using test::SalesWorld;

// An expected error text ending in "…" matches every text that begins with
// what comes before it; one beginning with "{" is the stored data instead.
struct Case {
  // Printed through SCOPED_TRACE when a check fails, because the rows of a table share the same
  // assertions and a failure would not otherwise say which row it belongs to.
  const char* name;
  std::string args;
  // Stored data is compared as text, so its keys must stand in alphabetical order and its numbers
  // must be spelled exactly as the outbox keeps them.
  std::string expected;
};

// The mark is one character but three bytes in UTF-8, so whoever cuts it off has to use its size()
// and not drop a single char.
constexpr std::string_view kEllipsis = "\u2026";

// Runs one row and checks both the answer and the outbox: a stored-data row must add exactly one
// message, an error row must add none. A fatal assertion leaves this function only, so the rows
// after it still run.
void expect_answer(SalesWorld& w, std::string_view command, const Case& c) {
  SCOPED_TRACE(c.name);
  // The rows of a table share one world and earlier messages stay in its outbox, so the check is
  // on growth and not on an absolute count.
  const std::size_t before = w.stored_data().size();
  auto answer = w.call(command, c.args);
  const auto stored = w.stored_data();
  // The first character is enough to choose the branch, since none of the error texts in the
  // tables begins with a brace.
  if (c.expected.starts_with("{")) {
    // This has to be fatal: further down the answer is dereferenced to parse the receipt, which is
    // only allowed when it holds a value.
    ASSERT_TRUE(answer) << answer.error().message;
    ASSERT_EQ(stored.size(), before + 1);
    EXPECT_EQ(stored.back(), c.expected);
    auto receipt = nlohmann::json::parse(*answer);
    EXPECT_EQ(receipt["queued"], true);
    // With the bus offline the message only waits in the outbox, and the receipt gives 0 for the
    // sequence.
    EXPECT_EQ(receipt["streamSequence"], 0);
    return;
  }
  // The streamed dereference is evaluated only when the assertion fails, which is exactly when the
  // answer holds a value.
  ASSERT_FALSE(answer) << "answered " << *answer;
  if (c.expected.ends_with(kEllipsis)) {
    // For "data validation failed for orders.order.created v7: …" this keeps everything up to and
    // including the blank after the colon, so the validator's own wording is left open.
    const std::string prefix = c.expected.substr(0, c.expected.size() - kEllipsis.size());
    EXPECT_TRUE(answer.error().message.starts_with(prefix)) << answer.error().message;
  } else {
    EXPECT_EQ(answer.error().message, c.expected);
  }
  EXPECT_EQ(stored.size(), before) << "a refused call stored a message";
}

// Sends all rows through one world in table order. Messages pile up from row to row, so
// create_order rows that should store something need different request ids, while the other tables
// may repeat their ids freely.
void run_cases(std::string_view command, const std::vector<Case>& cases) {
  SalesWorld w;
  // Both actions are held so that a permission error cannot hide the check a row is about.
  w.sign_in({"create", "cancel"});
  for (const Case& c : cases) expect_answer(w, command, c);
}

// Repeats whole strings, not bytes: 300 times the two-byte Cyrillic letter gives 600 bytes but 300
// letters. Zero or a negative count gives an empty string.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Only adds the quotes and escapes nothing, so the text must not contain a quote, a backslash or a
// control character. Letters outside ASCII pass through as UTF-8.
std::string text_json(std::string_view s) { return "\"" + std::string(s) + "\""; }

// These constants must stay above kBadCalls, which is built from them at start-up: within one
// source file such objects are initialised in the order of their definitions.
const std::string kDeal = "6f1c2b1e-8d2a-4c1b-9a3e-2f5d7c9b1a01";
const std::string kOrder = "0b8e7c52-3f1d-4a9e-8c2b-5d6e7f8a9b0c";
const std::string kProduct = "a3c9e1f0-1b2c-4d3e-8f4a-5b6c7d8e9f00";
// Separates limits counted in letters from limits counted in bytes.
const std::string kCyrillic = "\xD0\x96";  // one letter, two bytes

// A request id of its own for each order case (a repeated id is answered
// from the stored row).
std::string request(int n) {
  // The number fills the last group of twelve digits, so 14 becomes 000000000014. An int has at
  // most ten digits, so the subtraction cannot wrap; a negative number would put a minus sign into
  // the id.
  std::string digits = std::to_string(n);
  return "00000000-0000-4000-8000-" + std::string(12 - digits.size(), '0') + digits;
}

// The fields of create_order's input, each as JSON text; an empty `lines`
// leaves the key out.
struct Order {
  // Bare text without quotes, unlike the other members, because order_args quotes it. It has no
  // default, so each case has to choose its id.
  std::string request;
  // Sent as a JSON number and stored as the text "12.50".
  std::string amount = "12.5";
  std::string email = R"("ana@example.com")";
  std::string currency = R"("EUR")";
  // The text "null" sends an explicit null, which is different input from leaving the key out,
  // though both are stored as an empty list.
  std::string lines;
};

// Joins the text by hand instead of using a JSON library, so that spellings such as 1e10, -0.0 or
// a quoted "12" reach the command exactly as the case wrote them.
std::string order_args(const Order& o) {
  std::string body = R"({"input":{"customerEmail":)" + o.email + R"(,"amount":)" + o.amount +
                     R"(,"currency":)" + o.currency + R"(,"requestId":)" + text_json(o.request);
  if (!o.lines.empty()) body += R"(,"lines":)" + o.lines;
  return body + "}}";
}

// The message as stored for the default e-mail and currency. The amount is text with two decimals,
// and the request id comes back under the key orderId.
std::string order_data(const std::string& amount, const std::string& order_id, const std::string& lines = "[]") {
  return R"({"amount":")" + amount + R"(","currency":"EUR","customerEmail":"ana@example.com","lines":)" + lines +
         R"(,"orderId":")" + order_id + R"("})";
}

// Quantity and price go in unquoted and unchecked, which lets a case send 1.5, 0 or -1; only the
// product id is quoted here.
std::string line(const std::string& product, const std::string& qty, const std::string& price) {
  return R"({"productId":)" + text_json(product) + R"(,"qty":)" + qty + R"(,"unitPrice":)" + price + "}";
}

// The rows with two mistakes fix the order of the checks: the e-mail is reported before the
// amount, and lines are judged one by one. Input that passes them can still be refused by the
// event's schema. On rounding, 0.125 is exact in binary and therefore a true tie, which goes to
// the even digit as 0.12; 2.675 is held as slightly less than that and becomes 2.67 without being
// a tie.
TEST(CreateOrder, ChecksInOrderAndPublishesTheOrder) {
  // Wrong only in its product id. It later stands between a good line and one with zero quantity,
  // so the error shows that checking stops at the first bad line.
  const std::string bad_line = line("not-a-uuid", "1", "1");
  run_cases(
      "create_order",
      {
          {"no lines", order_args({.request = request(1)}), order_data("12.50", request(1))},
          {"null lines", order_args({.request = request(2), .lines = "null"}), order_data("12.50", request(2))},
          {"trimmed email and request id, case kept",
           order_args({.request = "  ABCDEF01-0000-4000-8000-000000000003\u00a0", .email = R"("  ana@example.com ")"}),
           order_data("12.50", "ABCDEF01-0000-4000-8000-000000000003")},
          {"amounts rounded to two decimals, ties to even",
           order_args({.request = request(4),
                       .amount = "0.125",
                       .lines = "[" + line(" " + kProduct + " ", "2", "2.675") + "," + line(kProduct, "1", "7") + "," +
                                line(kProduct, "9007199254740991", "0") + "]"}),
           order_data("0.12", request(4),
                      R"([{"productId":")" + kProduct + R"(","qty":2,"unitPrice":"2.67"},{"productId":")" + kProduct +
                          R"(","qty":1,"unitPrice":"7.00"},{"productId":")" + kProduct +
                          R"(","qty":9007199254740991,"unitPrice":"0.00"}])")},
          {"amount 7", order_args({.request = request(5), .amount = "7"}), order_data("7.00", request(5))},
          {"amount 0", order_args({.request = request(6), .amount = "0"}), order_data("0.00", request(6))},
          {"negative zero passes the command, not the schema", order_args({.request = request(7), .amount = "-0.0"}),
           "data validation failed for orders.order.created v7: \u2026"},
          {"eleven digits before the point", order_args({.request = request(8), .amount = "1e10"}),
           "data validation failed for orders.order.created v7: \u2026"},
          {"bad e-mail", order_args({.request = request(9), .email = R"("ana@example")"}),
           "customerEmail is not a valid email"},
          {"bad e-mail before a negative amount", order_args({.request = "x", .amount = "-1", .email = R"("a")"}),
           "customerEmail is not a valid email"},
          {"negative amount", order_args({.request = request(10), .amount = "-0.01"}),
           "amount must be a non-negative number"},
          {"currency in lower case", order_args({.request = request(11), .currency = R"("eur")"}),
           "currency must be a 3-letter uppercase ISO code"},
          {"currency not trimmed", order_args({.request = request(12), .currency = R"(" EUR")"}),
           "currency must be a 3-letter uppercase ISO code"},
          {"another currency passes the command, not the schema", order_args({.request = request(13), .currency = R"("USD")"}),
           "data validation failed for orders.order.created v7: \u2026"},
          {"request id not a UUID", order_args({.request = "order-1"}), "requestId is not a valid UUID"},
          {"request id in braces passes the command, not the schema", order_args({.request = "{" + request(14) + "}"}),
           "data validation failed for orders.order.created v7: \u2026"},
          {"the first failing line decides",
           order_args({.request = request(15),
                       .lines = "[" + line(kProduct, "1", "1") + "," + bad_line + "," + line(kProduct, "0", "1") + "]"}),
           "line productId is not a valid UUID"},
          {"zero quantity", order_args({.request = request(16), .lines = "[" + line(kProduct, "0", "1") + "]"}),
           "line qty must be a positive number"},
          {"negative unit price", order_args({.request = request(17), .lines = "[" + line(kProduct, "1", "-1") + "]"}),
           "line unitPrice must be a non-negative number"},
          {"fractional quantity", order_args({.request = request(18), .lines = "[" + line(kProduct, "1.5", "1") + "]"}),
           "invalid args `input` for command `create_order`: invalid type: floating point `1.5`, expected u64"},
          {"amount as a string", order_args({.request = request(19), .amount = R"("12")"}),
           "invalid args `input` for command `create_order`: invalid type: string \"12\", expected f64"},
          {"amount given twice",
           R"({"input":{"customerEmail":"ana@example.com","amount":1,"amount":2,"currency":"EUR","requestId":")" +
               request(20) + R"("}})",
           "invalid args `input` for command `create_order`: duplicate field `amount`"},
          {"a line's qty given twice",
           R"({"input":{"customerEmail":"ana@example.com","amount":1,"currency":"EUR","requestId":")" + request(21) +
               R"(","lines":[{"productId":")" + kProduct + R"(","qty":1,"qty":2,"unitPrice":1}]}})",
           "invalid args `input` for command `create_order`: duplicate field `qty`"},
      });
}

// Shows that the request id makes create_order repeatable: the second call succeeds with the first
// message's ids but adds no row.
TEST(CreateOrder, TheReceiptCarriesTheRequestIdAndARepeatStoresNothing) {
  // A world of its own lets the end of the test compare the whole outbox with a list of one
  // message.
  SalesWorld w;
  w.sign_in({"create"});
  // The capital letters would reveal any change of case between the request, the receipt and the
  // stored order.
  const std::string id = "ABCDEF01-0000-4000-8000-0000000000AA";
  // The blanks are trimmed before the id is used, which is why the second call, sent without them,
  // counts as the same request.
  auto first = w.call("create_order", order_args({.request = " " + id + " "}));
  ASSERT_TRUE(first) << first.error().message;
  auto receipt = nlohmann::json::parse(*first);
  EXPECT_EQ(receipt["id"], id);
  EXPECT_EQ(receipt["dataId"], id);
  EXPECT_EQ(receipt["subject"], "brovask.t.tenant-alpha.events.orders.order.created");
  EXPECT_EQ(receipt["queued"], true);

  // Amount and e-mail differ on purpose: once the id is known the new content is neither compared
  // nor reported as a conflict.
  auto again = w.call("create_order", order_args({.request = id, .amount = "99", .email = R"("bob@example.com")"}));
  ASSERT_TRUE(again) << again.error().message;
  // From here to the end of the test this name hides the repeat() helper.
  auto repeat = nlohmann::json::parse(*again);
  EXPECT_EQ(repeat["id"], id);
  EXPECT_EQ(repeat["dataId"], id);
  // An equal correlation id ties the second answer to the first message and not to a newly built
  // one.
  EXPECT_EQ(repeat["correlationId"], receipt["correlationId"]);
  EXPECT_EQ(repeat["queued"], true);
  // Had the repeat replaced the message, the amount here would be 99.00.
  EXPECT_EQ(w.stored_data(), std::vector<std::string>{order_data("12.50", id)}) << "the first message stands";
}

// The reason is trimmed first and then counted in characters: "  ab  " is two and fails, while 300
// Cyrillic letters pass although they take 600 bytes. A zero-width space is not trimmed and
// counts, so with "ab" it reaches the minimum of three.
TEST(CancelOrder, ChecksTheReasonBeforeTheOrder) {
  const std::string args = R"({"orderId":)";
  // Here orderId and reason are arguments of their own with no `input` object around them, which
  // is why the error for a missing reason names that key as the argument.
  auto cancel = [&](const std::string& order, const std::string& reason) {
    return args + text_json(order) + R"(,"reason":)" + text_json(reason) + "}";
  };
  // Looks like the arguments because orderId also sorts before reason; the cases pass the trimmed
  // texts here.
  auto data = [](const std::string& order, const std::string& reason) {
    return R"({"orderId":)" + text_json(order) + R"(,"reason":)" + text_json(reason) + "}";
  };
  run_cases("cancel_order",
            {
                {"trimmed", cancel("  " + kOrder + " ", "  customer changed mind "),
                 data(kOrder, "customer changed mind")},
                {"upper case kept", cancel("0B8E7C52-3F1D-4A9E-8C2B-5D6E7F8A9B0C", "late"),
                 data("0B8E7C52-3F1D-4A9E-8C2B-5D6E7F8A9B0C", "late")},
                {"two letters and a bad order", cancel("nope", "  ab  "), "reason must be 3-300 characters"},
                {"300 Cyrillic letters", cancel(kOrder, repeat(kCyrillic, 300)), data(kOrder, repeat(kCyrillic, 300))},
                {"301 Cyrillic letters", cancel(kOrder, repeat(kCyrillic, 301)), "reason must be 3-300 characters"},
                {"no-break and ideographic spaces trimmed", cancel(kOrder, "\u00a0abc\u3000"), data(kOrder, "abc")},
                {"zero-width space kept", cancel(kOrder, "\u200b" "ab"), data(kOrder, "\u200b" "ab")},
                {"bad order", cancel("order-1", "wrong size"), "orderId is not a valid UUID"},
                {"order in braces passes the command, not the schema", cancel("{" + kOrder + "}", "wrong size"),
                 "data validation failed for orders.order.cancelled v1: \u2026"},
                {"reason missing", R"({"orderId":")" + kOrder + R"("})",
                 "invalid args `reason` for command `cancel_order`: command cancel_order missing required key reason"},
            });
}

// create_deal's input with one field replaced: `field` names a top-level
// key ("deposit"), a client key ("client.gsm") or a key of the first line
// ("line.qty"); the value is JSON text, or empty to leave the key out.
std::string deal_args(std::vector<std::pair<std::string, std::string>> changes = {}) {
  // ordered_json keeps the keys in the order written, so the call is not already sorted the way
  // the stored data is.
  nlohmann::ordered_json client = {{"name", "Ivan Petrov"}, {"address", "Sofia, 1 Vitosha Blvd"}};
  nlohmann::ordered_json line = {{"productId", kProduct}, {"qty", 2},         {"unitPrice", "100.00"},
                                 {"discount", "10"},      {"lineTotal", "190"}};
  // The two nulls hold the places of client and lines, which are filled in after the changes have
  // been applied to their parts.
  nlohmann::ordered_json input = {{"dealId", kDeal},   {"orderId", kOrder},       {"customerEmail", "ana@example.com"},
                                  {"client", nullptr}, {"lines", nullptr},        {"deposit", "50"},
                                  {"subtotal", "200"}, {"discountTotal", "10"},   {"total", "190"}};
  // Remembers that a case supplied its own list, which the default line would otherwise overwrite
  // at the end.
  bool lines_replaced = false;
  for (auto& [field, value] : changes) {
    // The dot is part of the prefix, so "line.qty" goes to the line while "lines" stays a key of
    // the input.
    auto& target = field.starts_with("client.") ? client : field.starts_with("line.") ? line : input;
    // Without a dot find() gives npos, and npos + 1 wraps to 0, so "deposit" is kept whole while
    // "client.gsm" becomes "gsm".
    const std::string key = field.substr(field.find('.') + 1);
    if (field == "lines") lines_replaced = true;
    // An empty C++ string removes the key; to send an empty JSON text a case passes the two
    // quotes. Any other value must be valid JSON, or parse() throws.
    if (value.empty()) target.erase(key);
    else target[key] = nlohmann::ordered_json::parse(value);
  }
  // Overwrites the whole key, so a client can be changed only through its "client." fields.
  input["client"] = client;
  // When a case replaces `lines`, its "line." changes have no effect, since the default line is
  // then not used.
  if (!lines_replaced) input["lines"] = nlohmann::ordered_json::array({line});
  return nlohmann::ordered_json{{"input", input}}.dump();
}

// The stored deal with the given client and line objects (as text).
std::string deal_data(const std::string& client = R"({"address":"Sofia, 1 Vitosha Blvd","name":"Ivan Petrov"})",
                      const std::string& line = R"({"discount":"10","lineTotal":"190","productId":")" + kProduct +
                                                R"(","qty":2,"unitPrice":"100.00"})",
                      const std::string& deposit = "50") {
  // The currency is EUR here although deal_args sends none by default.
  return R"({"client":)" + client + R"(,"currency":"EUR","customerEmail":"ana@example.com","dealId":")" + kDeal +
         R"(","deposit":")" + deposit + R"(","discountTotal":"10","lines":[)" + line + R"(],"orderId":")" + kOrder +
         R"(","subtotal":"200","total":"190"})";
}

// Money arrives as text and is stored as given: "100.00", "190" and "12.5" keep their decimals,
// where create_order would format a number. The rows with two mistakes give the order: deal id
// before order id, client before an empty list of lines, that before money, and the deal's totals
// before a line's amounts. Optional texts that are blank after trimming are left out of the stored
// deal.
TEST(CreateDeal, ChecksInOrderAndPassesTheMoneyTextsOn) {
  // Expected where the command's own checks let a value through and the event's schema stops it,
  // such as a quantity of 0 or decimal digits outside ASCII.
  const std::string refused_by_schema = "data validation failed for orders.deal.created v2: \u2026";
  run_cases(
      "create_deal",
      {
          {"as given", deal_args(), deal_data()},
          {"money texts of one and two decimals", deal_args({{"deposit", R"("12.5")"}}),
           deal_data(R"({"address":"Sofia, 1 Vitosha Blvd","name":"Ivan Petrov"})",
                     R"({"discount":"10","lineTotal":"190","productId":")" + kProduct + R"(","qty":2,"unitPrice":"100.00"})",
                     "12.5")},
          {"three decimals", deal_args({{"deposit", R"("12.505")"}}), "12.505 is not a valid money string"},
          {"a point without decimals", deal_args({{"subtotal", R"("12.")"}}), "12. is not a valid money string"},
          {"no digit before the point", deal_args({{"discountTotal", R"(".5")"}}), ".5 is not a valid money string"},
          {"a decimal comma", deal_args({{"total", R"("12,50")"}}), "12,50 is not a valid money string"},
          {"a leading blank is not trimmed", deal_args({{"deposit", R"(" 12.50")"}}),
           " 12.50 is not a valid money string"},
          {"empty deposit", deal_args({{"deposit", R"("")"}}), " is not a valid money string"},
          {"the totals before the lines", deal_args({{"total", R"("x")"}, {"line.unitPrice", R"("y")"}}),
           "x is not a valid money string"},
          {"a line's amounts in order", deal_args({{"line.discount", R"("d")"}, {"line.lineTotal", R"("t")"}}),
           "d is not a valid money string"},
          {"other decimal digits pass the command, not the schema", deal_args({{"deposit", R"("١٢")"}}),
           refused_by_schema},
          {"optional texts trimmed, blank ones left out",
           deal_args({{"client.block", R"(" 3 ")"}, {"client.gsm", R"("   ")"}, {"client.floor", "null"},
                      {"line.description", R"(" Corner sofa ")"}, {"line.fabric", R"("")"},
                      {"line.woodColor", R"("oak")"}}),
           deal_data(R"({"address":"Sofia, 1 Vitosha Blvd","block":"3","name":"Ivan Petrov"})",
                     R"({"description":"Corner sofa","discount":"10","lineTotal":"190","productId":")" + kProduct +
                         R"(","qty":2,"unitPrice":"100.00","woodColor":"oak"})")},
          {"a currency given is ignored", deal_args({{"currency", R"("USD")"}}), deal_data()},
          {"ids and e-mail trimmed", deal_args({{"dealId", text_json(" " + kDeal + "\u3000")}, {"orderId", text_json(kOrder + " ")},
                                                {"customerEmail", R"(" ana@example.com ")"}}),
           deal_data()},
          {"zero quantity passes the command, not the schema", deal_args({{"line.qty", "0"}}), refused_by_schema},
          {"negative quantity passes the command, not the schema", deal_args({{"line.qty", "-1"}}), refused_by_schema},
          {"a line's product is not trimmed", deal_args({{"line.productId", text_json(" " + kProduct)}}), refused_by_schema},
          {"bad deal id first", deal_args({{"dealId", R"("d-1")"}, {"orderId", R"("o-1")"}}), "dealId is not a valid UUID"},
          {"bad order id", deal_args({{"orderId", R"("o-1")"}}), "orderId is not a valid UUID"},
          {"bad e-mail", deal_args({{"customerEmail", R"("ana")"}}), "customerEmail is not a valid email"},
          {"blank client name before empty lines", deal_args({{"client.name", R"("  ")"}, {"lines", "[]"}}),
           "client name and address are required"},
          {"blank address", deal_args({{"client.address", R"("")"}}), "client name and address are required"},
          {"no lines before bad money", deal_args({{"lines", "[]"}, {"deposit", R"("x")"}}),
           "a deal needs at least one line"},
          {"fractional quantity", deal_args({{"line.qty", "1.5"}}),
           "invalid args `input` for command `create_deal`: invalid type: floating point `1.5`, expected i64"},
          {"a missing total", deal_args({{"total", ""}}),
           "invalid args `input` for command `create_deal`: missing field `total`"},
      });
}

// Takes the input as raw JSON so that a case can send a list of values as well as an object.
std::string numbering_args(const std::string& input) { return R"({"input":)" + input + "}"; }

// Limits are tried on both sides, for example pad 0 and 11 against 1 to 10. A pad of -3 decodes
// and fails the range, while 2.5 already fails the decoding. A list is read by position as type,
// prefix, pad and start number; it needs all four, with null for a value to leave out.
TEST(SetNumberingConfig, ChecksTheSeriesPrefixAndRanges) {
  // The extra text is pasted in before the closing brace, so it must begin with its own comma.
  auto config = [](const std::string& type, const std::string& prefix, const std::string& more = "") {
    return numbering_args(R"({"documentType":)" + text_json(type) + R"(,"prefix":)" + text_json(prefix) + more + "}");
  };
  run_cases("set_numbering_config",
            {
                {"trimmed", config(" invoice ", " INV- "), R"({"documentType":"invoice","prefix":"INV-"})"},
                {"with pad and start", config("proforma", "PF", R"(,"pad":6,"startNumber":1)"),
                 R"({"documentType":"proforma","pad":6,"prefix":"PF","startNumber":1})"},
                {"null pad left out", config("credit_notice", "CN", R"(,"pad":null,"startNumber":1000000000)"),
                 R"({"documentType":"credit_notice","prefix":"CN","startNumber":1000000000})"},
                {"capital first letter", config("Invoice", "INV"),
                 "documentType must be one of invoice, proforma, credit_notice, debit_notice"},
                {"bad series before a bad pad", config("bill", "INV", R"(,"pad":0)"),
                 "documentType must be one of invoice, proforma, credit_notice, debit_notice"},
                {"blank prefix", config("invoice", "   "), "prefix must be 1\u201332 characters"},
                {"32 Cyrillic letters", config("debit_notice", repeat(kCyrillic, 32)),
                 R"({"documentType":"debit_notice","prefix":")" + repeat(kCyrillic, 32) + R"("})"},
                {"33 letters", config("invoice", repeat("a", 33)), "prefix must be 1\u201332 characters"},
                {"pad 0", config("invoice", "INV", R"(,"pad":0)"), "pad must be between 1 and 10"},
                {"pad 11", config("invoice", "INV", R"(,"pad":11)"), "pad must be between 1 and 10"},
                {"pad -3", config("invoice", "INV", R"(,"pad":-3)"), "pad must be between 1 and 10"},
                {"start 0", config("invoice", "INV", R"(,"startNumber":0)"),
                 "startNumber must be between 1 and 1000000000"},
                {"start 1000000001", config("invoice", "INV", R"(,"startNumber":1000000001)"),
                 "startNumber must be between 1 and 1000000000"},
                {"fractional pad", config("invoice", "INV", R"(,"pad":2.5)"),
                 "invalid args `input` for command `set_numbering_config`: invalid type: floating point `2.5`, expected i64"},
                {"pad as a string", config("invoice", "INV", R"(,"pad":"3")"),
                 "invalid args `input` for command `set_numbering_config`: invalid type: string \"3\", expected i64"},
                {"four values", numbering_args(R"(["invoice","INV",4,7])"),
                 R"({"documentType":"invoice","pad":4,"prefix":"INV","startNumber":7})"},
                {"four values, two of them null", numbering_args(R"(["invoice","INV",null,null])"),
                 R"({"documentType":"invoice","prefix":"INV"})"},
                {"three values", numbering_args(R"(["invoice","INV",4])"),
                 "invalid args `input` for command `set_numbering_config`: invalid length 3, expected struct "
                 "SetNumberingConfigInput with 4 elements"},
                {"five values", numbering_args(R"(["invoice","INV",4,7,8])"),
                 "invalid args `input` for command `set_numbering_config`: invalid length 5, expected struct "
                 "SetNumberingConfigInput with 4 elements"},
            });
}

// The deal id is trimmed but the type is not, so "contract " is refused. With both wrong, the deal
// id is reported.
TEST(GenerateDocument, ChecksTheDealThenTheType) {
  auto generate = [](const std::string& deal, const std::string& type) {
    return R"({"dealId":)" + text_json(deal) + R"(,"docType":)" + text_json(type) + "}";
  };
  // The same id as kDeal in capitals, which must be stored as sent and not in lower case.
  const std::string upper = "6F1C2B1E-8D2A-4C1B-9A3E-2F5D7C9B1A01";
  run_cases("generate_document",
            {
                {"trimmed, upper case kept", generate(" " + upper + "\u00a0", "contract"),
                 R"({"dealId":")" + upper + R"(","docType":"contract"})"},
                {"each type", generate(kDeal, "internal-copy-invoice"),
                 R"({"dealId":")" + kDeal + R"(","docType":"internal-copy-invoice"})"},
                {"32 digits pass the command, not the schema", generate("6f1c2b1e8d2a4c1b9a3e2f5d7c9b1a01", "offer"),
                 "data validation failed for documents.document.generate v1: \u2026"},
                {"type with a trailing blank", generate(kDeal, "contract "),
                 "docType must be one of contract, offer, internal-copy-invoice, real-invoice, supplier-request"},
                {"type in capitals", generate(kDeal, "CONTRACT"),
                 "docType must be one of contract, offer, internal-copy-invoice, real-invoice, supplier-request"},
                {"both bad", generate("deal", "invoice"), "dealId is not a valid UUID"},
                {"empty deal", generate("", "offer"), "dealId is not a valid UUID"},
            });
}

// Valid for the decoding, invalid for every command's own checks.
const std::vector<std::pair<const char*, std::string>> kBadCalls = {
    {"create_order", order_args({.request = "x", .amount = "-1", .email = R"("a")"})},
    {"cancel_order", R"({"orderId":"x","reason":""})"},
    {"create_deal", deal_args({{"dealId", R"("x")"}, {"lines", "[]"}})},
    {"set_numbering_config", numbering_args(R"({"documentType":"x","prefix":""})")},
    {"generate_document", R"({"dealId":"x","docType":"x"})"},
};

// Each call has several possible errors, and the one answered shows how far it got: decoding
// first, then the session and its permission, then the command's own checks.
TEST(SalesCommands, ThePermissionComesAfterTheDecodingAndBeforeTheChecks) {
  SalesWorld w;
  // Nobody is signed in yet, so getting the decoding error here proves that decoding comes before
  // the session is looked at.
  auto string_amount = w.call("create_order", order_args({.request = "x", .amount = R"("12")"}));
  ASSERT_FALSE(string_amount);
  EXPECT_EQ(string_amount.error().message,
            "invalid args `input` for command `create_order`: invalid type: string \"12\", expected f64");
  // These arguments decode but break the commands' own rules, so "not signed in" shows that those
  // rules were not reached.
  for (const auto& [command, args] : kBadCalls) {
    auto answer = w.call(command, args);
    ASSERT_FALSE(answer) << command;
    EXPECT_EQ(answer.error().message, "not signed in") << command;
  }

  w.sign_in({"create"});
  // Index 1 is the cancel_order entry of kBadCalls; reordering that list would send another
  // command's arguments here.
  auto cancel = w.call("cancel_order", kBadCalls[1].second);
  ASSERT_FALSE(cancel);
  EXPECT_EQ(cancel.error().message, "permission denied: orders.cancel required");

  // Signing in again replaces the earlier actions, so "create" is no longer held.
  w.sign_in({"cancel"});
  for (const auto& [command, args] : kBadCalls) {
    // The conversion makes this compare the text; two plain char pointers would be compared by
    // address. cancel_order is skipped because its permission is now held and it would fail on its
    // reason instead.
    if (std::string_view(command) == "cancel_order") continue;
    auto answer = w.call(command, args);
    ASSERT_FALSE(answer) << command;
    EXPECT_EQ(answer.error().message, "permission denied: orders.create required") << command;
  }
  // A refusal at any of the three stages must leave the outbox empty.
  EXPECT_TRUE(w.stored_data().empty());
}

}  // namespace
}  // namespace brovask
