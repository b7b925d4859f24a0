/*
 * Checks and builds the payloads that carry a producer's price list from column mapping through
 * staging or template import to confirmation, publication or voiding. An importId ties the later
 * steps together: staging makes a new one, the template import accepts one or makes it, and the
 * lifecycle commands parse the one they are given. The handlers run a builder as an argument of
 * the publish call, so the input has been checked before that call begins. A builder stops at its
 * first error and returns no partial payload.
 */
#include "warehouse/price_list_commands.h"

#include <array>
#include <set>

#include "base/uuid.h"
#include "warehouse/frame.h"
#include "warehouse/texts.h"

namespace brovask {

using nlohmann::json;

namespace {

constexpr std::array<std::string_view, 8> target_fields = {"model", "fabric", "variant", "color",
                                                           "shade", "group",  "price",   "firm_code"};

// The match is exact and case-sensitive, so "price" is known and "Price" is not. Callers trim
// first.
bool is_target_field(std::string_view field) {
  for (auto known : target_fields)
    if (field == known) return true;
  return false;
}

// Works on bytes and accepts lower-case ASCII letters, digits and hyphens, 1 to 40 of them. For
// example "oak-2" passes, while "Oak" and "oak_2" fail.
bool is_template_key(std::string_view key) {
  if (key.empty() || key.size() > 40) return false;
  for (char c : key)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

}  // namespace

// Takes the input by value so that the entries can be trimmed in place and then moved into the
// payload.
Result<json> price_list_mapping_data(PriceListMappingSetInput input) {
  auto firm = wh::id_as_given("firmId", input.firm_id);
  if (!firm) return std::unexpected(firm.error());
  if (input.mappings.empty() || input.mappings.size() > 100) return fail(std::string(wh_text::kMappingsCount));
  std::set<std::string, std::less<>> taken;
  json mappings = json::array();
  for (auto& entry : input.mappings) {
    trim_in_place(entry.source_column);
    if (!wh::length_within(entry.source_column, 1, 200)) return fail(wh_text::length_between("sourceColumn", 1, 200));
    // Trimming comes before both the lookup and the duplicate test, so "price" and " price " count
    // as the same target.
    trim_in_place(entry.target_field);
    if (!is_target_field(entry.target_field)) return fail(wh_text::unknown_target_field(entry.target_field));
    // The set keeps its own copy of the text, so moving the entry on the next line does not
    // disturb later duplicate tests. As the targets are unique and come from eight known names, a
    // list of nine or more mappings fails here or earlier.
    if (!taken.insert(entry.target_field).second) return fail(wh_text::target_field_taken(entry.target_field));
    mappings.push_back({{"sourceColumn", std::move(entry.source_column)}, {"targetField", std::move(entry.target_field)}});
  }
  json data = {{"firmId", *firm}, {"mappings", std::move(mappings)}};
  auto sheet = wh::left_out(input.sheet);
  data["sheet"] = sheet ? json(*sheet) : json(nullptr);
  return data;
}

Result<json> price_list_template_import_data(PriceListTemplateImportInput input) {
  trim_in_place(input.template_key);
  if (!is_template_key(input.template_key)) return fail(std::string(wh_text::kTemplateKey));
  if (input.files.empty() || input.files.size() > 2) return fail(std::string(wh_text::kTemplateFiles));
  auto files = validate_upload_files(input.files);
  if (!files) return std::unexpected(files.error());
  // Runs after the file checks, so a call with bad files reports those first, even if its import
  // id is bad too.
  auto import_id = import_id_or_new(input.import_id);
  if (!import_id) return std::unexpected(import_id.error());
  json data = json::object();
  data["files"] = std::move(*files);
  data["importId"] = std::move(*import_id);
  data["template"] = std::move(input.template_key);
  return data;
}

Result<json> price_list_stage_data(PriceListStageFileInput input) {
  auto firm = wh::id_as_given("firmId", input.firm_id);
  if (!firm) return std::unexpected(firm.error());
  trim_in_place(input.file_name);
  if (!wh::length_within(input.file_name, 1, 300)) return fail(wh_text::length_between("fileName", 1, 300));
  trim_in_place(input.file_base64);
  // The limit counts the bytes of the Base64 text, not of the decoded file. Four characters of
  // Base64 carry three bytes, so the file itself is about a quarter smaller.
  if (input.file_base64.empty() || input.file_base64.size() > upload_text_max_bytes)
    return fail(std::string(wh_text::kStagedFileSize));
  // The id is made once the input has passed. Staging the same file twice gives two different ids,
  // so a repeat cannot be recognised by its importId.
  auto import_id = new_uuid_text();
  if (!import_id) return std::unexpected(import_id.error());
  json data = json::object();
  data["fileBase64"] = std::move(input.file_base64);
  data["fileName"] = std::move(input.file_name);
  data["firmId"] = std::move(*firm);
  data["importId"] = std::move(*import_id);
  return data;
}

Result<json> price_list_import_data(std::string_view import_id) {
  auto id = parse_import_id(import_id);
  if (!id) return std::unexpected(id.error());
  return json{{"importId", std::move(*id)}};
}

// Extends the plain {importId} payload. A blank reason is dropped without error, but one that is
// present must have 3 to 300 characters, so "ok" fails the command.
Result<json> price_list_void_data(std::string_view import_id, const std::optional<std::string>& reason) {
  auto data = price_list_import_data(import_id);
  if (!data) return data;
  if (auto why = wh::left_out(reason)) {
    if (!wh::length_within(*why, 3, 300)) return fail(wh_text::length_between("reason", 3, 300));
    (*data)["reason"] = std::move(*why);
  }
  return data;
}

Result<CommandReceipt> wh_price_list_mapping_set(AppState& state, PriceListMappingSetInput input) {
  return wh::publish_warehouse(state, Topic::WarehousePriceListMappingSet, price_list_mapping_data(std::move(input)));
}

Result<CommandReceipt> wh_price_list_template_import(AppState& state, PriceListTemplateImportInput input) {
  return wh::publish_warehouse(state, Topic::WarehousePriceListImportTemplate,
                               price_list_template_import_data(std::move(input)));
}

Result<CommandReceipt> wh_price_list_stage_from_file(AppState& state, PriceListStageFileInput input) {
  return wh::publish_warehouse(state, Topic::WarehousePriceListStageFromFile, price_list_stage_data(std::move(input)));
}

Result<CommandReceipt> wh_price_list_confirm(AppState& state, std::string import_id) {
  return wh::publish_warehouse(state, Topic::WarehousePriceListConfirm, price_list_import_data(import_id));
}

// Sends the same payload as the confirm command; the topic alone tells the two steps apart.
Result<CommandReceipt> wh_price_list_publish(AppState& state, std::string import_id) {
  return wh::publish_warehouse(state, Topic::WarehousePriceListPublish, price_list_import_data(import_id));
}

Result<CommandReceipt> wh_price_list_void(AppState& state, std::string import_id, std::optional<std::string> reason) {
  return wh::publish_warehouse(state, Topic::WarehousePriceListVoid, price_list_void_data(import_id, reason));
}

}  // namespace brovask
