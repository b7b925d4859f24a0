/*
 * Checks the list order of many row types: which member counts first, which way it runs and what
 * decides a tie. The early tests sort a few hand-made rows and compare one column of the result
 * with the expected texts. The later ones draw random rows from a fixed seed, sort them both with
 * the type's sort function and with std::stable_sort over RowBefore, and expect the same sequence
 * at lengths around the switch from insertion to merge sort. A last test covers the builders that
 * copy rows out of a store.
 */
#include "model/list_order.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "views/view_lists.h"

namespace brovask {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Reduces the rows to one member, so that a failed check prints a short list of ids or names in
// place of whole rows.
template <class Row, class Field>
std::vector<Field> column(const std::vector<Row>& rows, Field Row::*field) {
  std::vector<Field> out;
  for (const Row& row : rows) out.push_back(row.*field);
  return out;
}

using Texts = std::vector<std::string>;

TEST(ListOrder, OrdersNewestTextFirstThenGreaterId) {
  std::vector<OrderView> rows(3);
  // Ids "1" and "3" tie on the time, and the greater one goes first; "2" is the oldest and comes
  // last in spite of its id.
  rows[0].created_at = "B", rows[0].order_id = "1";
  rows[1].created_at = "A", rows[1].order_id = "2";
  rows[2].created_at = "B", rows[2].order_id = "3";
  sort_order_rows(rows);
  EXPECT_EQ(column(rows, &OrderView::order_id), (Texts{"3", "1", "2"}));

  // Time stamps compare as text: 'Z' is above '.', "+03:00" hour 12 above hour 10.
  std::vector<OrderView> stamps(4);
  // As an instant "offset" is 09:00 UTC, an hour before "whole", yet it leads: at the hour the
  // text "12" is above "10".
  stamps[0].created_at = "2024-05-01T10:00:00.500Z", stamps[0].order_id = "frac";
  stamps[1].created_at = "2024-05-01T10:00:00Z", stamps[1].order_id = "whole";
  stamps[2].created_at = "2024-05-01T12:00:00+03:00", stamps[2].order_id = "offset";
  stamps[3].created_at = "2024-05-01T10:00:00", stamps[3].order_id = "prefix";  // a leading part of "whole"
  sort_order_rows(stamps);
  EXPECT_EQ(column(stamps, &OrderView::order_id), (Texts{"offset", "whole", "frac", "prefix"}));
}

TEST(ListOrder, TextsCompareByUnsignedBytes) {
  // Upper case before lower case, a leading part first, empty first, every
  // ASCII start before Cyrillic, Cyrillic by code point (Ё U+0401 < А U+0410 < а U+0430).
  std::vector<ModelView> models;
  for (const char* name : {"агат", "Abc", "Агат", "", "Ab", "Ёлка", "alpha", "Zeta"}) {
    models.push_back({.model_id = std::string("id-") + name, .name = name});
  }
  sort_model_rows(models);
  EXPECT_EQ(column(models, &ModelView::name), (Texts{"", "Ab", "Abc", "Zeta", "alpha", "Ёлка", "Агат", "агат"}));

  std::vector<FirmView> firms = {{.firm_id = "1", .name = "acme"}, {.firm_id = "2", .name = "Zeta"},
                                 {.firm_id = "3", .name = "Acme"}};
  sort_firm_rows(firms);
  EXPECT_EQ(column(firms, &FirmView::name), (Texts{"Acme", "Zeta", "acme"}));

  // u1 and u2 share an address and fall back to the id, smallest first; u4 begins with the same
  // text but is longer, so it follows both.
  std::vector<UserView> users = {{.user_id = "u2", .email = "ann@x"},
                                 {.user_id = "u1", .email = "ann@x"},
                                 {.user_id = "u3", .email = "Zed@x"},
                                 {.user_id = "u4", .email = "ann@x.bg"}};
  sort_user_rows(users);
  EXPECT_EQ(column(users, &UserView::user_id), (Texts{"u3", "u1", "u2", "u4"}));
}

TEST(ListOrder, ReportSalesByTenantThenAmountDescendingInTotalOrder) {
  std::vector<ReportSaleView> rows;
  const double amounts[] = {5.0, kNaN, -0.0, 0.0, -kInf, -kNaN, kInf, 900.0, -3.0, 12.5};
  for (std::size_t i = 0; i < std::size(amounts); ++i) {
    rows.push_back({.order_id = "a" + std::to_string(i), .tenant = "a", .amount = amounts[i]});
  }
  // If the amount counted before the tenant, this row would stand near the end, between -3 and
  // -inf; it comes first because of its tenant.
  rows.push_back({.order_id = "B0", .tenant = "B", .amount = -1e300});
  sort_report_sales_rows(rows);

  // "B" is a smaller byte than "a"; then NaN, +inf, 900, 12.5, 5, +0, -0, -3, -inf, -NaN.
  EXPECT_EQ(column(rows, &ReportSaleView::order_id),
            (Texts{"B0", "a1", "a6", "a7", "a9", "a0", "a3", "a2", "a8", "a4", "a5"}));
  // Since 0.0 == -0.0 holds, the sign bit is the way to tell which zero came first.
  EXPECT_FALSE(std::signbit(rows[6].amount));  // +0 before -0
  EXPECT_TRUE(std::signbit(rows[7].amount));
}

TEST(ListOrder, TotalOrderKeyRanksEveryDouble) {
  // 5e-324 is the smallest double above zero, so it and its negative enclose the two zeros as
  // tightly as possible. The plain < would fail here for -0.0 against 0.0 and for both NaNs.
  const double ascending[] = {-kNaN, -kInf, -1e300, -1.0, -5e-324, -0.0, 0.0, 5e-324, 1.0, 1e300, kInf, kNaN};
  for (std::size_t i = 1; i < std::size(ascending); ++i) {
    // Comparing neighbours is enough: < on the keys carries over, so the whole row of values is in
    // strict order.
    EXPECT_LT(total_order_key(ascending[i - 1]), total_order_key(ascending[i])) << ascending[i];
  }
}

TEST(ListOrder, SignedSeqAndMixedDirections) {
  // Read as an unsigned number, -1 would come last, and read as text, 10 would come before 2. The
  // two rows with seq 2 go by firm id.
  std::vector<CompanyCatalogView> catalogs = {
      {.firm_id = "b", .seq = 2}, {.firm_id = "a", .seq = 2}, {.firm_id = "c", .seq = -1},
      {.firm_id = "d", .seq = 10}, {.firm_id = "e", .seq = 0}};
  sort_company_catalog_rows(catalogs);
  EXPECT_EQ(column(catalogs, &CompanyCatalogView::firm_id), (Texts{"c", "e", "a", "b", "d"}));

  // Newest start first, but equal starts by ascending id: i1 before i2. An empty start is the
  // smallest text and so ends the list.
  std::vector<FabricGroupImportView> imports = {{.import_id = "i3", .started_at = ""},
                                                {.import_id = "i2", .started_at = "2024-02-01T00:00:00Z"},
                                                {.import_id = "i1", .started_at = "2024-02-01T00:00:00Z"},
                                                {.import_id = "i0", .started_at = "2024-02-02T00:00:00Z"}};
  sort_fabric_group_import_rows(imports);
  EXPECT_EQ(column(imports, &FabricGroupImportView::import_id), (Texts{"i0", "i1", "i2", "i3"}));

  // Ids descend as text, not as numbers: '9' is above '1', and "t-10" stands before its own
  // leading part "t-1".
  std::vector<TransferView> transfers = {{.transfer_id = "t-10"}, {.transfer_id = "t-9"}, {.transfer_id = "t-1"}};
  sort_transfer_rows(transfers);
  EXPECT_EQ(column(transfers, &TransferView::transfer_id), (Texts{"t-9", "t-10", "t-1"}));

  // Unlike the imports above, both members run downwards here, so m2 precedes m1 on the same day.
  std::vector<StockMovementView> movements = {{.movement_id = "m1", .at = "2024-01-01"},
                                              {.movement_id = "m2", .at = "2024-01-01"},
                                              {.movement_id = "m0", .at = "2024-01-02"}};
  sort_movement_rows(movements);
  EXPECT_EQ(column(movements, &StockMovementView::movement_id), (Texts{"m0", "m2", "m1"}));

  std::vector<ProducerFabricPriceView> prices = {
      {.firm_id = "f1", .fabric_id = "b"}, {.firm_id = "f1", .fabric_id = "a"}, {.firm_id = "f0", .fabric_id = "z"}};
  sort_producer_fabric_price_rows(prices);
  EXPECT_EQ(column(prices, &ProducerFabricPriceView::fabric_id), (Texts{"z", "a", "b"}));
}

// Lists of 20 rows (straight insertion) and of 21 rows (merge sort) must both
// come out as a plain stable sort by the same comparison would leave them,
// ties in input order.
// `make` gives each row a unique `id`, which tells the rows apart.
template <class Row, class Make, class Sort>
void expect_short_and_long_sorts_agree(Make make, Sort sort, std::string Row::*id) {
  // The seed is fixed and one generator runs on through all lengths, so the lists differ from each
  // other but a failure can be repeated.
  std::mt19937 random(7);
  for (std::size_t n : {0u, 1u, 2u, 19u, 20u, 21u, 22u, 64u, 300u}) {
    std::vector<Row> rows;
    for (std::size_t i = 0; i < n; ++i) rows.push_back(make(random, i));
    // Copied before sorting, so that both sorts start from the same input order and ties can be
    // compared.
    std::vector<Row> reference = rows;
    std::stable_sort(reference.begin(), reference.end(), RowBefore<Row>{});
    sort(rows);
    // As ids are unique within a list, equal id columns mean equal row orders, ties included.
    EXPECT_EQ(column(rows, id), column(reference, id)) << "n = " << n;
  }
}

TEST(ListOrder, ShortAndLongListsSortAlike) {
  // At most 18 different texts come out of this, so a list of 300 is full of ties.
  const auto text = [](std::mt19937& r) { return std::string(1, "AaZzБб"[r() % 6]) + std::to_string(r() % 3); };
  // Firms have no tie-break: the slug records the input order.
  expect_short_and_long_sorts_agree<FirmView>(
      [&](std::mt19937& r, std::size_t i) { return FirmView{.firm_id = "f", .name = text(r), .slug = std::to_string(i)}; },
      sort_firm_rows, &FirmView::slug);
  expect_short_and_long_sorts_agree<ProductView>(
      [&](std::mt19937& r, std::size_t i) {
        return ProductView{.product_id = "p" + std::to_string(i), .code = text(r), .name = "n"};
      },
      sort_product_rows, &ProductView::product_id);
  expect_short_and_long_sorts_agree<ReportSaleView>(
      [&](std::mt19937& r, std::size_t i) {
        const double amounts[] = {1.0, -0.0, 0.0, kNaN, -kInf, 2.5};
        return ReportSaleView{.order_id = std::to_string(i), .tenant = text(r).substr(0, 1), .amount = amounts[r() % 6]};
      },
      sort_report_sales_rows, &ReportSaleView::order_id);
  expect_short_and_long_sorts_agree<OrderView>(
      [&](std::mt19937& r, std::size_t i) {
        return OrderView{.order_id = std::to_string(i), .created_at = "2024-0" + text(r)};
      },
      sort_order_rows, &OrderView::order_id);
  expect_short_and_long_sorts_agree<CategoryView>(
      [&](std::mt19937& r, std::size_t i) { return CategoryView{.category_id = std::to_string(i), .name = text(r)}; },
      sort_category_rows, &CategoryView::category_id);
}

// Long lists are sorted on the first 40 bytes of their sort texts' encoding:
// texts that agree that far, end right there or just after, hold zero bytes,
// or differ only in a byte above 0x7F must still come out as the comparison
// orders them, ascending and descending, in the first text and the second.
TEST(ListOrder, TextsThatShareTheirFirstBytesSortAsTheComparisonSays) {
  const std::string base = "2024-05-01T10:00:00.000+03:00/warehouse";  // 39 bytes
  // Built by length, because a std::string made from the literal "\0" would be empty.
  const std::string zero(1, '\0');
  // With base at 39 bytes, base + "0" is 40 bytes long and the Cyrillic one 41, so the texts lie
  // on both sides of the 40-byte mark.
  const std::vector<std::string> texts = {base, base + "0", base.substr(0, 38), base.substr(0, 37),
                                          base.substr(0, 36) + zero, base.substr(0, 37) + zero, base + zero,
                                          base + "\xD0\x90", base.substr(0, 38) + "\x7F", "", zero, zero + zero,
                                          "a" + zero + "b", base.substr(0, 8), base.substr(0, 8) + "\xFF"};
  const auto pick = [&](std::mt19937& r) { return texts[r() % texts.size()]; };
  expect_short_and_long_sorts_agree<ProductView>(
      [&](std::mt19937& r, std::size_t i) {
        // The id is drawn from five texts and so can repeat along with the code; the name holds
        // the input order and tells such rows apart.
        const std::string ids[] = {"p", "p" + zero, "p0", "", base.substr(0, 3)};
        return ProductView{.product_id = ids[r() % 5], .code = pick(r), .name = std::to_string(i)};
      },
      sort_product_rows, &ProductView::name);
  expect_short_and_long_sorts_agree<OrderView>(
      [&](std::mt19937& r, std::size_t i) {
        // Both members come from the 15 texts, giving 225 pairs at most: in 300 rows some must be
        // full ties, whose order customer_email shows.
        return OrderView{.order_id = pick(r), .customer_email = std::to_string(i), .created_at = pick(r)};
      },
      sort_order_rows, &OrderView::customer_email);
  expect_short_and_long_sorts_agree<FabricGroupImportView>(
      [&](std::mt19937& r, std::size_t i) {
        return FabricGroupImportView{.import_id = pick(r), .kind = std::to_string(i), .started_at = pick(r)};
      },
      sort_fabric_group_import_rows, &FabricGroupImportView::kind);
  expect_short_and_long_sorts_agree<FirmView>(
      [&](std::mt19937& r, std::size_t i) { return FirmView{.firm_id = "f", .name = pick(r), .slug = std::to_string(i)}; },
      sort_firm_rows, &FirmView::slug);
}

TEST(ListBuilders, CopyEveryRowInListOrder) {
  ProjectionStore store = projection_new();
  for (int i = 0; i < 30; ++i) {
    const std::string id = "t" + std::to_string(i);
    store.tenants[id] = {.tenant_id = id, .name = i % 2 ? "Beta" : "Alpha", .members = {{.user_id = id}}};
  }
  store.report_stock = {{"b:p1", 1}, {"B:p1", 2}, {"a:p1", 3}};
  store.fabric_group_imports = {{.import_id = "i1", .started_at = "2024-01"}, {.import_id = "i2", .started_at = "2024-02"}};
  store.price_imports["pi1"] = {.import_id = "pi1"};

  std::vector<TenantView> tenants = list_tenants_sorted(store);
  ASSERT_EQ(tenants.size(), 30u);
  std::vector<TenantView> expected;
  for (const auto& [key, row] : store.tenants) expected.push_back(row);
  // The same rows straight from the map, put in order by the comparison: a lost, doubled or
  // altered row makes the lists differ.
  std::sort(expected.begin(), expected.end(), RowBefore<TenantView>{});
  EXPECT_TRUE(tenants == expected);
  tenants[0].members[0].email = "changed";  // a copy, not the model's row
  EXPECT_EQ(store.tenants.at(tenants[0].tenant_id).members[0].email, "");

  EXPECT_EQ(column(list_fabric_group_imports_sorted(store), &FabricGroupImportView::import_id), (Texts{"i2", "i1"}));
  EXPECT_EQ(list_price_imports(store).size(), 1u);
  const auto stock = list_report_stock(store);
  EXPECT_EQ(std::vector(stock.begin(), stock.end()),
            (std::vector<std::pair<const std::string, std::int64_t>>{{"B:p1", 2}, {"a:p1", 3}, {"b:p1", 1}}));
  EXPECT_TRUE(list_orders_sorted(store).empty());
}

}  // namespace
}  // namespace brovask
