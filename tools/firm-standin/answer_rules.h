#pragma once
// The rules of the answers, one function a command topic, and the pieces
// they share. Internal to the firm stand-in.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "answers.h"

namespace brovask::standin {

// What a rule decides: facts, a refusal (with its reason), or nothing.
struct Ruling {
  std::vector<AnswerFact> facts;
  std::optional<std::string> refusal;
  std::string note;
};

Ruling publish(Topic topic, nlohmann::json data);
Ruling refuse(std::string reason);
Ruling nothing(std::string note);

using Rule = Ruling (*)(const FirmState&, const Command&);

// The members of the fact's schema (its published version).
const std::set<std::string, std::less<>>& fact_members(Topic topic);
// The command's data cut down to the members of the fact's schema.
nlohmann::json pick(const nlohmann::json& data, Topic topic);

std::string text_of(const nlohmann::json& data, std::string_view key);
std::string new_id();
// Money as the schemas write it: a number becomes its two-decimal text.
nlohmann::json money(const nlohmann::json& value);

// Imports (answers_imports.cpp).
Ruling rule_price_list_stage(const FirmState&, const Command&);
Ruling rule_price_list_confirm(const FirmState&, const Command&);
Ruling rule_price_list_void(const FirmState&, const Command&);
Ruling rule_price_list_publish(const FirmState&, const Command&);
Ruling rule_price_list_mapping(const FirmState&, const Command&);
Ruling rule_our_price(const FirmState&, const Command&);
Ruling rule_fabric_group_stage(const FirmState&, const Command&);
Ruling rule_fabric_group_confirm(const FirmState&, const Command&);
Ruling rule_fabric_group_abort(const FirmState&, const Command&);
Ruling rule_template_import(const FirmState&, const Command&);

// Documents (answers_documents.cpp).
// The text with &, <, >, " and ' written as HTML character references.
std::string html_escaped(std::string_view text);
Ruling rule_document_generate(const FirmState&, const Command&);

// Stock (answers_stock.cpp).
Ruling rule_stock_receive(const FirmState&, const Command&);
Ruling rule_stock_adjust(const FirmState&, const Command&);
Ruling rule_stock_count(const FirmState&, const Command&);
Ruling rule_stock_report(const FirmState&, const Command&);
Ruling rule_stock_reoffer(const FirmState&, const Command&);
Ruling rule_transfer(const FirmState&, const Command&);
Ruling rule_assortment_assign(const FirmState&, const Command&);
Ruling rule_assortment_revoke(const FirmState&, const Command&);
Ruling rule_discount_create(const FirmState&, const Command&);
Ruling rule_discount_revoke(const FirmState&, const Command&);
Ruling rule_price_set(const FirmState&, const Command&);

}  // namespace brovask::standin
