/*
 * Turns a command into the facts that answer it, judged against a state it only reads.
 * answer_command finds the topic's entry in the rules table, runs its rule and checks the
 * resulting facts against their schemas. A rule ends in publish, refuse or nothing. A refusal, or
 * a fact that fails its check, becomes the refusal fact named in the table entry; where the entry
 * names none, only a note is left. The catalogue rules live here, and the helpers at the end also
 * serve the rules for imports, documents and stock.
 */
#include "answers.h"

#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "answer_rules.h"
#include "base/uuid.h"
#include "envelope/envelope.h"
#include "envelope/schema_document.h"
#include "envelope/schema_registry.h"

namespace brovask::standin {
namespace {

using nlohmann::json;
using T = Topic;

// Takes any map keyed by id, because the state keeps names, product records and JSON objects under
// such keys.
bool known(const auto& map, const std::string& id) { return map.find(id) != map.end(); }

// An optional reference to another record: absent and null are fine, any
// other value must name a known one.
bool names_unknown(const json& data, std::string_view key, const auto& map) {
  // Only text is looked up. A value of another type counts as no reference here, while an empty
  // string is looked up like any other id.
  auto it = data.find(key);
  return it != data.end() && it->is_string() && !known(map, it->get<std::string>());
}

// ---- catalogue ----------------------------------------------------------------

Ruling category_create(const FirmState& s, const Command& c) {
  const std::string id = text_of(c.data, "categoryId");
  if (known(s.categories, id)) return refuse("category " + id + " already exists");
  // The new id is not in the state yet, so a category that names itself as its parent is refused
  // here too.
  if (names_unknown(c.data, "parentId", s.categories))
    return refuse("parent category " + text_of(c.data, "parentId") + " does not exist");
  return publish(T::WarehouseCategoryCreated, pick(c.data, T::WarehouseCategoryCreated));
}

Ruling category_update(const FirmState& s, const Command& c) {
  const std::string id = text_of(c.data, "categoryId");
  if (!known(s.categories, id)) return refuse("category " + id + " does not exist");
  if (names_unknown(c.data, "parentId", s.categories))
    return refuse("parent category " + text_of(c.data, "parentId") + " does not exist");
  // The category is known by now, so names_unknown accepts its own id as a parent; only this
  // comparison catches it.
  if (text_of(c.data, "parentId") == id) return refuse("a category cannot be its own parent");
  return publish(T::WarehouseCategoryUpdated, pick(c.data, T::WarehouseCategoryUpdated));
}

Ruling category_delete(const FirmState& s, const Command& c) {
  const std::string id = text_of(c.data, "categoryId");
  auto it = s.categories.find(id);
  if (it == s.categories.end()) return refuse("category " + id + " does not exist");
  // The name comes from the state, because the rule reads nothing but the id from the command.
  return publish(T::WarehouseCategoryDeleted, json{{"categoryId", id}, {"name", it->second}});
}

Ruling product_create(const FirmState& s, const Command& c) {
  const std::string id = text_of(c.data, "productId");
  const std::string code = text_of(c.data, "code");
  // Deleted products stay in the map, so their ids remain taken, while the loop below skips them
  // and frees their codes. If a deleted product had code AB1, a new product may use AB1 but not
  // the old id.
  if (known(s.products, id)) return refuse("product " + id + " already exists");
  for (const auto& [other, product] : s.products)
    if (!product.deleted && product.code == code) return refuse("product code " + code + " is already taken");
  if (names_unknown(c.data, "categoryId", s.categories))
    return refuse("category " + text_of(c.data, "categoryId") + " does not exist");
  json fact = pick(c.data, T::WarehouseProductCreated);
  // The display names a real service adds from its own records.
  if (auto m = s.models.find(text_of(c.data, "modelId")); m != s.models.end()) fact["modelName"] = m->second;
  // Two lookups chain here: the variant gives the fabric's id, and that id gives the fabric's
  // name. The id found this way replaces a fabricId sent with the command. An unknown variant is
  // no ground for refusal; the fact just goes without these additions.
  if (auto v = s.variants.find(text_of(c.data, "fabricVariantId")); v != s.variants.end()) {
    fact["fabricId"] = v->second;
    if (auto f = s.fabrics.find(v->second); f != s.fabrics.end()) fact["fabricName"] = f->second;
  }
  // An unknown category was refused above, so a miss here means that the command named none as
  // text.
  if (auto k = s.categories.find(text_of(c.data, "categoryId")); k != s.categories.end()) fact["categoryName"] = k->second;
  return publish(T::WarehouseProductCreated, std::move(fact));
}

Ruling product_update(const FirmState& s, const Command& c) {
  const std::string id = text_of(c.data, "productId");
  if (!s.live_product(id)) return refuse("product " + id + " does not exist");
  if (names_unknown(c.data, "categoryId", s.categories))
    return refuse("category " + text_of(c.data, "categoryId") + " does not exist");
  return publish(T::WarehouseProductUpdated, pick(c.data, T::WarehouseProductUpdated));
}

Ruling product_delete(const FirmState& s, const Command& c) {
  const std::string id = text_of(c.data, "productId");
  if (!s.live_product(id)) return refuse("product " + id + " does not exist");
  return publish(T::WarehouseProductDeleted, pick(c.data, T::WarehouseProductDeleted));
}

// Judges only whether the product may be changed; the shape of the composition is left to the
// schema check in answer_command.
Ruling composition_set(const FirmState& s, const Command& c) {
  const std::string id = text_of(c.data, "productId");
  if (!s.live_product(id)) return refuse("product " + id + " does not exist");
  return publish(T::WarehouseProductCompositionChanged, pick(c.data, T::WarehouseProductCompositionChanged));
}

// Shared by create and update, so that both write the price alike: a number becomes text, a price
// already in text stays as it is, and an absent one is not added.
json fabric_fact(const Command& c, Topic topic) {
  json fact = pick(c.data, topic);
  if (auto it = fact.find("priceEur"); it != fact.end()) *it = money(*it);
  return fact;
}

Ruling fabric_create(const FirmState& s, const Command& c) {
  const std::string id = text_of(c.data, "fabricId");
  if (known(s.fabrics, id)) return refuse("fabric " + id + " already exists");
  if (names_unknown(c.data, "parentId", s.fabrics)) return refuse("parent fabric " + text_of(c.data, "parentId") + " does not exist");
  return publish(T::WarehouseFabricCreated, fabric_fact(c, T::WarehouseFabricCreated));
}

Ruling fabric_update(const FirmState& s, const Command& c) {
  const std::string id = text_of(c.data, "fabricId");
  if (!known(s.fabrics, id)) return refuse("fabric " + id + " does not exist");
  return publish(T::WarehouseFabricUpdated, fabric_fact(c, T::WarehouseFabricUpdated));
}

Ruling fabric_delete(const FirmState& s, const Command& c) {
  const std::string id = text_of(c.data, "fabricId");
  auto it = s.fabrics.find(id);
  if (it == s.fabrics.end()) return refuse("fabric " + id + " does not exist");
  return publish(T::WarehouseFabricDeleted, json{{"fabricId", id}, {"name", it->second}});
}

// The table gives variant commands no refusal fact, so failed checks end in nothing, and the note
// alone carries the cause.
Ruling variant_create(const FirmState& s, const Command& c) {
  const std::string id = text_of(c.data, "variantId");
  if (known(s.variants, id)) return nothing("fabric variant " + id + " already exists");
  // The fabric is required here, unlike a reference checked by names_unknown: a missing fabricId
  // reads as empty text and is looked up as such.
  if (!known(s.fabrics, text_of(c.data, "fabricId"))) return nothing("fabric " + text_of(c.data, "fabricId") + " does not exist");
  return publish(T::WarehouseFabricVariantCreated, pick(c.data, T::WarehouseFabricVariantCreated));
}

Ruling variant_update(const FirmState& s, const Command& c) {
  const std::string id = text_of(c.data, "variantId");
  if (!known(s.variants, id)) return nothing("fabric variant " + id + " does not exist");
  return publish(T::WarehouseFabricVariantUpdated, pick(c.data, T::WarehouseFabricVariantUpdated));
}

Ruling model_create(const FirmState& s, const Command& c) {
  const std::string id = text_of(c.data, "modelId");
  if (known(s.models, id)) return nothing("model " + id + " already exists");
  if (names_unknown(c.data, "categoryId", s.categories))
    return nothing("category " + text_of(c.data, "categoryId") + " does not exist");
  return publish(T::WarehouseModelCreated, pick(c.data, T::WarehouseModelCreated));
}

Ruling model_update(const FirmState& s, const Command& c) {
  const std::string id = text_of(c.data, "modelId");
  if (!known(s.models, id)) return nothing("model " + id + " does not exist");
  return publish(T::WarehouseModelUpdated, pick(c.data, T::WarehouseModelUpdated));
}

Ruling model_variants(const FirmState& s, const Command& c) {
  const std::string id = text_of(c.data, "modelId");
  if (!known(s.models, id)) return nothing("model " + id + " does not exist");
  // An absent list counts as empty, and entries that are not text are passed over. The first
  // unknown variant ends the rule, so the list is published whole or not at all.
  for (const json& v : c.data.value("variantIds", json::array()))
    if (v.is_string() && !known(s.variants, v.get<std::string>()))
      return nothing("fabric variant " + v.get<std::string>() + " does not exist");
  return publish(T::WarehouseModelVariantsDefined, pick(c.data, T::WarehouseModelVariantsDefined));
}

Ruling model_fabrics(const FirmState& s, const Command& c) {
  const std::string id = text_of(c.data, "modelId");
  if (!known(s.models, id)) return refuse("model " + id + " does not exist");
  // A row without a text fabricId is looked up as empty text, not skipped; only rows that are not
  // objects are passed over. This rule can refuse where model_variants leaves a note, since its
  // table entry has a refusal fact.
  for (const json& row : c.data.value("rows", json::array()))
    if (row.is_object() && !known(s.fabrics, text_of(row, "fabricId")))
      return refuse("fabric " + text_of(row, "fabricId") + " does not exist");
  return publish(T::WarehouseModelFabricsDefined, pick(c.data, T::WarehouseModelFabricsDefined));
}

Ruling producer_fabric_price(const FirmState& s, const Command& c) {
  if (!known(s.firms, text_of(c.data, "firmId"))) return refuse("firm " + text_of(c.data, "firmId") + " does not exist");
  if (!known(s.fabrics, text_of(c.data, "fabricId")))
    return refuse("fabric " + text_of(c.data, "fabricId") + " does not exist");
  return publish(T::WarehouseProducerFabricPriceChanged, pick(c.data, T::WarehouseProducerFabricPriceChanged));
}

// Needs nothing from the state; the unnamed parameter is there to fit the Rule signature. Only the
// schema check in answer_command can still stop this fact.
Ruling price_config(const FirmState&, const Command& c) {
  return publish(T::WarehousePriceConfigChanged, pick(c.data, T::WarehousePriceConfigChanged));
}

Ruling firm_profile(const FirmState& s, const Command& c) {
  if (!known(s.firms, text_of(c.data, "firmId"))) return refuse("firm " + text_of(c.data, "firmId") + " does not exist");
  return publish(T::WarehouseFirmPriceProfileChanged, pick(c.data, T::WarehouseFirmPriceProfileChanged));
}

Ruling catalog_publish(const FirmState& s, const Command& c) {
  if (!known(s.firms, text_of(c.data, "firmId"))) return refuse("firm " + text_of(c.data, "firmId") + " does not exist");
  return publish(T::WarehouseCompanyCatalogPublished, pick(c.data, T::WarehouseCompanyCatalogPublished));
}

// Catalogs are keyed by the firm's id, so the firm alone identifies the one to delete.
Ruling catalog_delete(const FirmState& s, const Command& c) {
  const std::string firm = text_of(c.data, "firmId");
  if (!known(s.catalogs, firm)) return refuse("firm " + firm + " has no published catalog");
  return publish(T::WarehouseCompanyCatalogDeleted, pick(c.data, T::WarehouseCompanyCatalogDeleted));
}

Ruling firm_create(const FirmState& s, const Command& c) {
  const std::string id = text_of(c.data, "firmId");
  if (known(s.firms, id)) return nothing("firm " + id + " already exists");
  // Firms are keyed by id, so finding a taken slug needs a scan. A missing slug reads as empty
  // text on both sides, and two firms without one therefore clash.
  for (const auto& [other, firm] : s.firms)
    if (text_of(firm, "slug") == text_of(c.data, "slug")) return nothing("firm slug " + text_of(c.data, "slug") + " is taken");
  return publish(T::WarehouseFirmCreated, pick(c.data, T::WarehouseFirmCreated));
}

// Keeps a topic in the table, so that answers_topic accepts it, though no fact is published for
// it.
Ruling no_fact(const FirmState&, const Command& c) { return nothing("no fact answers " + c.topic); }

// When rejected is empty, answer_command can report a refusal only as a note.
struct CommandRule {
  Rule rule;
  std::optional<Topic> rejected;  // the family's refusal fact, where it has one
};

// Built once, on the first call. The keys are views of string literals, which live as long as the
// program; a key made from a temporary string would dangle. A new entry also makes answers_topic
// accept its topic. One rule may serve several topics, as rule_stock_report does for four reports.
const std::unordered_map<std::string_view, CommandRule>& rules() {
  static const std::unordered_map<std::string_view, CommandRule> table = {
      {"warehouse.category.create", {category_create, T::WarehouseCategoryRejected}},
      {"warehouse.category.update", {category_update, T::WarehouseCategoryRejected}},
      {"warehouse.category.delete", {category_delete, T::WarehouseCategoryRejected}},
      {"warehouse.product.create", {product_create, T::WarehouseProductRejected}},
      {"warehouse.product.update", {product_update, T::WarehouseProductRejected}},
      {"warehouse.product.delete", {product_delete, T::WarehouseProductRejected}},
      {"warehouse.product.composition.set", {composition_set, T::WarehouseProductCompositionRejected}},
      {"warehouse.fabric.create", {fabric_create, T::WarehouseFabricRejected}},
      {"warehouse.fabric.update", {fabric_update, T::WarehouseFabricRejected}},
      {"warehouse.fabric.delete", {fabric_delete, T::WarehouseFabricRejected}},
      {"warehouse.fabric.variant.create", {variant_create, std::nullopt}},
      {"warehouse.fabric.variant.update", {variant_update, std::nullopt}},
      {"warehouse.model.create", {model_create, std::nullopt}},
      {"warehouse.model.update", {model_update, std::nullopt}},
      {"warehouse.model.variants.define", {model_variants, std::nullopt}},
      {"warehouse.model.fabrics.define", {model_fabrics, T::WarehouseModelFabricsRejected}},
      {"warehouse.producer.fabric.price.set", {producer_fabric_price, T::WarehouseProducerFabricPriceRejected}},
      {"warehouse.price.row.promo.set", {no_fact, std::nullopt}},
      {"warehouse.price.row.surcharge.set", {no_fact, std::nullopt}},
      {"warehouse.price.config.set", {price_config, std::nullopt}},
      {"warehouse.firm.price.profile.set", {firm_profile, T::WarehouseFirmPriceProfileRejected}},
      {"warehouse.company.catalog.publish", {catalog_publish, T::WarehouseCompanyCatalogRejected}},
      {"warehouse.company.catalog.delete", {catalog_delete, T::WarehouseCompanyCatalogRejected}},
      {"warehouse.firm.create", {firm_create, std::nullopt}},
      {"warehouse.stock.receive", {rule_stock_receive, std::nullopt}},
      {"warehouse.stock.adjust", {rule_stock_adjust, std::nullopt}},
      {"warehouse.stock.count.complete", {rule_stock_count, std::nullopt}},
      {"warehouse.stock.return.report", {rule_stock_report, std::nullopt}},
      {"warehouse.stock.damage.report", {rule_stock_report, std::nullopt}},
      {"warehouse.stock.stale.report", {rule_stock_report, std::nullopt}},
      {"warehouse.stock.resale.report", {rule_stock_report, std::nullopt}},
      {"warehouse.stock.reoffer.report", {rule_stock_reoffer, std::nullopt}},
      {"warehouse.transfer.request", {rule_transfer, T::WarehouseTransferRejected}},
      {"warehouse.stock.dispatch", {rule_transfer, T::WarehouseTransferRejected}},
      {"warehouse.assortment.assign", {rule_assortment_assign, std::nullopt}},
      {"warehouse.assortment.revoke", {rule_assortment_revoke, std::nullopt}},
      {"warehouse.discount.code.create", {rule_discount_create, std::nullopt}},
      {"warehouse.discount.code.revoke", {rule_discount_revoke, std::nullopt}},
      {"warehouse.price.set", {rule_price_set, std::nullopt}},
      {"warehouse.price.list.stage.from.file", {rule_price_list_stage, T::WarehousePriceListRejected}},
      {"warehouse.price.list.mapping.set", {rule_price_list_mapping, T::WarehousePriceListRejected}},
      {"warehouse.price.list.confirm", {rule_price_list_confirm, T::WarehousePriceListRejected}},
      {"warehouse.price.list.void", {rule_price_list_void, T::WarehousePriceListRejected}},
      {"warehouse.price.list.publish", {rule_price_list_publish, T::WarehousePriceListRejected}},
      {"warehouse.our.price.set", {rule_our_price, std::nullopt}},
      {"warehouse.fabric.group.import.from.file", {rule_fabric_group_stage, T::WarehouseFabricGroupImportRejected}},
      {"warehouse.fabric.group.import.stage", {rule_fabric_group_stage, T::WarehouseFabricGroupImportRejected}},
      {"warehouse.fabric.group.import.confirm", {rule_fabric_group_confirm, T::WarehouseFabricGroupImportRejected}},
      {"warehouse.fabric.group.import.abort", {rule_fabric_group_abort, T::WarehouseFabricGroupImportRejected}},
      {"warehouse.price.list.import.template", {rule_template_import, T::WarehousePriceListImportTemplateRejected}},
      {"documents.document.generate", {rule_document_generate, std::nullopt}},
  };
  return table;
}

// A reason as the refusal facts take it: 3 to 300 characters.
std::string reason_text(std::string reason) {
  // cut starts at the full length, so a reason of 300 characters or fewer keeps all its bytes.
  std::size_t count = 0, cut = reason.size();
  for (std::size_t i = 0; i < reason.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted. A two-byte letter
    // such as C5 82 thus counts once: C5 is counted, and 82 is skipped because 82 & C0 is 80.
    if ((static_cast<unsigned char>(reason[i]) & 0xC0) == 0x80) continue;
    // The 301st character marks the cut at its first byte, which keeps 300 whole characters and
    // never splits one. With 301 ASCII letters, cut is 300.
    if (++count > 300) {
      cut = i;
      break;
    }
  }
  reason.resize(cut);
  // A reason of two characters or fewer, the empty one included, is replaced whole.
  if (count < 3) reason = "rejected";
  return reason;
}

// The refusal fact of a command: the ids the command names, the texts the
// schema asks for, and the reason.
json rejection(Topic topic, const FirmState& s, const Command& c, const std::string& reason) {
  // Starts from what the command and the refusal schema have in common; the blocks below only fill
  // gaps.
  json fact = pick(c.data, topic);
  const std::set<std::string, std::less<>>& members = fact_members(topic);
  // Writes a member only if the schema has it and the command gave no non-empty text for it. The
  // command's own name or code therefore wins over the one in the state.
  auto fill = [&](const char* key, std::string value) {
    if (members.contains(key) && (!fact.contains(key) || !fact[key].is_string() || fact[key].get<std::string>().empty()))
      fact[key] = std::move(value);
  };
  if (topic == T::WarehouseCategoryRejected) {
    auto it = s.categories.find(text_of(c.data, "categoryId"));
    fill("name", it != s.categories.end() ? it->second : "unknown");
  }
  if (topic == T::WarehouseProductRejected) {
    auto it = s.products.find(text_of(c.data, "productId"));
    // A stored code shorter than two bytes is passed over in favour of the fixed word. The search
    // does not look at the deleted flag, so a deleted product still supplies its code.
    fill("code", it != s.products.end() && it->second.code.size() >= 2 ? it->second.code : "unknown");
  }
  if (topic == T::WarehouseFabricRejected) {
    auto it = s.fabrics.find(text_of(c.data, "fabricId"));
    // Falls back to empty text, not to the fixed word used for categories and products.
    fill("name", it != s.fabrics.end() ? it->second : "");
  }
  if (topic == T::WarehouseCompanyCatalogRejected) {
    // contains must come first: c.data is const here, and the const operator[] of nlohmann::json
    // requires the key to exist. The slug is sought in the command, then in the firm's published
    // catalog, and last replaced by a fixed word.
    std::string slug = c.data.contains("company") ? text_of(c.data["company"], "slug") : std::string();
    if (slug.empty())
      if (auto it = s.catalogs.find(text_of(c.data, "firmId")); it != s.catalogs.end()) slug = it->second;
    fill("companySlug", slug.empty() ? "unknown" : slug);
  }
  // Assigned directly and not through fill, so it overwrites a reason that pick may have copied
  // from the command.
  fact["reason"] = reason_text(reason);
  return fact;
}

}  // namespace

// Leaves refusal unset, which is how answer_command knows that the facts are meant to go out.
Ruling publish(Topic topic, json data) { return Ruling{{AnswerFact{topic, std::move(data)}}, std::nullopt, {}}; }
// The optional being set is what marks a refusal, so even an empty reason counts as one.
Ruling refuse(std::string reason) { return Ruling{{}, std::move(reason), {}}; }
// Passes through answer_command as a success without facts, so it never leads to a refusal fact,
// even where the table names one.
Ruling nothing(std::string note) { return Ruling{{}, std::nullopt, std::move(note)}; }

const std::set<std::string, std::less<>>& fact_members(Topic topic) {
  // The schema document is parsed once, on the first call, and the returned references stay valid
  // until the program ends. Slots are filled in topic_at order but read by the enum's value, so
  // the two numberings must agree.
  static const std::vector<std::set<std::string, std::less<>>> members = [] {
    std::vector<std::set<std::string, std::less<>>> out(kTopicCount);
    const json document = json::parse(embedded_schema_document());
    for (std::size_t i = 0; i < kTopicCount; ++i) {
      const Topic t = topic_at(i);
      auto entry = document.find(std::string(topic_name(t)));
      // A topic without a schema entry keeps an empty set, and pick then returns an empty object
      // for it.
      if (entry == document.end()) continue;
      // document is const, so these lookups insert nothing: an entry must already hold the topic's
      // current version.
      const json& schema = (*entry)["versions"][std::to_string(topic_version(t))];
      if (auto props = schema.find("properties"); props != schema.end())
        for (const auto& [key, value] : props->items()) out[i].insert(key);
    }
    return out;
  }();
  return members[static_cast<std::size_t>(topic)];
}

// Filters the top level only; the value of a kept member is copied whole, nested members included.
// Data that is not an object gives an empty object, which leaves the verdict to the schema check.
json pick(const json& data, Topic topic) {
  json out = json::object();
  if (!data.is_object()) return out;
  const auto& members = fact_members(topic);
  for (const auto& [key, value] : data.items())
    if (members.contains(key)) out[key] = value;
  return out;
}

// Never tells a missing member from an empty one: non-object data, an absent key and a value that
// is not text all give empty text. The rules rely on this to read a command without checking its
// shape first.
std::string text_of(const json& data, std::string_view key) {
  if (!data.is_object()) return {};
  auto it = data.find(key);
  return it != data.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Throws when no id can be made, so callers get a plain string; answer_command does not catch it.
std::string new_id() {
  auto id = new_uuid_text();
  if (!id) throw std::runtime_error(id.error().message);
  return *id;
}

// Text and null pass through unchanged, so applying it twice does no harm.
json money(const json& value) { return value.is_number() ? json(two_decimal_text(value.get<double>())) : value; }

// True means that a rule exists, not that a fact will follow: warehouse.price.row.promo.set is
// accepted and yields only a note.
bool answers_topic(std::string_view topic) { return rules().contains(topic); }

Answer answer_command(const FirmState& state, const Command& command) {
  auto entry = rules().find(command.topic);
  if (entry == rules().end()) return Answer{{}, "no rule for " + command.topic};
  const CommandRule& rule = entry->second;
  Ruling ruling = rule.rule(state, command);
  if (!ruling.refusal) {
    // The facts are checked before any of them is returned, so one bad fact withholds the whole
    // answer.
    for (const AnswerFact& fact : ruling.facts) {
      auto valid = validate_command_payload(fact.topic, topic_version(fact.topic), fact.data);
      if (!valid) {
        // fact refers into the vector being cleared, so the loop must end without touching it
        // again. The check's error becomes the refusal and takes the same path below as a refusal
        // by the rule itself.
        ruling.facts.clear();
        ruling.refusal = valid.error().text();
        break;
      }
    }
    if (!ruling.refusal) return Answer{std::move(ruling.facts), std::move(ruling.note)};
  }
  // Without a refusal fact the reason survives only in the note, and the answer carries no facts.
  if (!rule.rejected) return Answer{{}, "refused, and no fact says so: " + *ruling.refusal};
  json fact = rejection(*rule.rejected, state, command, *ruling.refusal);
  // The refusal fact is checked like any other. If it fails, no second one is tried, and the note
  // keeps both the first reason and the new error.
  if (auto valid = validate_command_payload(*rule.rejected, topic_version(*rule.rejected), fact); !valid)
    return Answer{{}, "refused (" + *ruling.refusal + "), and the refusal itself fails its check: " + valid.error().text()};
  return Answer{{AnswerFact{*rule.rejected, std::move(fact)}}, {}};
}

}  // namespace brovask::standin
