/*
 * Checks two kinds of request against fixed names and ranges and publishes each as one message. No
 * number is assigned and no document is produced here. set_numbering_config trims its texts before
 * testing them, whereas generate_document trims the deal id alone. In both, the first failed check
 * is returned and nothing is sent.
 */
#include "sales/document_requests.h"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

#include "base/unicode.h"
#include "base/record_read.h"
#include "sales/sales_input.h"

namespace brovask {
namespace {

// The refusal texts below spell out these names and the limits again, so a change here must be
// made there too.
constexpr std::array<std::string_view, 4> kSeries = {"invoice", "proforma", "credit_notice", "debit_notice"};
constexpr std::array<std::string_view, 5> kDocTypes = {"offer", "contract", "real-invoice", "supplier-request",
                                                       "internal-copy-invoice"};
constexpr std::size_t kPrefixMaxChars = 32;
constexpr std::int64_t kPadMax = 10;
constexpr std::int64_t kStartNumberMax = 1000000000;

// Exact comparison: "Invoice" does not match "invoice".
bool is_one_of(std::string_view text, std::span<const std::string_view> names) {
  return std::ranges::find(names, text) != names.end();
}

}  // namespace

// pad and startNumber stay empty when not given, which later keeps them out of the range checks
// and of the message.
Result<SetNumberingConfigInput> read_record(const nlohmann::json& value, std::type_identity<SetNumberingConfigInput>) {
  SetNumberingConfigInput out;
  FieldReader r(value, "SetNumberingConfigInput");
  r.required("documentType", out.documentType)
      .required("prefix", out.prefix)
      .optional("pad", out.pad)
      .optional("startNumber", out.startNumber);
  return r.finish(std::move(out));
}

Result<CommandReceipt> set_numbering_config(AppState& state, SetNumberingConfigInput input) {
  if (auto allowed = require_orders_permission(state, "create"); !allowed) return std::unexpected(allowed.error());
  const std::string series = trimmed_text(input.documentType);
  if (!is_one_of(series, kSeries))
    return fail("documentType must be one of invoice, proforma, credit_notice, debit_notice");
  const std::string prefix = trimmed_text(input.prefix);
  // Counts Unicode scalar values, not bytes: 32 Cyrillic letters pass although they take 64 bytes
  // in UTF-8.
  const std::size_t chars = scalar_count(prefix);
  if (chars < 1 || chars > kPrefixMaxChars) return fail("prefix must be 1\u201332 characters");
  // Both ends are allowed: 1 and 10 pass, 0 and 11 are refused. The comparison with 1 also catches
  // negative values, since the type is signed.
  if (input.pad && (*input.pad < 1 || *input.pad > kPadMax)) return fail("pad must be between 1 and 10");
  if (input.startNumber && (*input.startNumber < 1 || *input.startNumber > kStartNumberMax))
    return fail("startNumber must be between 1 and 1000000000");

  nlohmann::json data = {{"documentType", series}, {"prefix", prefix}};
  // No default is filled in, so the message itself shows whether a value was given.
  if (input.pad) data["pad"] = *input.pad;
  if (input.startNumber) data["startNumber"] = *input.startNumber;
  return bus_publish(state, Topic::InvoicingNumberingConfigured, data);
}

Result<CommandReceipt> generate_document(AppState& state, std::string dealId, std::string docType) {
  if (auto allowed = require_orders_permission(state, "create"); !allowed) return std::unexpected(allowed.error());
  const auto deal_id = trimmed_uuid(dealId);
  if (!deal_id) return fail("dealId is not a valid UUID");
  // The type is compared as given: no trimming, letter case counts.
  if (!is_one_of(docType, kDocTypes))
    return fail("docType must be one of contract, offer, internal-copy-invoice, real-invoice, supplier-request");
  // docType can go out as received, because it equals one of the listed names exactly.
  return bus_publish(state, Topic::DocumentsDocumentGenerate, {{"dealId", *deal_id}, {"docType", docType}});
}

}  // namespace brovask
