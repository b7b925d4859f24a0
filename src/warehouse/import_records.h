#pragma once
// The records of the price-list and fabric-group imports, the per-file
// checks they share and the import id rule. An uploaded file's content is
// Base64 text that the bus side reads: it is copied once, from the
// arguments into the record, trimmed in place and moved into `data`, never
// decoded or parsed here.
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace brovask {

// One column assignment; the positional form is [sourceColumn, targetField].
// Other keys of the object form (a `transform`, say) are ignored.
struct PriceListMappingEntry {
  std::string source_column;
  std::string target_field;
};
Result<PriceListMappingEntry> read_record(const nlohmann::json& value, std::type_identity<PriceListMappingEntry>);

// [firmId, sheet, mappings]
struct PriceListMappingSetInput {
  std::string firm_id;
  std::optional<std::string> sheet;
  std::vector<PriceListMappingEntry> mappings;
};
Result<PriceListMappingSetInput> read_record(const nlohmann::json& value,
                                             std::type_identity<PriceListMappingSetInput>);

// One uploaded file: [fileName, base64].
struct FabricGroupImportFileInput {
  std::string file_name;
  std::string base64;
};
Result<FabricGroupImportFileInput> read_record(const nlohmann::json& value,
                                               std::type_identity<FabricGroupImportFileInput>);

// [template, importId, files]
struct PriceListTemplateImportInput {
  std::string template_key;
  std::optional<std::string> import_id;
  std::vector<FabricGroupImportFileInput> files;
};
Result<PriceListTemplateImportInput> read_record(const nlohmann::json& value,
                                                 std::type_identity<PriceListTemplateImportInput>);

// [firmId, fileName, fileBase64]
struct PriceListStageFileInput {
  std::string firm_id;
  std::string file_name;
  std::string file_base64;
};
Result<PriceListStageFileInput> read_record(const nlohmann::json& value, std::type_identity<PriceListStageFileInput>);

// [priceEur, importId, producerFirm, files]
struct FabricGroupImportInput {
  std::optional<double> price_eur;
  std::optional<std::string> import_id;
  std::optional<std::string> producer_firm;
  std::vector<FabricGroupImportFileInput> files;
};
Result<FabricGroupImportInput> read_record(const nlohmann::json& value, std::type_identity<FabricGroupImportInput>);

// [importId], the key required.
struct FabricGroupImportPhaseInput {
  std::string import_id;
};
Result<FabricGroupImportPhaseInput> read_record(const nlohmann::json& value,
                                                std::type_identity<FabricGroupImportPhaseInput>);

// The most Base64 text one uploaded file may hold, in bytes.
inline constexpr std::size_t upload_text_max_bytes = 6'000'000;

// Removes Unicode White_Space from both ends of `text`, in place.
void trim_in_place(std::string& text);

// The files' objects {base64, fileName}, trimmed, in their order, or the
// first failing file's text: a name of 1-300 characters, then content of
// 1 to 6,000,000 bytes of text. The contents are moved out of `files`.
Result<nlohmann::json> validate_upload_files(std::vector<FabricGroupImportFileInput>& files);

// The trimmed import id when it parses as a UUID, as written; otherwise
// "importId is not a valid UUID".
Result<std::string> parse_import_id(std::string_view text);

// The given import id exactly as passed, or a new version-4 id.
Result<std::string> import_id_or_new(std::optional<std::string>& given);

}  // namespace brovask
