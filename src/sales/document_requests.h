#pragma once
// Asking the firm's document services: how a series of invoicing documents
// is numbered, and the issue of a document for a deal. Both check the
// caller's (orders, create) permission first and publish without a message
// id of their own, so every call is a message of its own.
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "outbox/publish.h"
#include "state/app_state.h"

namespace brovask {

// The `input` argument of set_numbering_config: an object, or an array of
// exactly its four values in this order.
struct SetNumberingConfigInput {
  std::string documentType;  // invoice, proforma, credit_notice or debit_notice
  std::string prefix;
  std::optional<std::int64_t> pad;          // 1 to 10
  std::optional<std::int64_t> startNumber;  // 1 to 1000000000
};

Result<SetNumberingConfigInput> read_record(const nlohmann::json& value, std::type_identity<SetNumberingConfigInput>);

// Publishes invoicing.numbering.configured with the trimmed series and
// prefix, and pad and startNumber only when given.
Result<CommandReceipt> set_numbering_config(AppState& state, SetNumberingConfigInput input);

// Publishes documents.document.generate for the deal; the issued document
// comes back as a fact.
Result<CommandReceipt> generate_document(AppState& state, std::string dealId, std::string docType);

}  // namespace brovask
