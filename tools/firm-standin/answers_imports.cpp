// Price lists, their imports and the fabric-group and template imports.
// The files come as Base64 text; the local stand-in reads CSV files only.
#include <algorithm>
#include <charconv>
#include <map>
#include <set>

#include "answer_rules.h"
#include "base/base64.h"
#include "base/time_text.h"
#include "base/unicode.h"
#include "csv_table.h"
#include "envelope/envelope.h"

namespace brovask::standin {
namespace {

using nlohmann::json;
using T = Topic;

constexpr std::string_view kCsvOnly = "the local stand-in reads CSV files only";
// Bounds the rows of a staged price list and the unmatched list of a template import.
constexpr std::size_t kMaxRows = 5000;
constexpr std::size_t kMaxWarnings = 100;

// Changes ASCII letters only. Cyrillic bytes stay as they are, so "Цена" and "цена" remain
// different names in every comparison made through this function.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string trimmed(std::string_view text) { return std::string(trim_white_space(text)); }

// The file's table, or the reason it cannot be read.
Result<std::vector<CsvRow>> file_table(const std::string& file_name, const std::string& base64) {
  // Only the extension decides, in any letter case ("List.CSV" passes), and it is tested before
  // the content is decoded.
  if (!lower(file_name).ends_with(".csv")) return fail(std::string(kCsvOnly));
  auto bytes = base64_decode(base64);
  if (!bytes) return fail("cannot read " + file_name + ": the file is not valid Base64");
  auto table = read_csv(*bytes);
  if (!table) return fail("cannot read " + file_name + ": " + table.error().message);
  // A table that passes has a header and at least one more row, which is why callers can use its
  // front row without a check.
  if (table->size() < 2) return fail(file_name + " holds no rows below its header");
  return table;
}

// Column positions by field name, from the header row.
using Columns = std::map<std::string, std::size_t, std::less<>>;

// The fields named by the header, each under the first of its names found.
Columns header_columns(const CsvRow& header, const std::map<std::string, std::vector<std::string>>& names) {
  // The leftmost matching column wins, whatever the order of the aliases. Only the header is
  // trimmed and lowered, so aliases must be passed in lower case already.
  Columns columns;
  for (const auto& [field, aliases] : names)
    for (std::size_t i = 0; i < header.size() && !columns.contains(field); ++i)
      if (std::find(aliases.begin(), aliases.end(), lower(trimmed(header[i]))) != aliases.end()) columns[field] = i;
  return columns;
}

// A field without a column, a row shorter than the header and a blank cell all give an empty
// string, so callers cannot tell them apart.
std::string cell(const CsvRow& row, const Columns& columns, std::string_view field) {
  auto it = columns.find(field);
  if (it == columns.end() || it->second >= row.size()) return {};
  return trimmed(row[it->second]);
}

// A price as written in a file ("1290", "1 290,50", "12.5") in money form.
std::optional<std::string> price_text(std::string text) {
  // "1 290,50" becomes "1290,50" and then "1290.50". A dot used for thousands does not work:
  // "1.290,50" turns into "1.290.50", where parsing stops at the second dot and the price is
  // refused.
  std::erase_if(text, [](char c) { return c == ' '; });
  std::replace(text.begin(), text.end(), ',', '.');
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars is content with a number at the start of the text, so the end must be compared as
  // well; otherwise "12 EUR" would pass as 12. Zero is accepted, negative amounts and those from
  // 1e10 up are not.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0 || value >= 1e10)
    return std::nullopt;
  return two_decimal_text(value);
}

// Optional fields go out as null when their cell is blank, not as an empty string.
json text_or_null(const std::string& text) { return text.empty() ? json(nullptr) : json(text); }

std::string cut(const std::string& text, std::size_t count) { return std::string(cut_to_scalars(text, count)); }

// The slug must match exactly, letter case included. The id is written only on a match, and the
// returned pointer refers into the state, so it must not outlive it.
const json* firm_by_slug(const FirmState& s, const std::string& slug, std::string* id) {
  for (const auto& [firm_id, firm] : s.firms)
    if (text_of(firm, "slug") == slug) {
      *id = firm_id;
      return &firm;
    }
  return nullptr;
}

// The fabric-group and template imports carry one or two files; every one
// must be readable, and their rows are read together.
Result<std::pair<std::vector<CsvRow>, json>> import_files(const Command& c,
                                                          const std::map<std::string, std::vector<std::string>>& names,
                                                          std::vector<Columns>& columns) {
  // Files may order their columns differently, so each row gets its own entry in columns: rows[i]
  // must be read with columns[i], and the two push_back calls below have to stay paired. The first
  // unreadable file fails the whole import. A command without files gives an empty list, not an
  // error, and leaves that case to the caller.
  std::vector<CsvRow> rows;
  json files = json::array();
  for (const json& file : c.data.value("files", json::array())) {
    const std::string name = text_of(file, "fileName");
    auto table = file_table(name, text_of(file, "base64"));
    if (!table) return std::unexpected(table.error());
    const Columns found = header_columns(table->front(), names);
    for (auto it = table->begin() + 1; it != table->end(); ++it) {
      rows.push_back(std::move(*it));
      columns.push_back(found);
    }
    files.push_back({{"fileName", name}});
  }
  return std::make_pair(std::move(rows), std::move(files));
}

}  // namespace

// ---- price lists ------------------------------------------------------------------

Ruling rule_price_list_mapping(const FirmState& s, const Command& c) {
  // The firm is the only thing checked here. Whether the mapped columns exist shows when a file is
  // staged, since rule_price_list_stage refuses one without model, group or price.
  if (!s.firms.contains(text_of(c.data, "firmId"))) return refuse("firm " + text_of(c.data, "firmId") + " does not exist");
  return publish(T::WarehousePriceListMappingUpdated, pick(c.data, T::WarehousePriceListMappingUpdated));
}

// Problems with the firm, the file or its header refuse the whole import, while a bad row is left
// out with a warning and the rest goes on. The fact holds the file's raw texts; products are
// matched to them later, in rule_price_list_confirm.
Ruling rule_price_list_stage(const FirmState& s, const Command& c) {
  const std::string firm = text_of(c.data, "firmId");
  if (!s.firms.contains(firm)) return refuse("firm " + firm + " does not exist");
  const std::string file_name = text_of(c.data, "fileName");
  auto table = file_table(file_name, text_of(c.data, "fileBase64"));
  if (!table) return refuse(table.error().message);

  // The firm's column mapping, else columns named as the fields.
  static const char* const kFields[] = {"model", "fabric", "variant", "color", "shade", "group", "price", "firm_code"};
  std::map<std::string, std::vector<std::string>> names;
  // A stored mapping replaces the default names completely. If it leaves out "price", the file is
  // refused even when it has a column called "price". Several source columns for one field all
  // count as its aliases, lowered here because header_columns lowers only the header.
  if (auto mapping = s.price_mappings.find(firm); mapping != s.price_mappings.end()) {
    for (const json& m : mapping->second)
      names[text_of(m, "targetField")].push_back(lower(trimmed(text_of(m, "sourceColumn"))));
  } else {
    for (const char* field : kFields) names[field] = {field};
  }
  const Columns columns = header_columns(table->front(), names);
  // The other fields are optional; without a column their cells simply read as blank.
  for (const char* required : {"model", "group", "price"})
    if (!columns.contains(required)) return refuse(file_name + " has no column for " + required);

  json rows = json::array(), warnings = json::array();
  // Warnings past the limit are dropped, but the rows they speak of are still left out.
  auto warn = [&](std::string text) {
    if (warnings.size() < kMaxWarnings) warnings.push_back(cut(text, 300));
  };
  // Starts below the header. The limit counts rows kept, not rows read, so rows left out do not
  // use it up.
  for (std::size_t i = 1; i < table->size() && rows.size() < kMaxRows; ++i) {
    const CsvRow& row = (*table)[i];
    // The header counts as row 1, so the first data row, at index 1, is reported as "row 2".
    const std::string line = "row " + std::to_string(i + 1) + ": ";
    const std::string model = cut(cell(row, columns, "model"), 200);
    const std::string group = cut(cell(row, columns, "group"), 60);
    if (model.empty() || group.empty()) {
      warn(line + "no model or no group, left out");
      continue;
    }
    auto price = price_text(cell(row, columns, "price"));
    if (!price) {
      warn(line + "the price \"" + cut(cell(row, columns, "price"), 40) + "\" is not a number, left out");
      continue;
    }
    // The rowId made here stays with the row: rule_price_list_publish names rows by it. A blank
    // fabric goes out as an empty string, unlike the optional fields, which become null.
    rows.push_back({{"rowId", new_id()},
                    {"rawModel", model},
                    {"rawFabric", cut(cell(row, columns, "fabric"), 200)},
                    {"rawVariant", text_or_null(cut(cell(row, columns, "variant"), 200))},
                    {"rawColor", text_or_null(cut(cell(row, columns, "color"), 200))},
                    {"rawShade", text_or_null(cut(cell(row, columns, "shade"), 200))},
                    {"rawGroup", group},
                    {"firmCode", text_or_null(cut(cell(row, columns, "firm_code"), 64))},
                    {"purchasePrice", *price}});
  }
  if (rows.empty()) return refuse(file_name + " holds no usable rows");
  json fact = pick(c.data, T::WarehousePriceListStaged);
  fact["rows"] = std::move(rows);
  fact["warnings"] = std::move(warnings);
  return publish(T::WarehousePriceListStaged, std::move(fact));
}

Ruling rule_price_list_confirm(const FirmState& s, const Command& c) {
  const std::string id = text_of(c.data, "importId");
  auto it = s.price_lists.find(id);
  if (it == s.price_lists.end()) return refuse("price list import " + id + " does not exist");
  if (it->second.status != "draft") return refuse("price list import " + id + " is " + it->second.status + ", not staged");
  // Numbers follow the firm's other lists that got past draft and were not rejected. Voided ones
  // count too, so voiding a list does not free its number: with one void, one confirmed and one
  // rejected list the next version is 3.
  std::int64_t version = 1;
  for (const auto& [other, list] : s.price_lists)
    if (other != id && list.firm_id == it->second.firm_id && list.status != "draft" && list.status != "rejected") ++version;
  json rows = json::array();
  // Taken by value, because the staged row belongs to the const state and the copy gets new
  // fields.
  for (json row : it->second.rows) {
    json product = nullptr;
    // Names are compared after lowering ASCII letters, and deleted products are passed over. The
    // loop does not stop at a match, so among products of the same name the last one visited is
    // taken. A row with no match keeps a null productId and is still imported.
    for (const auto& [product_id, record] : s.products)
      if (!record.deleted && lower(record.name) == lower(text_of(row, "rawModel"))) product = product_id;
    row["productId"] = product;
    row["fabricVariantId"] = nullptr;
    row["group"] = row.value("rawGroup", "");
    rows.push_back(std::move(row));
  }
  return publish(T::WarehousePriceListImported,
                 json{{"importId", id},
                      {"firmId", it->second.firm_id},
                      {"versionNo", version},
                      {"validFrom", utc_now_text()},
                      {"report", {{"new", json::array()}, {"changed", json::array()}, {"archived", json::array()}, {"errors", json::array()}}},
                      {"rows", std::move(rows)}});
}

Ruling rule_price_list_void(const FirmState& s, const Command& c) {
  const std::string id = text_of(c.data, "importId");
  auto it = s.price_lists.find(id);
  if (it == s.price_lists.end()) return refuse("price list import " + id + " does not exist");
  // Any status but "void" may be voided, so a draft can be dropped this way without being
  // confirmed first.
  if (it->second.status == "void") return refuse("price list import " + id + " is void already");
  json fact = pick(c.data, T::WarehousePriceListVoided);
  fact["archivedAt"] = utc_now_text();
  return publish(T::WarehousePriceListVoided, std::move(fact));
}

Ruling rule_price_list_publish(const FirmState& s, const Command& c) {
  const std::string id = text_of(c.data, "importId");
  auto it = s.price_lists.find(id);
  if (it == s.price_lists.end()) return refuse("price list import " + id + " does not exist");
  if (it->second.status != "confirmed") return refuse("price list import " + id + " is not confirmed");
  json rows = json::array();
  // Rows that found no product at confirmation carry a null productId and are passed over here;
  // only if none is left is the command refused.
  for (const json& row : it->second.rows)
    if (row.contains("productId") && row["productId"].is_string())
      rows.push_back({{"rowId", row["rowId"]}, {"productId", row["productId"]}});
  if (rows.empty()) return refuse("no row of price list import " + id + " names a known product");
  return publish(T::WarehousePriceListPublished, json{{"importId", id}, {"publishedAt", utc_now_text()}, {"rows", rows}});
}

Ruling rule_our_price(const FirmState& s, const Command& c) {
  const std::string id = text_of(c.data, "rowId");
  auto it = s.price_rows.find(id);
  // The contains test must come before the index, because reading a missing key of a const JSON
  // object with operator[] is undefined. A row that matched no product cannot be given a price of
  // ours.
  if (it == s.price_rows.end() || !it->second.contains("productId") || !it->second["productId"].is_string())
    return nothing("price row " + id + " does not exist or names no product");
  return publish(T::WarehouseOurPriceChanged, json{{"rowId", id},
                                                   {"versionId", new_id()},
                                                   {"firmId", it->second["firmId"]},
                                                   {"productId", it->second["productId"]},
                                                   {"ourPrice", money(c.data.value("ourPrice", json(0)))},
                                                   {"currency", "EUR"},
                                                   {"validFrom", utc_now_text()},
                                                   {"setBy", "manual"}});
}

// ---- fabric-group imports ---------------------------------------------------------

Ruling rule_fabric_group_stage(const FirmState& s, const Command& c) {
  // The first three fields are needed in each row, the price is not. Since files can name columns
  // differently, each field lists several headers that stand for it.
  static const std::map<std::string, std::vector<std::string>> kNames = {
      {"firm", {"firm", "company", "firm_slug", "slug"}},
      {"fabric", {"fabric", "name", "fabric_name"}},
      {"group", {"group", "price_group", "pricegroup"}},
      {"price", {"price", "price_eur", "priceeur"}}};
  std::vector<Columns> columns;
  auto files = import_files(c, kNames, columns);
  if (!files) return refuse(files.error().message);
  const auto& [rows, file_names] = *files;

  std::map<std::string, json> companies;  // firm id -> company entry
  json unmatched = json::array();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string slug = cell(rows[i], columns[i], "firm");
    const std::string fabric = cut(cell(rows[i], columns[i], "fabric"), 300);
    const std::string group = cut(cell(rows[i], columns[i], "group"), 40);
    // An incomplete row is passed over without a trace in the fact. If a needed column is missing
    // from every file, all rows end here and the check after the loop refuses the import.
    if (slug.empty() || fabric.empty() || group.empty()) continue;
    std::string firm_id;
    const json* firm = firm_by_slug(s, slug, &firm_id);
    if (!firm) {
      // Rows of an unknown firm are reported back with their slug, up to 2000 of them; later ones
      // are dropped.
      if (unmatched.size() < 2000) unmatched.push_back({{"firmSlug", cut(slug, 120)}, {"name", fabric}, {"group", group}});
      continue;
    }
    // Indexing the map creates a null entry on the firm's first row, and the null test then fills
    // in its header once.
    json& company = companies[firm_id];
    if (company.is_null())
      company = {{"firmId", firm_id}, {"slug", text_of(*firm, "slug")}, {"name", text_of(*firm, "name")}, {"assigned", json::array()}};
    auto price = price_text(cell(rows[i], columns[i], "price"));
    // The limit is per firm. A blank or unreadable price does not cost the fabric its place: it is
    // assigned with a null price.
    if (company["assigned"].size() < 1000)
      company["assigned"].push_back({{"name", fabric}, {"priceGroup", group}, {"priceEur", price ? json(*price) : json(nullptr)}});
  }
  // A file whose rows all name unknown firms is still staged, so that the operator gets the
  // unmatched list.
  if (companies.empty() && unmatched.empty()) return refuse("the files hold no fabric with a firm and a group");
  json list = json::array();
  for (auto& [id, company] : companies) list.push_back(std::move(company));
  return publish(T::WarehouseFabricGroupImportStaged,
                 json{{"importId", text_of(c.data, "importId")},
                      {"priceEur", c.data.contains("priceEur") ? money(c.data["priceEur"]) : json(nullptr)},
                      {"companies", std::move(list)},
                      {"unmatched", std::move(unmatched)},
                      {"skippedCompanies", json::array()},
                      {"files", file_names},
                      {"producerFirm", c.data.contains("producerFirm") ? c.data["producerFirm"] : json(nullptr)}});
}

Ruling rule_fabric_group_confirm(const FirmState& s, const Command& c) {
  const std::string id = text_of(c.data, "importId");
  auto it = s.fabric_group_imports.find(id);
  if (it == s.fabric_group_imports.end()) return refuse("fabric group import " + id + " is not staged");
  // Having been staged does not tell whether an import is over, so the finished set is asked
  // separately; this keeps an import from being completed twice or completed after an abort.
  if (s.finished_imports.contains(id)) return refuse("fabric group import " + id + " is finished already");
  json fact = pick(it->second, T::WarehouseFabricGroupImportCompleted);
  // A producer firm named at confirmation replaces the one stored at staging; without one the
  // staged value stands.
  if (c.data.contains("producerFirm")) fact["producerFirm"] = c.data["producerFirm"];
  return publish(T::WarehouseFabricGroupImportCompleted, std::move(fact));
}

Ruling rule_fabric_group_abort(const FirmState& s, const Command& c) {
  const std::string id = text_of(c.data, "importId");
  if (!s.fabric_group_imports.contains(id)) return refuse("fabric group import " + id + " is not staged");
  if (s.finished_imports.contains(id)) return refuse("fabric group import " + id + " is finished already");
  // A successful abort is itself published as the rejected fact with a fixed reason, whereas the
  // two refusals above mean the abort did not take place.
  return publish(T::WarehouseFabricGroupImportRejected, json{{"importId", id}, {"reason", "aborted by the operator"}});
}

// ---- template imports -----------------------------------------------------------

Ruling rule_template_import(const FirmState& s, const Command& c) {
  static const std::map<std::string, std::vector<std::string>> kNames = {
      {"firm", {"firm", "company", "firm_slug", "slug"}},
      {"model", {"model", "name", "model_name"}},
      {"group", {"group", "price_group"}},
      {"price", {"price", "price_eur"}}};
  std::vector<Columns> columns;
  auto files = import_files(c, kNames, columns);
  if (!files) return refuse(files.error().message);
  const auto& [rows, file_names] = *files;

  // The count is of rows, not of different models, while the set keeps each group once: three rows
  // in groups A, A and B give 3 priced and 2 groups.
  struct Priced {
    std::int64_t count = 0;
    std::set<std::string> groups;
  };
  std::map<std::string, Priced> priced;  // firm id -> what it priced
  json unmatched = json::array();
  std::int64_t skipped = 0;
  std::set<std::string, std::less<>> model_names;
  // Lowered once before the loop, so each row needs a single lookup, not a pass over all models.
  for (const auto& [id, name] : s.models) model_names.insert(lower(name));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string model = cut(cell(rows[i], columns[i], "model"), 300);
    std::string firm_id;
    // The firm lookup stands last and fills firm_id, so the id is set whenever the row gets past
    // this test. A row of an unknown firm is therefore skipped, not unmatched; that list is for
    // unknown models alone.
    if (model.empty() || !price_text(cell(rows[i], columns[i], "price")) ||
        !firm_by_slug(s, cell(rows[i], columns[i], "firm"), &firm_id)) {
      ++skipped;
      continue;
    }
    if (!model_names.contains(lower(model))) {
      if (unmatched.size() < kMaxRows) unmatched.push_back({{"model", model}, {"reason", "no model of this name"}});
      continue;
    }
    Priced& p = priced[firm_id];
    ++p.count;
    // A blank group still leaves the row counted as priced; it just adds nothing to the groups.
    if (auto group = cell(rows[i], columns[i], "group"); !group.empty()) p.groups.insert(group);
  }
  json companies = json::array();
  for (const auto& [id, p] : priced) {
    // The ids in priced came from firm_by_slug, which took them from this same map, so at() finds
    // each one.
    const json& firm = s.firms.at(id);
    companies.push_back({{"firmId", id}, {"slug", text_of(firm, "slug")}, {"name", text_of(firm, "name")},
                         {"priced", p.count}, {"groups", static_cast<std::int64_t>(p.groups.size())}});
  }
  // Published even when no row was priced; the skipped and unmatched figures then tell the
  // outcome.
  return publish(T::WarehousePriceListImportTemplateCompleted,
                 json{{"importId", text_of(c.data, "importId")}, {"template", text_of(c.data, "template")},
                      {"companies", std::move(companies)}, {"unmatched", std::move(unmatched)},
                      {"skippedRows", skipped}, {"files", file_names}});
}

}  // namespace brovask::standin
