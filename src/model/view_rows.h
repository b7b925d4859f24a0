#pragma once
// The view rows: the records that the in-memory model keeps in its 24
// collections and that the interface shows as they are. Fields are in the
// declared order of each row's JSON, which is also the order of its writer
// form (view_json.h); the member tables in row_members.h name their keys.
//
// Kinds: std::string is text, std::optional<std::string> optional text,
// double a number (non-finite written as null), std::int64_t an integer,
// std::uint32_t a count, nlohmann::json a raw JSON document kept as stored.
// Rows are plain values: a copy is a deep copy.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace brovask {

using Text = std::string;
using OptText = std::optional<std::string>;
using OptNumber = std::optional<double>;
using OptInteger = std::optional<std::int64_t>;
using TextList = std::vector<std::string>;

// ---- orders and sales -------------------------------------------------------

// The state of an order, held in one byte.
enum class OrderStatus : std::uint8_t { Created = 0, Confirmed = 1, Cancelled = 2, Completed = 3 };

// "created", "confirmed", "cancelled", "completed".
std::string_view order_status_text(OrderStatus status);
// The status named by its text; nothing for any other text.
std::optional<OrderStatus> order_status_from_text(std::string_view text);

// Row of `orders`, keyed by order_id. Absent optional members are left out
// of the JSON (not written as null).
struct OrderView {
  Text order_id;
  Text customer_email;
  double amount = 0;
  Text currency;
  OrderStatus status = OrderStatus::Created;
  Text created_at;
  Text updated_at;
  OptText cancel_reason;
  OptText source;
  OptText discount_code;
  OptNumber discount;
  OptText customer_name;
  OptText customer_phone;
  OptText payment_method;
  OptNumber paid_amount;
  OptText paid_at;
  friend bool operator==(const OrderView&, const OrderView&) = default;
};

// One line of a deal; money amounts are texts kept as received.
struct DealLineView {
  Text description;
  std::int64_t qty = 0;
  Text unit_price;
  Text discount;
  Text line_total;
  friend bool operator==(const DealLineView&, const DealLineView&) = default;
};

// Row of `deals`, keyed by deal_id.
struct DealView {
  Text deal_id;
  Text order_id;
  Text customer_email;
  Text client_name;
  Text client_address;
  Text client_gsm;
  Text deposit;
  Text subtotal;
  Text discount_total;
  Text total;
  Text currency;
  std::vector<DealLineView> lines;
  friend bool operator==(const DealView&, const DealView&) = default;
};

// Row of `documents`, keyed by document_id.
struct DocumentView {
  Text document_id;
  Text deal_id;
  Text order_id;
  Text doc_type;
  std::uint32_t template_version = 0;
  Text file_name;
  Text total;
  Text currency;
  Text content_b64;
  friend bool operator==(const DocumentView&, const DocumentView&) = default;
};

// Row of `reportSales`, keyed by order_id.
struct ReportSaleView {
  Text order_id;
  Text tenant;
  double amount = 0;
  Text currency;
  friend bool operator==(const ReportSaleView&, const ReportSaleView&) = default;
};

// Row of `discountCodes`, keyed by code_id. Absent optional members are left
// out of the JSON.
struct DiscountCodeView {
  Text code_id;
  Text code;
  Text type;
  double value = 0;
  OptText valid_to;
  OptText created_by;
  OptText revoked_at;
  OptText revoked_reason;
  friend bool operator==(const DiscountCodeView&, const DiscountCodeView&) = default;
};

// ---- users and tenants ------------------------------------------------------

// Row of `users`, keyed by user_id.
struct UserView {
  Text user_id;
  Text email;
  Text username;
  Text name;
  Text role;
  bool banned = false;
  friend bool operator==(const UserView&, const UserView&) = default;
};

// One user assigned to a tenant.
struct TenantMemberView {
  Text user_id;
  Text email;
  Text role;
  friend bool operator==(const TenantMemberView&, const TenantMemberView&) = default;
};

// Row of `tenants`, keyed by tenant_id; members in the order the projection
// keeps them (a re-assigned user moves to the end).
struct TenantView {
  Text tenant_id;
  Text name;
  Text tenant_type;
  Text status;
  std::vector<TenantMemberView> members;
  friend bool operator==(const TenantView&, const TenantView&) = default;
};

// ---- products and compositions ----------------------------------------------

// One price of a product from one row of a firm's price list.
struct PriceLevel {
  Text row_id;
  OptText firm_id;
  OptText firm_name;
  OptText group_name;
  OptText firm_code;
  double our_price = 0;
  OptNumber purchase_price;
  friend bool operator==(const PriceLevel&, const PriceLevel&) = default;
};

// Row of `products`, keyed by product_id. Absent optional members are
// written as null. model_name, fabric_name, exact_color and category_name
// are display names that enrich_product_view completes on a copy.
struct ProductView {
  Text product_id;
  Text code;
  Text name;
  double price = 0;
  Text currency;
  bool deleted = false;
  std::int64_t qty = 0;
  OptText description;
  OptInteger lead_time_days;
  OptText model_id;
  OptText fabric_variant_id;
  OptText category_id;
  OptText firm_id;
  OptText model_name;
  OptText fabric_name;
  OptText exact_color;
  OptText color_tag_name;
  OptText category_name;
  OptNumber magazine_price;
  OptText transport_mode;
  OptNumber transport_value;
  OptNumber markup_pct;
  OptNumber promo_pct;
  TextList images;
  OptText returned_at;
  OptText returned_by;
  OptText returned_reason;
  OptText damaged_at;
  OptText damaged_by;
  OptText damaged_description;
  OptText staled_at;
  OptText staled_by;
  OptText staled_reason;
  OptText reoffered_at;
  OptText reoffer_outcome;
  OptText reoffer_note;
  OptText resold_at;
  OptText resold_buyer;
  OptNumber resold_price;
  std::vector<PriceLevel> price_levels;
  friend bool operator==(const ProductView&, const ProductView&) = default;
};

// Row of `compositions`, keyed by product_id: the module list of a composed
// product, kept as the fact carried it.
struct CompositionView {
  Text product_id;
  nlohmann::json modules;
  friend bool operator==(const CompositionView&, const CompositionView&) = default;
};

// ---- models -----------------------------------------------------------------

struct ModelFunction {
  Text icon;
  Text label;
  friend bool operator==(const ModelFunction&, const ModelFunction&) = default;
};

struct ModelSpec {
  Text label;
  Text value;
  friend bool operator==(const ModelSpec&, const ModelSpec&) = default;
};

struct ModelOption {
  Text name;
  TextList values;
  friend bool operator==(const ModelOption&, const ModelOption&) = default;
};

// Row of `models`, keyed by model_id. Absent optional members are written
// as null.
struct ModelView {
  Text model_id;
  Text name;
  OptText category_id;
  TextList images;
  TextList sketches;
  std::vector<ModelFunction> functions;
  std::vector<ModelSpec> specs;
  std::vector<ModelOption> options;
  OptText description;
  OptText dimensions;
  TextList variant_ids;
  OptText firm_id;
  friend bool operator==(const ModelView&, const ModelView&) = default;
};

// The price of a model in one fabric.
struct ModelFabricRow {
  Text fabric_id;
  Text group;
  OptNumber price;
  OptNumber promo_price;
  OptNumber surcharge_pct;
  friend bool operator==(const ModelFabricRow&, const ModelFabricRow&) = default;
};

// Row of `modelFabrics`, keyed by model_id.
struct ModelFabricsView {
  Text model_id;
  std::vector<ModelFabricRow> rows;
  friend bool operator==(const ModelFabricsView&, const ModelFabricsView&) = default;
};

// ---- firms, price lists and imports -----------------------------------------
// Absent optional members of these rows are written as null.

// Row of `firms`, keyed by firm_id.
struct FirmView {
  Text firm_id;
  Text name;
  Text slug;
  OptText role;
  std::optional<nlohmann::json> mappings;
  friend bool operator==(const FirmView&, const FirmView&) = default;
};

// Row of `companyCatalogs`, keyed by firm_id.
struct CompanyCatalogView {
  Text firm_id;
  nlohmann::json company;
  nlohmann::json nodes;
  std::optional<nlohmann::json> display;
  std::int64_t template_version = 0;
  std::int64_t seq = 0;
  Text published_at;
  friend bool operator==(const CompanyCatalogView&, const CompanyCatalogView&) = default;
};

// Element of the `fabricGroupImports` list; import_id is unique in it.
struct FabricGroupImportView {
  Text import_id;
  Text kind;
  Text started_at;
  Text status;
  OptText reason;
  OptNumber price_eur;
  std::uint32_t assigned_total = 0;
  std::uint32_t unmatched_total = 0;
  nlohmann::json companies;
  nlohmann::json unmatched;
  nlohmann::json skipped;
  nlohmann::json files;
  friend bool operator==(const FabricGroupImportView&, const FabricGroupImportView&) = default;
};

// One row of an imported price list.
struct PriceListRow {
  Text row_id;
  OptText product_id;
  OptText fabric_variant_id;
  Text group_name;
  OptText firm_code;
  double purchase_price = 0;
  Text raw_model;
  Text raw_fabric;
  OptText raw_variant;
  OptText raw_color;
  OptText raw_shade;
  OptNumber our_price;
  bool active = true;
  bool published = false;
  friend bool operator==(const PriceListRow&, const PriceListRow&) = default;
};

// Row of `priceImports`, keyed by import_id.
struct PriceImportView {
  Text import_id;
  Text firm_id;
  Text file_name;
  Text status;
  OptInteger version_no;
  OptText valid_from;
  std::optional<nlohmann::json> report;
  std::vector<PriceListRow> rows;
  friend bool operator==(const PriceImportView&, const PriceImportView&) = default;
};

// Row of `producerFabricPrices`, keyed by producer_fabric_price_key().
struct ProducerFabricPriceView {
  Text firm_id;
  Text fabric_id;
  Text group;
  OptNumber price_eur;
  friend bool operator==(const ProducerFabricPriceView&, const ProducerFabricPriceView&) = default;
};

// "<firmId>:<fabricId>", the key of a producer fabric price.
std::string producer_fabric_price_key(std::string_view firm_id, std::string_view fabric_id);

// Row of `firmProfiles`, keyed by firm_id. Each profile fact replaces the
// whole profile.
struct FirmPriceProfile {
  Text firm_id;
  OptText transport_source;
  OptNumber transport_value;
  OptNumber markup_pct;
  OptNumber vat_pct;
  OptNumber promo_pct;
  OptInteger doubling_count;
  OptInteger transport_doubling;
  std::optional<bool> bgn_peg;
  friend bool operator==(const FirmPriceProfile&, const FirmPriceProfile&) = default;
};

// ---- stock ------------------------------------------------------------------

// A transfer line, written as the two-element array [productId, qty].
struct TransferLine {
  Text product_id;
  std::int64_t qty = 0;
  friend bool operator==(const TransferLine&, const TransferLine&) = default;
};

// Row of `transfers`, keyed by transfer_id.
struct TransferView {
  Text transfer_id;
  Text magazine;
  Text status;
  std::vector<TransferLine> lines;
  friend bool operator==(const TransferView&, const TransferView&) = default;
};

// Row of `movements`, keyed by movement_id. Absent optional members are left
// out of the JSON.
struct StockMovementView {
  Text movement_id;
  Text at;
  Text product_id;
  std::int64_t qty = 0;
  Text kind;
  OptText source;
  OptText destination;
  friend bool operator==(const StockMovementView&, const StockMovementView&) = default;
};

// ---- categories and fabrics -------------------------------------------------
// Absent optional members of these rows are written as null.

// Row of `categories`, keyed by category_id.
struct CategoryView {
  Text category_id;
  Text name;
  OptText parent_id;
  friend bool operator==(const CategoryView&, const CategoryView&) = default;
};

// Row of `fabrics`, keyed by fabric_id.
struct FabricView {
  Text fabric_id;
  Text name;
  OptText description;
  TextList images;
  OptText parent_id;
  OptText price_group;
  friend bool operator==(const FabricView&, const FabricView&) = default;
};

// Row of `fabricVariants`, keyed by variant_id.
struct FabricVariantView {
  Text variant_id;
  Text fabric_id;
  OptText producer_firm_id;
  OptText code;
  Text exact_color;
  TextList images;
  friend bool operator==(const FabricVariantView&, const FabricVariantView&) = default;
};

// ---- copies -----------------------------------------------------------------
// Rows are values, so a copy is already deep; these name the copies where the
// model's code takes them.
inline OrderView clone_order_view(const OrderView& row) { return row; }
inline UserView clone_user_view(const UserView& row) { return row; }
inline TenantView clone_tenant_view(const TenantView& row) { return row; }
inline ProductView clone_product_view(const ProductView& row) { return row; }
inline std::vector<PriceLevel> clone_price_level(const std::vector<PriceLevel>& levels) { return levels; }
inline CompositionView clone_composition_view(const CompositionView& row) { return row; }
inline ModelView clone_model_view(const ModelView& row) { return row; }
inline ModelFabricsView clone_model_fabrics_view(const ModelFabricsView& row) { return row; }
inline FirmView clone_firm_view(const FirmView& row) { return row; }
inline CompanyCatalogView clone_company_catalog_view(const CompanyCatalogView& row) { return row; }
inline PriceImportView clone_price_import_view(const PriceImportView& row) { return row; }
inline TransferView clone_transfer_view(const TransferView& row) { return row; }
inline DocumentView clone_document_view(const DocumentView& row) { return row; }
inline DiscountCodeView clone_discount_code_view(const DiscountCodeView& row) { return row; }
inline FabricView clone_fabric_view(const FabricView& row) { return row; }
inline FabricVariantView clone_fabric_variant_view(const FabricVariantView& row) { return row; }

}  // namespace brovask
