#include "warehouse/import_records.h"

#include "base/record_read.h"
#include "base/unicode.h"
#include "base/uuid.h"
#include "warehouse/frame.h"
#include "warehouse/texts.h"

namespace brovask {

using nlohmann::json;

Result<PriceListMappingEntry> read_record(const json& value, std::type_identity<PriceListMappingEntry>) {
  PriceListMappingEntry out;
  FieldReader r(value, "PriceListMappingEntry");
  r.required("sourceColumn", out.source_column).required("targetField", out.target_field);
  return r.finish(std::move(out));
}

Result<PriceListMappingSetInput> read_record(const json& value, std::type_identity<PriceListMappingSetInput>) {
  PriceListMappingSetInput out;
  FieldReader r(value, "PriceListMappingSetInput");
  r.required("firmId", out.firm_id).optional("sheet", out.sheet).required("mappings", out.mappings);
  return r.finish(std::move(out));
}

Result<FabricGroupImportFileInput> read_record(const json& value, std::type_identity<FabricGroupImportFileInput>) {
  FabricGroupImportFileInput out;
  FieldReader r(value, "FabricGroupImportFileInput");
  r.required("fileName", out.file_name).required("base64", out.base64);
  return r.finish(std::move(out));
}

Result<PriceListTemplateImportInput> read_record(const json& value, std::type_identity<PriceListTemplateImportInput>) {
  PriceListTemplateImportInput out;
  FieldReader r(value, "PriceListTemplateImportInput");
  r.required("template", out.template_key).optional("importId", out.import_id).required("files", out.files);
  return r.finish(std::move(out));
}

Result<PriceListStageFileInput> read_record(const json& value, std::type_identity<PriceListStageFileInput>) {
  PriceListStageFileInput out;
  FieldReader r(value, "PriceListStageFileInput");
  r.required("firmId", out.firm_id).required("fileName", out.file_name).required("fileBase64", out.file_base64);
  return r.finish(std::move(out));
}

Result<FabricGroupImportInput> read_record(const json& value, std::type_identity<FabricGroupImportInput>) {
  FabricGroupImportInput out;
  FieldReader r(value, "FabricGroupImportInput");
  r.optional("priceEur", out.price_eur)
      .optional("importId", out.import_id)
      .optional("producerFirm", out.producer_firm)
      .required("files", out.files);
  return r.finish(std::move(out));
}

Result<FabricGroupImportPhaseInput> read_record(const json& value, std::type_identity<FabricGroupImportPhaseInput>) {
  FabricGroupImportPhaseInput out;
  FieldReader r(value, "FabricGroupImportPhaseInput");
  r.required("importId", out.import_id);
  return r.finish(std::move(out));
}

void trim_in_place(std::string& text) {
  std::string_view kept = trim_white_space(text);
  if (kept.size() == text.size()) return;
  const std::size_t start = static_cast<std::size_t>(kept.data() - text.data());
  const std::size_t length = kept.size();
  text.erase(start + length);
  text.erase(0, start);
}

Result<json> validate_upload_files(std::vector<FabricGroupImportFileInput>& files) {
  json out = json::array();
  for (auto& file : files) {
    trim_in_place(file.file_name);
    if (!wh::length_within(file.file_name, 1, 300)) return fail(wh_text::length_between("fileName", 1, 300));
    trim_in_place(file.base64);
    if (file.base64.empty() || file.base64.size() > upload_text_max_bytes)
      return fail(std::string(wh_text::kEachFileSize));
    json object = json::object();
    object["base64"] = std::move(file.base64);
    object["fileName"] = std::move(file.file_name);
    out.push_back(std::move(object));
  }
  return out;
}

Result<std::string> parse_import_id(std::string_view text) { return wh::id_as_given("importId", text); }

Result<std::string> import_id_or_new(std::optional<std::string>& given) {
  if (given) return std::move(*given);
  return new_uuid_text();
}

}  // namespace brovask
