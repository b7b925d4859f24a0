#pragma once
// The list order of the model's collections. Every list that leaves the
// model is sorted stably by its collection's comparison:
//   texts by their UTF-8 bytes (the first differing byte decides, a leading
//   part comes first; no case folding or collation), `seq` as a signed
//   integer, `amount` by the IEEE 754 total order.
// Lists of up to 20 rows are sorted by straight insertion, longer ones by a
// stable merge sort; both give the same order.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <compare>
#include <string>
#include <tuple>
#include <vector>

#include "model/view_rows.h"

namespace brovask {

// ---- the sorts, in place --------------------------------------------------------
void sort_order_rows(std::vector<OrderView>& rows);              // createdAt desc, orderId desc
void sort_deal_rows(std::vector<DealView>& rows);                // dealId
void sort_document_rows(std::vector<DocumentView>& rows);        // documentId
void sort_report_sales_rows(std::vector<ReportSaleView>& rows);  // tenant, amount desc (totalOrder)
void sort_discount_code_rows(std::vector<DiscountCodeView>& rows);  // code, codeId
void sort_user_rows(std::vector<UserView>& rows);                // email, userId
void sort_tenant_rows(std::vector<TenantView>& rows);            // name, tenantId
void sort_product_rows(std::vector<ProductView>& rows);          // code, productId
void sort_composition_rows(std::vector<CompositionView>& rows);  // productId
void sort_model_rows(std::vector<ModelView>& rows);              // name, modelId
void sort_model_fabrics_rows(std::vector<ModelFabricsView>& rows);  // modelId
void sort_firm_rows(std::vector<FirmView>& rows);                // name (no tie-break)
void sort_company_catalog_rows(std::vector<CompanyCatalogView>& rows);  // seq (signed), firmId
void sort_fabric_group_import_rows(std::vector<FabricGroupImportView>& rows);  // startedAt desc, importId
void sort_producer_fabric_price_rows(std::vector<ProducerFabricPriceView>& rows);  // firmId, fabricId
void sort_firm_profile_rows(std::vector<FirmPriceProfile>& rows);  // firmId
void sort_transfer_rows(std::vector<TransferView>& rows);          // transferId desc
void sort_movement_rows(std::vector<StockMovementView>& rows);     // at desc, movementId desc
void sort_category_rows(std::vector<CategoryView>& rows);          // name (no tie-break)
void sort_fabric_rows(std::vector<FabricView>& rows);              // name, fabricId
void sort_fabric_variant_rows(std::vector<FabricVariantView>& rows);  // exactColor, variantId

// ---- the comparisons ------------------------------------------------------------

// A key for the IEEE 754 totalOrder of doubles as a signed integer: -NaN,
// -inf, negatives, -0, +0, positives, +inf, +NaN.
constexpr std::int64_t total_order_key(double value) {
  const auto bits = std::bit_cast<std::int64_t>(value);
  return bits < 0 ? bits ^ INT64_MAX : bits;
}

// `RowBefore<Row>{}(a, b)`: a comes strictly before b in the list order of
// Row's collection. Texts compare through std::string's <=>, which is
// bytewise on unsigned bytes; a descending key swaps its two sides.
template <class Row>
struct RowBefore;

template <>
struct RowBefore<OrderView> {
  bool operator()(const OrderView& a, const OrderView& b) const {
    return (std::tie(b.created_at, b.order_id) <=> std::tie(a.created_at, a.order_id)) < 0;
  }
};

template <>
struct RowBefore<DealView> {
  bool operator()(const DealView& a, const DealView& b) const {
    return a.deal_id < b.deal_id;
  }
};

template <>
struct RowBefore<DocumentView> {
  bool operator()(const DocumentView& a, const DocumentView& b) const {
    return a.document_id < b.document_id;
  }
};

template <>
struct RowBefore<ReportSaleView> {
  bool operator()(const ReportSaleView& a, const ReportSaleView& b) const {
    const std::int64_t ka = total_order_key(a.amount);
    const std::int64_t kb = total_order_key(b.amount);
    return (std::tie(a.tenant, kb) <=> std::tie(b.tenant, ka)) < 0;
  }
};

template <>
struct RowBefore<DiscountCodeView> {
  bool operator()(const DiscountCodeView& a, const DiscountCodeView& b) const {
    return (std::tie(a.code, a.code_id) <=> std::tie(b.code, b.code_id)) < 0;
  }
};

template <>
struct RowBefore<UserView> {
  bool operator()(const UserView& a, const UserView& b) const {
    return (std::tie(a.email, a.user_id) <=> std::tie(b.email, b.user_id)) < 0;
  }
};

template <>
struct RowBefore<TenantView> {
  bool operator()(const TenantView& a, const TenantView& b) const {
    return (std::tie(a.name, a.tenant_id) <=> std::tie(b.name, b.tenant_id)) < 0;
  }
};

template <>
struct RowBefore<ProductView> {
  bool operator()(const ProductView& a, const ProductView& b) const {
    return (std::tie(a.code, a.product_id) <=> std::tie(b.code, b.product_id)) < 0;
  }
};

template <>
struct RowBefore<CompositionView> {
  bool operator()(const CompositionView& a, const CompositionView& b) const {
    return a.product_id < b.product_id;
  }
};

template <>
struct RowBefore<ModelView> {
  bool operator()(const ModelView& a, const ModelView& b) const {
    return (std::tie(a.name, a.model_id) <=> std::tie(b.name, b.model_id)) < 0;
  }
};

template <>
struct RowBefore<ModelFabricsView> {
  bool operator()(const ModelFabricsView& a, const ModelFabricsView& b) const {
    return a.model_id < b.model_id;
  }
};

template <>
struct RowBefore<FirmView> {
  bool operator()(const FirmView& a, const FirmView& b) const {
    return a.name < b.name;
  }
};

template <>
struct RowBefore<CompanyCatalogView> {
  bool operator()(const CompanyCatalogView& a, const CompanyCatalogView& b) const {
    return (std::tie(a.seq, a.firm_id) <=> std::tie(b.seq, b.firm_id)) < 0;
  }
};

template <>
struct RowBefore<FabricGroupImportView> {
  bool operator()(const FabricGroupImportView& a, const FabricGroupImportView& b) const {
    return (std::tie(b.started_at, a.import_id) <=> std::tie(a.started_at, b.import_id)) < 0;
  }
};

template <>
struct RowBefore<ProducerFabricPriceView> {
  bool operator()(const ProducerFabricPriceView& a, const ProducerFabricPriceView& b) const {
    return (std::tie(a.firm_id, a.fabric_id) <=> std::tie(b.firm_id, b.fabric_id)) < 0;
  }
};

template <>
struct RowBefore<FirmPriceProfile> {
  bool operator()(const FirmPriceProfile& a, const FirmPriceProfile& b) const {
    return a.firm_id < b.firm_id;
  }
};

template <>
struct RowBefore<TransferView> {
  bool operator()(const TransferView& a, const TransferView& b) const {
    return b.transfer_id < a.transfer_id;
  }
};

template <>
struct RowBefore<StockMovementView> {
  bool operator()(const StockMovementView& a, const StockMovementView& b) const {
    return (std::tie(b.at, b.movement_id) <=> std::tie(a.at, a.movement_id)) < 0;
  }
};

template <>
struct RowBefore<CategoryView> {
  bool operator()(const CategoryView& a, const CategoryView& b) const {
    return a.name < b.name;
  }
};

template <>
struct RowBefore<FabricView> {
  bool operator()(const FabricView& a, const FabricView& b) const {
    return (std::tie(a.name, a.fabric_id) <=> std::tie(b.name, b.fabric_id)) < 0;
  }
};

template <>
struct RowBefore<FabricVariantView> {
  bool operator()(const FabricVariantView& a, const FabricVariantView& b) const {
    return (std::tie(a.exact_color, a.variant_id) <=> std::tie(b.exact_color, b.variant_id)) < 0;
  }
};

// Lists up to this long are sorted by straight insertion.
inline constexpr std::size_t kInsertionSortMax = 20;

// Sorts `items` stably by `before`: straight insertion for short lists, a
// stable merge sort for longer ones.
template <class T, class Before>
void stable_sort_list(std::vector<T>& items, Before before) {
  if (items.size() <= kInsertionSortMax) {
    for (std::size_t i = 1; i < items.size(); ++i) {
      std::size_t j = i;
      if (!before(items[i], items[j - 1])) continue;
      T moving = std::move(items[i]);
      do {
        items[j] = std::move(items[j - 1]);
        --j;
      } while (j > 0 && before(moving, items[j - 1]));
      items[j] = std::move(moving);
    }
    return;
  }
  std::stable_sort(items.begin(), items.end(), before);
}

// The texts that Row's comparison reads, in its order, each ascending or
// descending: all that it reads, or (where a number follows, or the rows
// need no more) its leading part. Long lists are sorted on a fixed-size
// prefix of these texts held beside each row pointer; the rows themselves
// are read only where two prefixes tie.
template <auto Field, bool Descending = false>
struct SortText {
  static constexpr auto field = Field;
  static constexpr bool descending = Descending;
};
template <class... Texts>
struct SortTextList {};

template <class Row>
struct SortTexts;

template <> struct SortTexts<OrderView>
    : SortTextList<SortText<&OrderView::created_at, true>, SortText<&OrderView::order_id, true>> {};
template <> struct SortTexts<DealView> : SortTextList<SortText<&DealView::deal_id>> {};
template <> struct SortTexts<DocumentView> : SortTextList<SortText<&DocumentView::document_id>> {};
template <> struct SortTexts<ReportSaleView> : SortTextList<SortText<&ReportSaleView::tenant>> {};
template <> struct SortTexts<DiscountCodeView>
    : SortTextList<SortText<&DiscountCodeView::code>, SortText<&DiscountCodeView::code_id>> {};
template <> struct SortTexts<UserView> : SortTextList<SortText<&UserView::email>, SortText<&UserView::user_id>> {};
template <> struct SortTexts<TenantView>
    : SortTextList<SortText<&TenantView::name>, SortText<&TenantView::tenant_id>> {};
template <> struct SortTexts<ProductView>
    : SortTextList<SortText<&ProductView::code>, SortText<&ProductView::product_id>> {};
template <> struct SortTexts<CompositionView> : SortTextList<SortText<&CompositionView::product_id>> {};
template <> struct SortTexts<ModelView> : SortTextList<SortText<&ModelView::name>, SortText<&ModelView::model_id>> {};
template <> struct SortTexts<ModelFabricsView> : SortTextList<SortText<&ModelFabricsView::model_id>> {};
template <> struct SortTexts<FirmView> : SortTextList<SortText<&FirmView::name>> {};
template <> struct SortTexts<FabricGroupImportView>
    : SortTextList<SortText<&FabricGroupImportView::started_at, true>, SortText<&FabricGroupImportView::import_id>> {};
template <> struct SortTexts<ProducerFabricPriceView>
    : SortTextList<SortText<&ProducerFabricPriceView::firm_id>, SortText<&ProducerFabricPriceView::fabric_id>> {};
template <> struct SortTexts<FirmPriceProfile> : SortTextList<SortText<&FirmPriceProfile::firm_id>> {};
template <> struct SortTexts<TransferView> : SortTextList<SortText<&TransferView::transfer_id, true>> {};
template <> struct SortTexts<StockMovementView>
    : SortTextList<SortText<&StockMovementView::at, true>, SortText<&StockMovementView::movement_id, true>> {};
template <> struct SortTexts<CategoryView> : SortTextList<SortText<&CategoryView::name>> {};
template <> struct SortTexts<FabricView> : SortTextList<SortText<&FabricView::name>, SortText<&FabricView::fabric_id>> {};
template <> struct SortTexts<FabricVariantView>
    : SortTextList<SortText<&FabricVariantView::exact_color>, SortText<&FabricVariantView::variant_id>> {};

template <class Row>
concept HasSortTexts = requires { SortTexts<Row>{}; };

// The first 40 bytes of a row's sort texts, encoded so that comparing the
// bytes compares the texts: each text's bytes with a zero byte written as
// 00 FF, then 00 00 to end it, all of it inverted for a descending text;
// zero-filled past the end. Where two prefixes differ they order their rows
// as the comparison does; where they are equal, the rows may still differ.
struct SortPrefix {
  static constexpr std::size_t kWords = 5;
  std::uint64_t words[kWords];

  template <class Row, class... Texts>
  SortPrefix(const Row& row, SortTextList<Texts...>) {
    unsigned char bytes[kWords * 8] = {};
    std::size_t n = 0;
    const auto put = [&](unsigned char b) {
      if (n < sizeof bytes) bytes[n++] = b;
    };
    const auto text = [&](const std::string& t, unsigned char flip) {
      for (unsigned char c : t) {
        if (n >= sizeof bytes) return;
        put(c ^ flip);
        if (c == 0) put(0xFF ^ flip);
      }
      put(flip);
      put(flip);
    };
    (text(row.*Texts::field, Texts::descending ? 0xFF : 0), ...);
    for (std::size_t i = 0; i < kWords; ++i) {
      std::uint64_t word = 0;
      for (std::size_t b = 0; b < 8; ++b) word = word << 8 | bytes[i * 8 + b];
      words[i] = word;
    }
  }
};

// Sorts pointers to rows stably in Row's list order; the list builders sort
// pointers into the model and copy the rows out in that order.
template <class Row>
void sort_row_pointers(std::vector<const Row*>& rows) {
  if constexpr (HasSortTexts<Row>) {
    if (rows.size() > kInsertionSortMax) {
      struct Entry {
        SortPrefix prefix;
        const Row* row;
      };
      std::vector<Entry> entries;
      entries.reserve(rows.size());
      for (const Row* row : rows) entries.push_back({SortPrefix(*row, SortTexts<Row>{}), row});
      std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        for (std::size_t i = 0; i < SortPrefix::kWords; ++i) {
          if (a.prefix.words[i] != b.prefix.words[i]) return a.prefix.words[i] < b.prefix.words[i];
        }
        return RowBefore<Row>{}(*a.row, *b.row);
      });
      for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = entries[i].row;
      return;
    }
  }
  stable_sort_list(rows, [](const Row* a, const Row* b) { return RowBefore<Row>{}(*a, *b); });
}

}  // namespace brovask
