#pragma once
// The answers of the warehouse commands' own checks: the recurring forms as
// functions of the argument's key, and the fixed texts of each command.
// Every text is built by concatenation; a caller's text is never a format.
#include <cstddef>
#include <string>
#include <string_view>

namespace brovask::wh_text {

// "<key> is not a valid UUID"
std::string not_a_uuid(std::string_view key);
// "<key> must be <low>-<high> characters"
std::string length_between(std::string_view key, std::size_t low, std::size_t high);
// "<key> must be at most <high> characters"
std::string at_most_characters(std::string_view key, std::size_t high);
// "<key> is capped at <high> characters"
std::string capped_at(std::string_view key, std::size_t high);
// "<key> must be 0-100"
std::string percent_range(std::string_view key);
// "<key> is required"
std::string required(std::string_view key);

// Image lists of products and models.
inline constexpr std::string_view kTooManyImages = "at most 24 images are allowed";
inline constexpr std::string_view kImagePathLength = "image path must be 1-500 characters";

// Product composition.
inline constexpr std::string_view kCompositionSize = "a composition needs 1-40 modules";
inline constexpr std::string_view kModuleCodeLength = "module code must be 1-40 characters";
inline constexpr std::string_view kModuleSide = "side must be left, right or none";
inline constexpr std::string_view kModuleQty = "qty must be 1-20";

// Stock receipt, adjustment and counts.
inline constexpr std::string_view kReceiptQty = "qty must be a positive integer";
inline constexpr std::string_view kDeltaZero = "delta must not be zero";
inline constexpr std::string_view kCountedEmpty = "counted must not be empty";
inline constexpr std::string_view kCountedQtyNegative = "counted qty must not be negative";

// Stock reports, prices, the price configuration, firms and their price
// profiles, assortment and transfers, discount codes.
// "<key> must be non-negative"
std::string non_negative(std::string_view key);
// "<key> must be 0-<high>", the maximum written as a whole number.
std::string zero_to(std::string_view key, std::size_t high);
inline constexpr std::string_view kReofferOutcome = "outcome must be 'sellable' or 'scrapped'";
inline constexpr std::string_view kResalePrice = "price must be a positive number";
inline constexpr std::string_view kPriceNegative = "price must be a non-negative number";
inline constexpr std::string_view kCurrency = "currency must be a 3-letter uppercase ISO code";
inline constexpr std::string_view kOurPriceNegative = "ourPrice must be a non-negative number";
inline constexpr std::string_view kFabricPriceGroup = "group must be a roman numeral (I\u2013VII) or empty";
inline constexpr std::string_view kFabricPriceEur = "priceEur must be a number between 0 and 100000";
inline constexpr std::string_view kTransportMode = "transportMode must be fixed or percent";
inline constexpr std::string_view kPriceConfigEmpty = "price.config.set: send at least one field";
inline constexpr std::string_view kTransportSource = "transportSource must be perRow, flat or percent";
inline constexpr std::string_view kDoublingCount = "doublingCount must be 0-4";
inline constexpr std::string_view kTransferQty = "qty must be a positive integer";
inline constexpr std::string_view kDiscountCode = "code must be 3-40 uppercase letters and digits";
inline constexpr std::string_view kDiscountKind = "type must be percent or amount";
inline constexpr std::string_view kDiscountPercent = "percent value must be a whole number 1-100";
inline constexpr std::string_view kDiscountAmount = "amount value must be a positive sum";
inline constexpr std::string_view kDiscountValidTo = "validTo must be an ISO date (YYYY-MM-DD)";
// Models and their descriptive content.
inline constexpr std::string_view kModelName = "the model needs a name (1-200 characters)";
inline constexpr std::string_view kTooManyFunctions = "at most 50 functions are allowed";
inline constexpr std::string_view kFunction = "a function needs an icon (≤500) and a label (≤200)";
inline constexpr std::string_view kTooManySpecs = "at most 100 specification rows are allowed";
inline constexpr std::string_view kSpec = "a specification needs a label (≤200) and a value (≤2000)";
inline constexpr std::string_view kTooManyOptions = "at most 20 options are allowed";
inline constexpr std::string_view kOptionName = "an option needs a name (≤200)";
inline constexpr std::string_view kOptionValues = "an option needs 1-100 values";
inline constexpr std::string_view kOptionValue = "an option value must be 1-200 characters";

// A model's fabric table and variant list.
inline constexpr std::string_view kFabricsTableSize = "the fabrics table needs 1-5000 rows";
inline constexpr std::string_view kTooManyVariants = "at most 5000 variants are allowed";
// "<key> <value> is not a valid UUID", the value exactly as passed
std::string listed_id_not_valid(std::string_view key, std::string_view value);
// "<key> must be a number"
std::string not_a_number(std::string_view key);
// "<key> must be a non-negative number"
std::string not_non_negative(std::string_view key);

// Fabrics and their colour variants.
inline constexpr std::string_view kFabricImages = "images must hold at most 24 entries";
inline constexpr std::string_view kPriceGroupOnCreate = "priceGroup must be I–VI";
inline constexpr std::string_view kPriceGroupOnUpdate = "priceGroup must be I, II, III, IV, V, VI or empty";
inline constexpr std::string_view kColourName = "colour name must be 1-200 characters";

// Company catalogues.
inline constexpr std::string_view kCatalogFirmId = "catalog.firmId is not a valid UUID";
inline constexpr std::string_view kCatalogCompany = "catalog.company must be an object";
inline constexpr std::string_view kCatalogNodes = "catalog.nodes must be a non-empty array";
// Price-list and fabric-group imports.
inline constexpr std::string_view kMappingsCount = "mappings must hold 1-100 entries";
// "unknown target field \"<field>\""
std::string unknown_target_field(std::string_view field);
// "two columns mapped to \"<field>\""
std::string target_field_taken(std::string_view field);
inline constexpr std::string_view kTemplateKey = "template must be 1-40 lowercase letters, digits or dashes";
inline constexpr std::string_view kTemplateFiles = "upload the price list .xlsx";
inline constexpr std::string_view kEachFileSize = "each file must be 1 byte to ~4.5 MB";
inline constexpr std::string_view kStagedFileSize = "the file must be 1 byte to ~4.5 MB";
inline constexpr std::string_view kFabricGroupFiles =
    "upload one or two files — the .docx group map and the .xlsx collection sheet";
inline constexpr std::string_view kPriceEurRange = "priceEur must be 0-100000";

}  // namespace brovask::wh_text
