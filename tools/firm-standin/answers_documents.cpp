// Documents: an issued document is a small HTML page built from the deal
// the firm saw, every text of it escaped for HTML.
#include <map>

#include "answer_rules.h"
#include "base/base64.h"
#include "base/time_text.h"
#include "base/unicode.h"

namespace brovask::standin {
namespace {

using nlohmann::json;

// The limit is on the encoded text, not on the page: 65536 characters of Base64 hold 49152 bytes
// of HTML, and a Cyrillic letter takes two of those bytes in UTF-8.
constexpr std::size_t kMaxContent = 65536;  // Base64 characters the fact allows

struct DocumentKind {
  std::string_view title;
  std::string_view template_id;  // the stand-in's one template of that kind
};

// The keys are the docType values a command may name; rule_document_generate turns away a type
// that is not here. The views in each entry point at string literals, so they stay valid for the
// whole run.
const std::map<std::string, DocumentKind, std::less<>>& kinds() {
  static const std::map<std::string, DocumentKind, std::less<>> table = {
      {"contract", {"Договор", "3d1f7a52-0c6e-4c1b-9d55-6a0e2b7c4f01"}},
      {"offer", {"Оферта", "3d1f7a52-0c6e-4c1b-9d55-6a0e2b7c4f02"}},
      {"internal-copy-invoice", {"Фактура (вътрешно копие)", "3d1f7a52-0c6e-4c1b-9d55-6a0e2b7c4f03"}},
      {"real-invoice", {"Фактура", "3d1f7a52-0c6e-4c1b-9d55-6a0e2b7c4f04"}},
      {"supplier-request", {"Заявка към доставчик", "3d1f7a52-0c6e-4c1b-9d55-6a0e2b7c4f05"}},
  };
  return table;
}

// Pads with zeros on the left and never cuts: prefix "F-", next 42 and pad 6 give "F-000042",
// while a number longer than the pad keeps all its digits. The series is only read here, not moved
// on.
std::string number_text(const NumberSeries& series) {
  std::string digits = std::to_string(series.next);
  if (digits.size() < static_cast<std::size_t>(series.pad)) digits.insert(0, series.pad - digits.size(), '0');
  return series.prefix + digits;
}

// A file name keeps letters, digits, "-" and "_" of the number.
std::string file_safe(std::string_view text) {
  std::string out;
  // The test runs on bytes, so a Cyrillic letter, two bytes in UTF-8, becomes two underscores:
  // "ФА-12/3" turns into "____-12_3".
  for (char c : text)
    out += (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ? c : '_';
  return out;
}

// Strings are escaped and integers printed as they are. Null, fractions and booleans give an empty
// cell, so amounts have to arrive as text to show up.
std::string cell(const json& value) {
  if (value.is_string()) return html_escaped(value.get<std::string>());
  if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
  return {};
}

std::string document_html(const FirmState& s, const json& deal, std::string_view title,
                          const std::optional<std::string>& number) {
  std::string html = "<!DOCTYPE html>\n<html lang=\"bg\"><head><meta charset=\"utf-8\"><title>";
  html += html_escaped(title);
  if (number) html += " " + html_escaped(*number);
  html += "</title></head><body>\n<h1>" + html_escaped(title);
  if (number) html += " № " + html_escaped(*number);
  html += "</h1>\n";
  // A deal without a client gets an empty object here, so the page is still built, with those
  // fields blank.
  const json client = deal.value("client", json::object());
  html += "<p>Клиент: " + cell(client.value("name", json(""))) + "<br>Адрес: " + cell(client.value("address", json("")));
  // These parts are optional, so each brings its own comma and leaves none behind when it is
  // absent.
  for (const char* part : {"block", "entrance", "floor", "apartment"})
    if (client.contains(part)) html += ", " + cell(client[part]);
  html += "<br>Телефон: " + cell(client.value("gsm", json(""))) + "<br>Имейл: " + cell(deal.value("customerEmail", json(""))) + "</p>\n";
  html += "<table><tr><th>Продукт</th><th>Описание</th><th>Дамаска</th><th>Цвят на дървото</th><th>Кол.</th>"
          "<th>Ед. цена</th><th>Отстъпка</th><th>Сума</th></tr>\n";
  for (const json& line : deal.value("lines", json::array())) {
    std::string product;
    // The name comes from the firm's product records, not from the deal line. The deleted flag is
    // not looked at, so an old deal still shows the name; an id with no record leaves the cell
    // blank.
    if (auto it = s.products.find(text_of(line, "productId")); it != s.products.end()) product = html_escaped(it->second.name);
    html += "<tr><td>" + product + "</td><td>" + cell(line.value("description", json(""))) + "</td><td>" +
            cell(line.value("fabric", json(""))) + "</td><td>" + cell(line.value("woodColor", json(""))) + "</td><td>" +
            cell(line.value("qty", json(0))) + "</td><td>" + cell(line.value("unitPrice", json(""))) + "</td><td>" +
            cell(line.value("discount", json(""))) + "</td><td>" + cell(line.value("lineTotal", json(""))) + "</td></tr>\n";
  }
  html += "</table>\n<p>Междинна сума: " + cell(deal.value("subtotal", json(""))) + " EUR<br>Отстъпка: " +
          cell(deal.value("discountTotal", json(""))) + " EUR<br>Общо: " + cell(deal.value("total", json(""))) + " EUR";
  if (deal.contains("deposit")) html += "<br>Капаро: " + cell(deal["deposit"]) + " EUR";
  html += "</p>\n</body></html>\n";
  return html;
}

}  // namespace

// One pass over the input, so the "&" of an entity just written is not escaped again: "a<b & c"
// gives "a&lt;b &amp; c". Text must pass through once only, since a second call would escape the
// entities themselves. Bytes of multi-byte UTF-8 letters never equal these ASCII characters and
// are copied unchanged.
std::string html_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

Ruling rule_document_generate(const FirmState& s, const Command& c) {
  const std::string deal_id = text_of(c.data, "dealId");
  auto deal = s.deals.find(deal_id);
  if (deal == s.deals.end()) return nothing("deal " + deal_id + " is unknown");
  const std::string doc_type = text_of(c.data, "docType");
  auto kind = kinds().find(doc_type);
  if (kind == kinds().end()) return nothing("unknown document type " + doc_type);

  std::optional<std::string> number;
  // Only a real invoice takes a number; for the other kinds it stays empty, and both the heading
  // and the file name do without it. A command with no tenant uses the series kept under the empty
  // tenant name.
  if (doc_type == "real-invoice") number = number_text(s.series(c.tenant.value_or(""), "invoice"));
  const std::string html = document_html(s, deal->second, kind->second.title, number);
  std::string content = base64_encode(html);
  if (content.size() > kMaxContent) return nothing("the document of deal " + deal_id + " is too large for the fact");
  // Without a number the first eight characters of the deal id tell the files apart, as in
  // "contract-3d1f7a52.html"; a shorter id is used whole.
  std::string file_name = doc_type + "-" + (number ? file_safe(*number) : deal_id.substr(0, 8)) + ".html";

  const json& d = deal->second;
  // Amounts are copied from the deal as text, not added up from its lines, with "0.00" for a
  // missing one.
  json fact = {{"documentId", new_id()},
               {"dealId", deal_id},
               {"orderId", d.value("orderId", "")},
               {"docType", doc_type},
               {"templateId", kind->second.template_id},
               {"templateVersion", c.data.value("templateVersion", 1)},
               {"subtotal", d.value("subtotal", "0.00")},
               {"discountTotal", d.value("discountTotal", "0.00")},
               {"total", d.value("total", "0.00")},
               {"currency", "EUR"},
               {"fileName", std::move(file_name)},
               {"contentB64", std::move(content)}};
  return publish(Topic::DocumentsDocumentIssued, std::move(fact));
}

}  // namespace brovask::standin
