/*
 * Builds a picture of the firm by folding events into maps. FirmState::apply drops repeated
 * events, then looks the topic up in a table of small functions that each change the state; the
 * helpers at the top read event fields and give neutral values for absent ones. Events must be
 * applied in stream order, because most updates touch existing entries and are ignored when the
 * creating event has not come yet. The const methods at the end answer lookups from the same maps.
 */
#include "firm_state.h"

#include <functional>
#include <unordered_map>

namespace brovask::standin {
namespace {

using nlohmann::json;

// A missing key, or a value that is not a string, gives an empty text. `data` need not be an
// object, since find then returns end().
std::string text_of(const json& data, std::string_view key) {
  auto it = data.find(key);
  return it != data.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Anything but a JSON integer counts as 0: a quantity of 2.5 or "3" leaves stock unchanged.
std::int64_t int_of(const json& data, std::string_view key) {
  auto it = data.find(key);
  return it != data.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

// Lines of a transfer or receipt: product id and quantity.
template <class F>
void for_lines(const json& data, F&& each) {
  auto it = data.find("lines");
  if (it == data.end() || !it->is_array()) return;
  for (const json& line : *it)
    if (line.is_object()) each(text_of(line, "productId"), int_of(line, "qty"));
}

using Apply = std::function<void(FirmState&, const json&, const std::optional<std::string>&)>;

// An empty optional clears the status, as the reoffered topic does. An unknown product is ignored,
// not created.
void set_status(FirmState& s, const json& d, std::optional<std::string> status) {
  if (auto it = s.products.find(text_of(d, "productId")); it != s.products.end()) it->second.status = std::move(status);
}

// The table is built on the first call and shared by all states, so its functions keep nothing of
// their own and work on the state passed in. Its keys view string literals, which live as long as
// the program.
const std::unordered_map<std::string_view, Apply>& appliers() {
  static const std::unordered_map<std::string_view, Apply> table = {
      {"warehouse.category.created", [](FirmState& s, const json& d, auto&) { s.categories[text_of(d, "categoryId")] = text_of(d, "name"); }},
      {"warehouse.category.updated",
       [](FirmState& s, const json& d, auto&) {
         // Without the "name" check, an update that leaves the name out would blank it, because
         // text_of returns an empty text for a missing key.
         if (auto it = s.categories.find(text_of(d, "categoryId")); it != s.categories.end() && d.contains("name"))
           it->second = text_of(d, "name");
       }},
      {"warehouse.category.deleted", [](FirmState& s, const json& d, auto&) { s.categories.erase(text_of(d, "categoryId")); }},
      {"warehouse.product.created",
       [](FirmState& s, const json& d, auto&) {
         // Takes the existing record if there is one, so creating a deleted product again revives
         // it with its earlier price and status.
         ProductRecord& p = s.products[text_of(d, "productId")];
         p.code = text_of(d, "code");
         p.name = text_of(d, "name");
         p.deleted = false;
       }},
      {"warehouse.product.updated",
       [](FirmState& s, const json& d, auto&) {
         if (auto it = s.products.find(text_of(d, "productId")); it != s.products.end() && d.contains("name"))
           it->second.name = text_of(d, "name");
       }},
      {"warehouse.product.deleted",
       [](FirmState& s, const json& d, auto&) {
         // The record is marked, not erased, so its details stay in `products` while live_product
         // stops returning it.
         if (auto it = s.products.find(text_of(d, "productId")); it != s.products.end()) it->second.deleted = true;
       }},
      {"warehouse.price.changed",
       [](FirmState& s, const json& d, auto&) {
         auto it = s.products.find(text_of(d, "productId"));
         // Prices are kept as text, exactly as sent; a price sent as a JSON number is ignored and
         // the old one stays.
         if (it != s.products.end() && d.contains("price") && d["price"].is_string()) it->second.price = text_of(d, "price");
       }},
      {"warehouse.stock.returned", [](FirmState& s, const json& d, auto&) { set_status(s, d, "returned"); }},
      {"warehouse.stock.damaged", [](FirmState& s, const json& d, auto&) { set_status(s, d, "damaged"); }},
      {"warehouse.stock.stale.marked", [](FirmState& s, const json& d, auto&) { set_status(s, d, "stale"); }},
      {"warehouse.stock.reoffered", [](FirmState& s, const json& d, auto&) { set_status(s, d, std::nullopt); }},
      {"warehouse.fabric.created", [](FirmState& s, const json& d, auto&) { s.fabrics[text_of(d, "fabricId")] = text_of(d, "name"); }},
      {"warehouse.fabric.updated",
       [](FirmState& s, const json& d, auto&) {
         if (auto it = s.fabrics.find(text_of(d, "fabricId")); it != s.fabrics.end() && d.contains("name"))
           it->second = text_of(d, "name");
       }},
      {"warehouse.fabric.deleted", [](FirmState& s, const json& d, auto&) { s.fabrics.erase(text_of(d, "fabricId")); }},
      {"warehouse.fabric.variant.created",
       [](FirmState& s, const json& d, auto&) { s.variants[text_of(d, "variantId")] = text_of(d, "fabricId"); }},
      {"warehouse.fabric.variant.deleted", [](FirmState& s, const json& d, auto&) { s.variants.erase(text_of(d, "variantId")); }},
      {"warehouse.model.created", [](FirmState& s, const json& d, auto&) { s.models[text_of(d, "modelId")] = text_of(d, "name"); }},
      {"warehouse.model.updated",
       [](FirmState& s, const json& d, auto&) {
         if (auto it = s.models.find(text_of(d, "modelId")); it != s.models.end() && d.contains("name"))
           it->second = text_of(d, "name");
       }},
      {"warehouse.firm.created",
       [](FirmState& s, const json& d, auto&) {
         s.firms[text_of(d, "firmId")] = json{{"name", text_of(d, "name")}, {"slug", text_of(d, "slug")}};
       }},
      {"warehouse.firm.updated",
       [](FirmState& s, const json& d, auto&) {
         if (auto it = s.firms.find(text_of(d, "firmId")); it != s.firms.end() && d.contains("name"))
           it->second["name"] = text_of(d, "name");
       }},
      {"warehouse.company.catalog.published",
       [](FirmState& s, const json& d, auto&) {
         // The entry is made even without a company, with an empty slug, so the key alone says
         // that a catalog is published.
         s.catalogs[text_of(d, "firmId")] = d.contains("company") ? text_of(d["company"], "slug") : std::string();
       }},
      {"warehouse.company.catalog.deleted", [](FirmState& s, const json& d, auto&) { s.catalogs.erase(text_of(d, "firmId")); }},
      {"warehouse.stock.received",
       [](FirmState& s, const json& d, auto&) {
         // A first receipt creates the entry at 0 and then adds to it, so no earlier event is
         // needed.
         s.stock[{text_of(d, "productId"), std::string(kCentralWarehouse)}] += int_of(d, "qty");
       }},
      {"warehouse.stock.adjusted",
       [](FirmState& s, const json& d, auto&) {
         // The delta is signed: -3 on a stock of 10 leaves 7.
         s.stock[{text_of(d, "productId"), std::string(kCentralWarehouse)}] += int_of(d, "delta");
       }},
      {"warehouse.stock.dispatched",
       [](FirmState& s, const json& d, auto&) {
         const std::string shop = text_of(d, "magazine");
         // Each line moves its quantity between two sites, so the product's total stays the same:
         // with 10 in the central warehouse, dispatching 4 leaves 6 there and adds 4 at the shop.
         // There is no lower bound, so dispatching more than was received gives a negative central
         // stock.
         for_lines(d, [&](const std::string& product, std::int64_t qty) {
           s.stock[{product, std::string(kCentralWarehouse)}] -= qty;
           s.stock[{product, shop}] += qty;
         });
       }},
      {"warehouse.discount.code.created",
       [](FirmState& s, const json& d, auto&) { s.discount_codes[text_of(d, "codeId")] = text_of(d, "code"); }},
      {"warehouse.discount.code.revoked", [](FirmState& s, const json& d, auto&) { s.discount_codes.erase(text_of(d, "codeId")); }},
      {"warehouse.price.list.mapping.updated",
       [](FirmState& s, const json& d, auto&) { s.price_mappings[text_of(d, "firmId")] = d.value("mappings", json::array()); }},
      {"warehouse.price.list.staged",
       [](FirmState& s, const json& d, auto&) {
         // Replaces the whole record, so staging an import id again starts over as a draft with
         // the new rows.
         s.price_lists[text_of(d, "importId")] =
             PriceListRecord{text_of(d, "firmId"), text_of(d, "fileName"), "draft", d.value("rows", json::array())};
       }},
      {"warehouse.price.list.imported",
       [](FirmState& s, const json& d, auto&) {
         // Works with or without an earlier staging. When there was one, the file name it stored
         // stays, while firm, status and rows come from this event.
         PriceListRecord& list = s.price_lists[text_of(d, "importId")];
         list.firm_id = text_of(d, "firmId");
         list.status = "confirmed";
         list.rows = d.value("rows", json::array());
         for (const json& row : list.rows) {
           // The firm is added to a copy, so the list's own rows stay as sent while each entry in
           // price_rows can be matched to its firm without the list. A later import with the same
           // row id replaces the entry.
           json kept = row;
           kept["firmId"] = list.firm_id;
           s.price_rows[text_of(row, "rowId")] = std::move(kept);
         }
       }},
      {"warehouse.price.list.voided",
       [](FirmState& s, const json& d, auto&) {
         // An unknown import is ignored here, where operator[] would create an empty list.
         if (auto it = s.price_lists.find(text_of(d, "importId")); it != s.price_lists.end()) it->second.status = "void";
       }},
      {"warehouse.price.list.published",
       [](FirmState& s, const json& d, auto&) {
         if (auto it = s.price_lists.find(text_of(d, "importId")); it != s.price_lists.end()) it->second.status = "published";
       }},
      {"warehouse.price.list.rejected",
       [](FirmState& s, const json& d, auto&) {
         if (auto it = s.price_lists.find(text_of(d, "importId")); it != s.price_lists.end()) it->second.status = "rejected";
       }},
      {"warehouse.fabric.group.import.staged",
       [](FirmState& s, const json& d, auto&) { s.fabric_group_imports[text_of(d, "importId")] = d; }},
      {"warehouse.fabric.group.import.completed",
       [](FirmState& s, const json& d, auto&) { s.finished_imports.insert(text_of(d, "importId")); }},
      {"warehouse.fabric.group.import.rejected",
       [](FirmState& s, const json& d, auto&) { s.finished_imports.insert(text_of(d, "importId")); }},
      {"orders.deal.created",
       [](FirmState& s, const json& d, const std::optional<std::string>& tenant) {
         // The tenant comes beside the event data, not in it, so it is stored in a copy of the
         // deal under "@tenant", empty when the event has none.
         json deal = d;
         deal["@tenant"] = tenant.value_or("");
         s.deals[text_of(d, "dealId")] = std::move(deal);
       }},
      {"invoicing.numbering.configured",
       [](FirmState& s, const json& d, const std::optional<std::string>& tenant) {
         NumberSeries& series = s.numbering[{tenant.value_or(""), text_of(d, "documentType")}];
         series.prefix = text_of(d, "prefix");
         // Padding and next number change only when sent, so an event that just sets a new prefix
         // does not restart a running series.
         if (d.contains("pad")) series.pad = static_cast<int>(int_of(d, "pad"));
         if (d.contains("startNumber")) series.next = int_of(d, "startNumber");
       }},
      {"documents.document.issued",
       [](FirmState& s, const json& d, const std::optional<std::string>& tenant) {
         // Other document types leave the numbering alone.
         if (text_of(d, "docType") != "real-invoice") return;
         auto key = std::make_pair(tenant.value_or(""), std::string("invoice"));
         // Reads through series() and not operator[], so a tenant without configured numbering
         // starts from the fallback given there. The key matches a configuration whose
         // documentType is "invoice": with startNumber 7, the first issued invoice leaves next at
         // 8.
         NumberSeries series = s.series(key.first, key.second);
         ++series.next;
         s.numbering[key] = series;
       }},
  };
  return table;
}

}  // namespace

void FirmState::apply(std::string_view event_id, std::string_view topic, const json& data,
                      const std::optional<std::string>& tenant) {
  // The id is recorded before anything else, so an event delivered twice counts once: a receipt of
  // 5 sent again still adds 5, not 10. Ids of events that change nothing are recorded too.
  if (!seen_facts.emplace(event_id).second) return;
  // Needed by the table's functions, as json::value throws on anything but an object.
  if (!data.is_object()) return;
  auto it = appliers().find(topic);
  // Topics without an entry in the table are passed over silently.
  if (it != appliers().end()) it->second(*this, data, tenant);
}

// A pair that was never booked reads as 0 and is not added to the map.
std::int64_t FirmState::stock_at(std::string_view product, std::string_view site) const {
  auto it = stock.find({std::string(product), std::string(site)});
  return it == stock.end() ? 0 : it->second;
}

// Null for an unknown product and for a deleted one alike. Otherwise the result points at the
// state's own record, not a copy.
const ProductRecord* FirmState::live_product(std::string_view id) const {
  auto it = products.find(id);
  return it == products.end() || it->second.deleted ? nullptr : &it->second;
}

NumberSeries FirmState::series(const std::string& tenant, const std::string& name) const {
  auto it = numbering.find({tenant, name});
  if (it != numbering.end()) return it->second;
  // The fallback is returned but not stored; a series enters `numbering` through a configuration
  // or an issued invoice.
  return NumberSeries{"INV-", 6, 1};
}

}  // namespace brovask::standin
