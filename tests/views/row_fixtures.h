/*
 * Supplies pairs of factory functions for the rows; every call returns a fresh value, so a test
 * may change its row without touching another's. Most rows are brace lists in member order, which
 * ties them to the order of the members in model/view_rows.h: a member moved or inserted there
 * shifts the values here. The values reach for the edges, such as NaN and infinities, negative
 * counts, the largest 32-bit number, quotes and Cyrillic text. The snapshot tests build their
 * model from these rows and compare it with golden files, so a changed value shows up there.
 */
#pragma once
// Small rows for the view tests: per row type one with every member filled
// and one with only what is never absent.
#include <limits>

#include <nlohmann/json.hpp>

#include "model/view_rows.h"

namespace brovask::fixtures {

// JSON text has no form for NaN or an infinity, and the writer gives null for both. NaN is not
// equal even to itself, so a member that holds it cannot be checked with a plain ==.
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

inline OrderView full_order() {
  return {"o-1",          "ana@example.bg", 120.0,   "EUR",     OrderStatus::Confirmed, "2024-05-01T10:00:00Z",
          "2024-05-02T10:00:00Z", "changed mind", "desktop", "SPRING", 5.5, "Ана Петрова", "+359 88 123",
          "card",         114.5,            "2024-05-02T11:00:00Z"};
}
inline OrderView minimal_order() {
  OrderView o;
  o.order_id = "o-2";
  o.customer_email = "b@example.bg";
  o.amount = kNaN;
  o.currency = "BGN";
  o.created_at = "2024-05-01T10:00:00Z";
  o.updated_at = "2024-05-01T10:00:00Z";
  return o;
}

inline DealView full_deal() {
  // The quotes in the address and the backslash in the first line's name need escaping in JSON.
  // Amounts are decimal texts; the first line fits itself, as 2 times 450.00 less 5% is 855.00,
  // and the second brings negative values.
  return {"d-1", "o-1", "ana@example.bg", "Ана", "ул. \"Роза\" 1", "0888", "100.00", "900.00", "10.00", "890.00", "BGN",
          {{"Sofa \\ left", 2, "450.00", "5%", "855.00"}, {"Return", -1, "35.00", "0", "-35.00"}}};
}
inline DealView minimal_deal() { return {"d-2", "o-2", "", "", "", "", "0", "0", "0", "0", "BGN", {}}; }

inline DocumentView full_document() {
  // 4294967295 is the largest unsigned 32-bit value; read as signed it would turn into -1.
  return {"doc-1", "d-1", "o-1", "invoice", 4294967295u, "invoice-1.html", "890.00", "BGN", "PGh0bWw+"};
}
inline DocumentView minimal_document() { return {"doc-2", "", "", "offer", 0, "", "", "", ""}; }

inline ReportSaleView full_report_sale() { return {"o-1", "tenant-alpha", 12.5, "EUR"}; }
// The empty tenant puts this row before the full one in list order, whatever its amount.
inline ReportSaleView minimal_report_sale() { return {"o-2", "", -kInf, ""}; }

inline DiscountCodeView full_discount_code() {
  return {"c-1", "SPRING", "percent", 10.0, "2024-06-01T00:00:00Z", "u-1", "2024-05-20T00:00:00Z", "misused"};
}
inline DiscountCodeView minimal_discount_code() { return {"c-2", "FLAT5", "fixed", 5.0, {}, {}, {}, {}}; }

inline UserView full_user() { return {"u-1", "Ana@example.bg", "ana", "Ана", "admin", true}; }
inline UserView minimal_user() { return {"u-2", "", "", "", "", false}; }

inline TenantView full_tenant() {
  return {"tenant-alpha", "Alpha", "magazine", "provisioned",
          {{"u-1", "ana@example.bg", "manager"}, {"u-2", "bo@example.bg", "seller"}}};
}
inline TenantView minimal_tenant() { return {"tenant-beta", "Beta", "warehouse", "creating", {}}; }

inline ProductView full_product() {
  // Set by name, unlike the brace lists around it, so this row does not depend on the order of the
  // members.
  ProductView p;
  p.product_id = "p-1";
  p.code = "SOFA-01";
  p.name = "Диван Лотос";
  p.price = 1299.9;
  p.currency = "BGN";
  p.deleted = true;
  p.qty = -3;
  p.description = "3-seat";
  p.lead_time_days = 21;
  p.model_id = "m-1";
  p.fabric_variant_id = "v-1";
  p.category_id = "cat-1";
  p.firm_id = "f-1";
  p.model_name = "Lotos";
  p.fabric_name = "Velvet";
  p.exact_color = "Grey";
  p.color_tag_name = "grey";
  p.category_name = "Sofas";
  p.magazine_price = 1399.0;
  p.transport_mode = "percent";
  p.transport_value = 2.5;
  p.markup_pct = 30.0;
  // A zero that is set, which is not the same as a member left without a value.
  p.promo_pct = 0.0;
  p.images = {"a.jpg", "b.jpg"};
  // From here on the marks for returned, damaged, staled, reoffered and resold are all set at
  // once, so that none of them stays empty.
  p.returned_at = "2024-01-01T00:00:00Z";
  p.returned_by = "u-1";
  p.returned_reason = "scratch";
  p.damaged_at = "2024-01-02T00:00:00Z";
  p.damaged_by = "u-2";
  p.damaged_description = "torn";
  p.staled_at = "2024-01-03T00:00:00Z";
  p.staled_by = "u-3";
  p.staled_reason = "old";
  p.reoffered_at = "2024-01-04T00:00:00Z";
  p.reoffer_outcome = "sold";
  p.reoffer_note = "fine";
  p.resold_at = "2024-01-05T00:00:00Z";
  p.resold_buyer = "Bo";
  p.resold_price = 999.0;
  // The second level has no value beyond its id and a NaN, so one list holds a full and a sparse
  // level.
  p.price_levels = {{"r-1", "f-1", "Firm One", "II", "F1-77", 1200.0, 800.0}, {"r-2", {}, {}, {}, {}, kNaN, {}}};
  return p;
}
inline ProductView minimal_product() {
  ProductView p;
  p.product_id = "p-2";
  p.code = "CH-2";
  p.name = "Chair";
  p.price = kInf;
  p.currency = "EUR";
  return p;
}

inline CompositionView full_composition() {
  // The two parts have different members, and side comes first in the text; nlohmann::json sorts
  // keys, so it is written last.
  return {"p-1", nlohmann::json::parse(R"([{"side":"left","qty":2,"code":"A1"},{"code":"B2"}])")};
}
// An empty array, which is written [] and not null as a default json value would be.
inline CompositionView minimal_composition() { return {"p-2", nlohmann::json::array()}; }

inline ModelView full_model() {
  return {"m-1",
          "Lotos",
          "cat-1",
          {"m.jpg"},
          {"s1.png", "s2.png"},
          {{"bed", "Sleeps"}},
          {{"Depth", "95 cm"}},
          {{"Legs", {"oak", "steel"}}, {"Side", {}}},
          "A sofa",
          "210x95x80",
          {"v-1", "v-2"},
          "f-1"};
}
inline ModelView minimal_model() { return {"m-2", "", {}, {}, {}, {}, {}, {}, {}, {}, {}, {}}; }

inline ModelFabricsView full_model_fabrics() {
  return {"m-1", {{"fab-1", "II", 1500.0, 1350.0, 4.5}, {"fab-2", "III", kNaN, {}, {}}}};
}
inline ModelFabricsView minimal_model_fabrics() { return {"m-2", {}}; }

inline FirmView full_firm() {
  return {"f-1", "Firm One", "firm-one", "fabric-company",
          nlohmann::json::parse(R"({"sheet":"Prices","mappings":[{"column":"B","field":"code"}]})")};
}
inline FirmView minimal_firm() { return {"f-2", "Zeta", "zeta", {}, {}}; }

inline CompanyCatalogView full_company_catalog() {
  // A null inside the first tree and an empty array inside the second must come through as they
  // are; -7 checks a signed number.
  return {"f-1",
          nlohmann::json::parse(R"({"name":"Firm One","logo":null})"),
          nlohmann::json::parse(R"([{"id":"n1","children":[]}])"),
          nlohmann::json::parse(R"({"theme":"light"})"),
          3,
          -7,
          "2024-03-01T09:00:00Z"};
}
inline CompanyCatalogView minimal_company_catalog() { return {"f-2", nullptr, nullptr, {}, 0, 0, ""}; }

inline FabricGroupImportView full_fabric_group_import() {
  return {"i-1",
          "priceList",
          "2024-02-01T08:00:00Z",
          "completed",
          "ok",
          12.75,
          40,
          2,
          nlohmann::json::parse(R"([{"firmId":"f-1","count":40}])"),
          nlohmann::json::parse(R"(["X 1","Y 2"])"),
          nlohmann::json::parse(R"(["f-9"])"),
          nlohmann::json::parse(R"([{"name":"a.xlsx","size":1024}])")};
}
inline FabricGroupImportView minimal_fabric_group_import() {
  // The start time is empty, so this import comes after the full one when listed newest first.
  return {"i-2", "", "", "staged", {}, {}, 0, 0, nullptr, nullptr, nullptr, nullptr};
}

inline PriceImportView full_price_import() {
  return {"pi-1",
          "f-1",
          "prices.xlsx",
          "published",
          2,
          "2024-04-01T00:00:00Z",
          nlohmann::json::parse(R"({"rows":2,"warnings":[]})"),
          {{"r-1", "p-1", "v-1", "II", "F1-77", 800.0, "Lotos", "Velvet", "Grey", "grey", "dark", 1200.0, true, true},
           {"r-2", {}, {}, "III", {}, kInf, "Rio", "Linen", {}, {}, {}, {}, false, false}}};
}
inline PriceImportView minimal_price_import() { return {"pi-2", "f-2", "x.csv", "draft", {}, {}, {}, {}}; }

inline ProducerFabricPriceView full_producer_fabric_price() { return {"f-1", "fab-2", "IV", 18.5}; }
inline ProducerFabricPriceView minimal_producer_fabric_price() { return {"f-1", "fab-3", "", {}}; }

inline FirmPriceProfile full_firm_profile() { return {"f-1", "percent", 3.0, 35.0, 20.0, 10.0, 2, 1, false}; }
inline FirmPriceProfile minimal_firm_profile() { return {"f-2", {}, {}, {}, {}, {}, {}, {}, {}}; }

inline TransferView full_transfer() { return {"t-1", "tenant-alpha", "requested", {{"P1", 2}, {"P2", -1}}}; }
inline TransferView minimal_transfer() { return {"t-2", "tenant-beta", "rejected", {}}; }

inline StockMovementView full_movement() {
  return {"mv-1", "2024-05-01T10:00:00Z", "p-1", -2, "transfer", "tenant-alpha", "tenant-beta"};
}
inline StockMovementView minimal_movement() { return {"mv-2", "2024-05-01T10:00:00Z", "p-1", 5, "receipt", {}, {}}; }

// Refers to cat-1, the id of the minimal category, so the two belong together when both are in a
// store.
inline CategoryView full_category() { return {"cat-2", "Corner sofas", "cat-1"}; }
inline CategoryView minimal_category() { return {"cat-1", "Sofas", {}}; }

inline FabricView full_fabric() { return {"fab-1", "Velvet", "Soft", {"v.jpg"}, "fab-0", "II"}; }
inline FabricView minimal_fabric() { return {"fab-2", "Linen", {}, {}, {}, {}}; }

// Points to fab-1 and f-1, the full fabric and the full firm; the full product refers back to v-1.
inline FabricVariantView full_fabric_variant() { return {"v-1", "fab-1", "f-1", "VL-12", "Grey", {"g1.jpg", "g2.jpg"}}; }
inline FabricVariantView minimal_fabric_variant() { return {"v-2", "fab-1", {}, {}, "Blue", {}}; }

}  // namespace brovask::fixtures
