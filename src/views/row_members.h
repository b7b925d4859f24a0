/*
 * Walks the member table of a row type at compile time and turns its fields into JSON, either as a
 * nlohmann::json tree or as text in a JsonWriter. row_value and write_row_in unfold the table's
 * tuple over an index sequence, drop the members left_out names, and pass the rest to field_value
 * or write_field_in, which choose by exact C++ type and call back for sub-rows. The key order, key
 * texts and member counts are constants computed from the table, so no state changes at run time.
 * A Fields object can take over the writing of values; AsStored is the default.
 */
#pragma once
// The member tables of the view rows: per row type, its JSON keys in declared
// order, the field each key reads and what an absent optional member becomes
// (null, or left out). Both JSON forms of every row and the JSON of the cache
// columns are written from these tables, so the forms cannot drift apart:
//
//   row_value(row)        the value form, a key-ordered nlohmann::json tree;
//   write_row(w, row)     the writer form, members in declared order;
//   write_row_value(w, row)  the value form's text straight into a writer,
//                         byte for byte what append_json_value writes for
//                         row_value(row), without building the tree.
//
// How a field is written follows from its C++ type: text, optional text,
// number (non-finite as null), integer, count, flag, text list, raw JSON,
// lists of sub-rows, and the transfer line as [productId, qty].
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_writer.h"
#include "model/view_rows.h"

namespace brovask::row_members {

// Has an effect on std::optional fields alone: left_out ignores it for other types, so a plain
// list under Omit is written even when it is empty.
enum class Absent : bool { Null, Omit };

// Field is part of the type, so members of different field types have different types too. That is
// why a table is a tuple walked by index sequence and not an array walked by a loop.
template <class Row, class Field>
struct Member {
  std::string_view key;
  Field Row::*field;
  Absent absent;
};

// A member written as null when absent.
template <class Row, class Field>
constexpr Member<Row, Field> m(std::string_view key, Field Row::*field) {
  return {key, field, Absent::Null};
}
// A member left out of the object when absent.
template <class Row, class Field>
constexpr Member<Row, Field> omit(std::string_view key, Field Row::*field) {
  return {key, field, Absent::Omit};
}

// Table<Row>::members: a tuple of Member, in declared order.
template <class Row>
struct Table;

// The keys up to updatedAt are in every order object. From cancelReason on, an empty optional
// drops its key, so a reader must test for the key and not for null.
template <>
struct Table<OrderView> {
  using R = OrderView;
  static constexpr auto members = std::tuple{
      m("orderId", &R::order_id),
      m("customerEmail", &R::customer_email),
      m("amount", &R::amount),
      m("currency", &R::currency),
      m("status", &R::status),
      m("createdAt", &R::created_at),
      m("updatedAt", &R::updated_at),
      omit("cancelReason", &R::cancel_reason),
      omit("source", &R::source),
      omit("discountCode", &R::discount_code),
      omit("discount", &R::discount),
      omit("customerName", &R::customer_name),
      omit("customerPhone", &R::customer_phone),
      omit("paymentMethod", &R::payment_method),
      omit("paidAmount", &R::paid_amount),
      omit("paidAt", &R::paid_at),
  };
};

template <>
struct Table<DealLineView> {
  using R = DealLineView;
  static constexpr auto members = std::tuple{
      m("description", &R::description), m("qty", &R::qty),           m("unitPrice", &R::unit_price),
      m("discount", &R::discount),       m("lineTotal", &R::line_total),
  };
};

template <>
struct Table<DealView> {
  using R = DealView;
  static constexpr auto members = std::tuple{
      m("dealId", &R::deal_id),
      m("orderId", &R::order_id),
      m("customerEmail", &R::customer_email),
      m("clientName", &R::client_name),
      m("clientAddress", &R::client_address),
      m("clientGsm", &R::client_gsm),
      m("deposit", &R::deposit),
      m("subtotal", &R::subtotal),
      m("discountTotal", &R::discount_total),
      m("total", &R::total),
      m("currency", &R::currency),
      m("lines", &R::lines),
  };
};

template <>
struct Table<DocumentView> {
  using R = DocumentView;
  static constexpr auto members = std::tuple{
      m("documentId", &R::document_id),
      m("dealId", &R::deal_id),
      m("orderId", &R::order_id),
      m("docType", &R::doc_type),
      m("templateVersion", &R::template_version),
      m("fileName", &R::file_name),
      m("total", &R::total),
      m("currency", &R::currency),
      m("contentB64", &R::content_b64),
  };
};

template <>
struct Table<ReportSaleView> {
  using R = ReportSaleView;
  static constexpr auto members = std::tuple{
      m("orderId", &R::order_id),
      m("tenant", &R::tenant),
      m("amount", &R::amount),
      m("currency", &R::currency),
  };
};

template <>
struct Table<DiscountCodeView> {
  using R = DiscountCodeView;
  static constexpr auto members = std::tuple{
      m("codeId", &R::code_id),
      m("code", &R::code),
      m("type", &R::type),
      m("value", &R::value),
      omit("validTo", &R::valid_to),
      omit("createdBy", &R::created_by),
      omit("revokedAt", &R::revoked_at),
      omit("revokedReason", &R::revoked_reason),
  };
};

template <>
struct Table<UserView> {
  using R = UserView;
  static constexpr auto members = std::tuple{
      m("userId", &R::user_id), m("email", &R::email), m("username", &R::username),
      m("name", &R::name),      m("role", &R::role),   m("banned", &R::banned),
  };
};

template <>
struct Table<TenantMemberView> {
  using R = TenantMemberView;
  static constexpr auto members = std::tuple{
      m("userId", &R::user_id),
      m("email", &R::email),
      m("role", &R::role),
  };
};

template <>
struct Table<TenantView> {
  using R = TenantView;
  static constexpr auto members = std::tuple{
      m("tenantId", &R::tenant_id), m("name", &R::name),       m("tenantType", &R::tenant_type),
      m("status", &R::status),      m("members", &R::members),
  };
};

template <>
struct Table<PriceLevel> {
  using R = PriceLevel;
  static constexpr auto members = std::tuple{
      m("rowId", &R::row_id),         m("firmId", &R::firm_id),     m("firmName", &R::firm_name),
      m("groupName", &R::group_name), m("firmCode", &R::firm_code), m("ourPrice", &R::our_price),
      m("purchasePrice", &R::purchase_price),
  };
};

// No member here uses omit, so every product has the same keys and an empty optional shows as
// null. Display names such as modelName are not looked up here: a caller that wants them filled
// must complete the row, or a copy of it, first, or supply them through the Fields argument of
// write_row_in.
template <>
struct Table<ProductView> {
  using R = ProductView;
  static constexpr auto members = std::tuple{
      m("productId", &R::product_id),
      m("code", &R::code),
      m("name", &R::name),
      m("price", &R::price),
      m("currency", &R::currency),
      m("deleted", &R::deleted),
      m("qty", &R::qty),
      m("description", &R::description),
      m("leadTimeDays", &R::lead_time_days),
      m("modelId", &R::model_id),
      m("fabricVariantId", &R::fabric_variant_id),
      m("categoryId", &R::category_id),
      m("firmId", &R::firm_id),
      m("modelName", &R::model_name),
      m("fabricName", &R::fabric_name),
      m("exactColor", &R::exact_color),
      m("colorTagName", &R::color_tag_name),
      m("categoryName", &R::category_name),
      m("magazinePrice", &R::magazine_price),
      m("transportMode", &R::transport_mode),
      m("transportValue", &R::transport_value),
      m("markupPct", &R::markup_pct),
      m("promoPct", &R::promo_pct),
      m("images", &R::images),
      m("returnedAt", &R::returned_at),
      m("returnedBy", &R::returned_by),
      m("returnedReason", &R::returned_reason),
      m("damagedAt", &R::damaged_at),
      m("damagedBy", &R::damaged_by),
      m("damagedDescription", &R::damaged_description),
      m("staledAt", &R::staled_at),
      m("staledBy", &R::staled_by),
      m("staledReason", &R::staled_reason),
      m("reofferedAt", &R::reoffered_at),
      m("reofferOutcome", &R::reoffer_outcome),
      m("reofferNote", &R::reoffer_note),
      m("resoldAt", &R::resold_at),
      m("resoldBuyer", &R::resold_buyer),
      m("resoldPrice", &R::resold_price),
      m("priceLevels", &R::price_levels),
  };
};

template <>
struct Table<CompositionView> {
  using R = CompositionView;
  static constexpr auto members = std::tuple{
      m("productId", &R::product_id),
      m("modules", &R::modules),
  };
};

template <>
struct Table<ModelFunction> {
  using R = ModelFunction;
  static constexpr auto members = std::tuple{m("icon", &R::icon), m("label", &R::label)};
};

template <>
struct Table<ModelSpec> {
  using R = ModelSpec;
  static constexpr auto members = std::tuple{m("label", &R::label), m("value", &R::value)};
};

template <>
struct Table<ModelOption> {
  using R = ModelOption;
  static constexpr auto members = std::tuple{m("name", &R::name), m("values", &R::values)};
};

template <>
struct Table<ModelView> {
  using R = ModelView;
  static constexpr auto members = std::tuple{
      m("modelId", &R::model_id),
      m("name", &R::name),
      m("categoryId", &R::category_id),
      m("images", &R::images),
      m("sketches", &R::sketches),
      m("functions", &R::functions),
      m("specs", &R::specs),
      m("options", &R::options),
      m("description", &R::description),
      m("dimensions", &R::dimensions),
      m("variantIds", &R::variant_ids),
      m("firmId", &R::firm_id),
  };
};

template <>
struct Table<ModelFabricRow> {
  using R = ModelFabricRow;
  static constexpr auto members = std::tuple{
      m("fabricId", &R::fabric_id),         m("group", &R::group), m("price", &R::price),
      m("promoPrice", &R::promo_price), m("surchargePct", &R::surcharge_pct),
  };
};

template <>
struct Table<ModelFabricsView> {
  using R = ModelFabricsView;
  static constexpr auto members = std::tuple{m("modelId", &R::model_id), m("rows", &R::rows)};
};

template <>
struct Table<FirmView> {
  using R = FirmView;
  static constexpr auto members = std::tuple{
      m("firmId", &R::firm_id), m("name", &R::name),         m("slug", &R::slug),
      m("role", &R::role),      m("mappings", &R::mappings),
  };
};

template <>
struct Table<CompanyCatalogView> {
  using R = CompanyCatalogView;
  static constexpr auto members = std::tuple{
      m("firmId", &R::firm_id),
      m("company", &R::company),
      m("nodes", &R::nodes),
      m("display", &R::display),
      m("templateVersion", &R::template_version),
      m("seq", &R::seq),
      m("publishedAt", &R::published_at),
  };
};

template <>
struct Table<FabricGroupImportView> {
  using R = FabricGroupImportView;
  static constexpr auto members = std::tuple{
      m("importId", &R::import_id),
      m("kind", &R::kind),
      m("startedAt", &R::started_at),
      m("status", &R::status),
      m("reason", &R::reason),
      m("priceEur", &R::price_eur),
      m("assignedTotal", &R::assigned_total),
      m("unmatchedTotal", &R::unmatched_total),
      m("companies", &R::companies),
      m("unmatched", &R::unmatched),
      m("skipped", &R::skipped),
      m("files", &R::files),
  };
};

template <>
struct Table<PriceListRow> {
  using R = PriceListRow;
  static constexpr auto members = std::tuple{
      m("rowId", &R::row_id),
      m("productId", &R::product_id),
      m("fabricVariantId", &R::fabric_variant_id),
      m("groupName", &R::group_name),
      m("firmCode", &R::firm_code),
      m("purchasePrice", &R::purchase_price),
      m("rawModel", &R::raw_model),
      m("rawFabric", &R::raw_fabric),
      m("rawVariant", &R::raw_variant),
      m("rawColor", &R::raw_color),
      m("rawShade", &R::raw_shade),
      m("ourPrice", &R::our_price),
      m("active", &R::active),
      m("published", &R::published),
  };
};

template <>
struct Table<PriceImportView> {
  using R = PriceImportView;
  static constexpr auto members = std::tuple{
      m("importId", &R::import_id),   m("firmId", &R::firm_id),         m("fileName", &R::file_name),
      m("status", &R::status),        m("versionNo", &R::version_no),   m("validFrom", &R::valid_from),
      m("report", &R::report),        m("rows", &R::rows),
  };
};

template <>
struct Table<ProducerFabricPriceView> {
  using R = ProducerFabricPriceView;
  static constexpr auto members = std::tuple{
      m("firmId", &R::firm_id),
      m("fabricId", &R::fabric_id),
      m("group", &R::group),
      m("priceEur", &R::price_eur),
  };
};

template <>
struct Table<FirmPriceProfile> {
  using R = FirmPriceProfile;
  static constexpr auto members = std::tuple{
      m("firmId", &R::firm_id),
      m("transportSource", &R::transport_source),
      m("transportValue", &R::transport_value),
      m("markupPct", &R::markup_pct),
      m("vatPct", &R::vat_pct),
      m("promoPct", &R::promo_pct),
      m("doublingCount", &R::doubling_count),
      m("transportDoubling", &R::transport_doubling),
      m("bgnPeg", &R::bgn_peg),
  };
};

template <>
struct Table<TransferView> {
  using R = TransferView;
  static constexpr auto members = std::tuple{
      m("transferId", &R::transfer_id),
      m("magazine", &R::magazine),
      m("status", &R::status),
      m("lines", &R::lines),
  };
};

template <>
struct Table<StockMovementView> {
  using R = StockMovementView;
  static constexpr auto members = std::tuple{
      m("movementId", &R::movement_id), m("at", &R::at),
      m("productId", &R::product_id),   m("qty", &R::qty),
      m("kind", &R::kind),              omit("source", &R::source),
      omit("destination", &R::destination),
  };
};

template <>
struct Table<CategoryView> {
  using R = CategoryView;
  static constexpr auto members = std::tuple{
      m("categoryId", &R::category_id),
      m("name", &R::name),
      m("parentId", &R::parent_id),
  };
};

template <>
struct Table<FabricView> {
  using R = FabricView;
  static constexpr auto members = std::tuple{
      m("fabricId", &R::fabric_id), m("name", &R::name),           m("description", &R::description),
      m("images", &R::images),      m("parentId", &R::parent_id), m("priceGroup", &R::price_group),
  };
};

template <>
struct Table<FabricVariantView> {
  using R = FabricVariantView;
  static constexpr auto members = std::tuple{
      m("variantId", &R::variant_id),
      m("fabricId", &R::fabric_id),
      m("producerFirmId", &R::producer_firm_id),
      m("code", &R::code),
      m("exactColor", &R::exact_color),
      m("images", &R::images),
  };
};

// ---- the two forms ------------------------------------------------------------

template <class T>
concept HasTable = requires { Table<T>::members; };

// Matches std::optional without const or reference. The functions below take const T& and let T be
// deduced, which strips both, so the test holds for fields read from a const row.
template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

template <class T>
inline constexpr bool kIsVector = false;
template <class T>
inline constexpr bool kIsVector<std::vector<T>> = true;

// The order in which a written object lists its members: as the table
// declares them (writer form) or in byte order of the keys (value form).
enum class MemberOrder : bool { Declared, Keys };

// Writes each field as the row holds it: a row writer's default.
struct AsStored;

// Declared ahead of field_value because the two call each other: a row builds its fields, and a
// field that is itself a row builds that row.
template <HasTable Row>
nlohmann::json row_value(const Row& row);
// The default argument stands here because the definition further down may not repeat it. AsStored
// may still be incomplete at this point, since the default is made only where a call uses it.
template <MemberOrder Order, HasTable Row, class Fields = AsStored>
void write_row_in(JsonWriter& w, const Row& row, const Fields& fields = {});

// The value-form JSON of one field.
template <class T>
nlohmann::json field_value(const T& v) {
  // Types are compared exactly, with no conversions. A field of another integer type, such as a
  // 16-bit one, matches no branch, falls through to the static_assert and stops the build; a new
  // field type needs a branch here and one in write_field_in.
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::int64_t> ||
                std::is_same_v<T, std::uint32_t> || std::is_same_v<T, bool> ||
                std::is_same_v<T, nlohmann::json>) {
    // Parentheses matter: with braces nlohmann::json may take the value as a one-element list and
    // wrap it in an array.
    return nlohmann::json(v);
  } else if constexpr (std::is_same_v<T, double>) {
    return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json();
  } else if constexpr (std::is_same_v<T, OrderStatus>) {
    return nlohmann::json(std::string(order_status_text(v)));
  } else if constexpr (std::is_same_v<T, TransferLine>) {
    // TransferLine has no table here, so it needs its own branch ahead of the fallback. A line of
    // product p1 with quantity 3 becomes ["p1",3], and readers depend on the id coming first.
    nlohmann::json pair(nlohmann::json::value_t::array);
    pair.push_back(v.product_id);
    pair.push_back(v.qty);
    return pair;
  } else if constexpr (kIsOptional<T>) {
    // Members marked Omit were dropped by the row walk when empty, so an empty optional that gets
    // this far is meant to show as null.
    return v ? field_value(*v) : nlohmann::json();
  } else if constexpr (kIsVector<T>) {
    nlohmann::json array(nlohmann::json::value_t::array);
    // The underlying vector is used because nlohmann::json itself has no reserve. The value was
    // made an array first, so get_ref finds the right type and an empty list gives [] instead of
    // null.
    auto& elements = array.get_ref<nlohmann::json::array_t&>();
    elements.reserve(v.size());
    for (const auto& element : v) elements.push_back(field_value(element));
    return array;
  } else {
    static_assert(HasTable<T>, "no JSON form for this field type");
    return row_value(v);
  }
}

// The JSON of one field, its objects' members in `Order`.
template <MemberOrder Order, class T>
void write_field_in(JsonWriter& w, const T& v) {
  // These branches must handle the same types as field_value and write each one alike. If one
  // changes alone, the text of write_row_value no longer equals that of the tree from row_value.
  if constexpr (std::is_same_v<T, std::string>) {
    w.string(v);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    w.integer(v);
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    w.unsigned_integer(v);
  } else if constexpr (std::is_same_v<T, bool>) {
    w.boolean(v);
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    // Order is not passed on: a nlohmann::json object keeps its keys sorted, so inside a raw JSON
    // field the declared order does not exist, even in the writer form.
    w.value(v);
  } else if constexpr (std::is_same_v<T, double>) {
    w.number(v);
  } else if constexpr (std::is_same_v<T, OrderStatus>) {
    w.string(order_status_text(v));
  } else if constexpr (std::is_same_v<T, TransferLine>) {
    w.begin_array();
    w.string(v.product_id);
    w.integer(v.qty);
    w.end_array();
  } else if constexpr (kIsOptional<T>) {
    if (v) {
      // Order cannot be deduced from the arguments, so each nested call names it. Leaving it out
      // would not compile, and naming a fixed one would give sub-rows another order than the row
      // around them.
      write_field_in<Order>(w, *v);
    } else {
      w.null();
    }
  } else if constexpr (kIsVector<T>) {
    w.begin_array();
    for (const auto& element : v) write_field_in<Order>(w, element);
    w.end_array();
  } else {
    static_assert(HasTable<T>, "no JSON form for this field type");
    write_row_in<Order>(w, v);
  }
}

// The writer-form JSON of one field.
template <class T>
void write_field(JsonWriter& w, const T& v) {
  write_field_in<MemberOrder::Declared>(w, v);
}

// A class used in its place must offer the same const write<Order, Position>(w, field) and write
// exactly one JSON value, because the key is already out when it is called. Position is the place
// in the declared table in either order, so it can be compared with position_of.
struct AsStored {
  template <MemberOrder Order, std::size_t Position, class Field>
  void write(JsonWriter& w, const Field& field) const {
    write_field_in<Order>(w, field);
  }
};

template <class Field>
constexpr bool left_out(const Field& field, Absent absent) {
  // An empty optional gives true under Omit and false under Null, where it is then written as
  // null. The test is made at compile time for other types, which have no has_value to call.
  if constexpr (kIsOptional<Field>) {
    return absent == Absent::Omit && !field.has_value();
  } else {
    return false;
  }
}

template <class Row>
inline constexpr std::size_t kMemberCount = std::tuple_size_v<std::remove_cvref_t<decltype(Table<Row>::members)>>;

// The positions of Row's members sorted by key, so that the value form can
// append each member at the end of its key-ordered object.
template <class Row>
inline constexpr auto kKeyOrder = [] {
  constexpr std::size_t n = kMemberCount<Row>;
  const auto keys = std::apply([](const auto&... member) { return std::array<std::string_view, n>{member.key...}; },
                               Table<Row>::members);
  std::array<std::size_t, n> order{};
  // Positions are sorted instead of the members, since tuple elements of different types cannot be
  // swapped.
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  return order;
}();

template <HasTable Row>
nlohmann::json row_value(const Row& row) {
  // Made an object at once, so that a row whose members are all left out gives {} and not null.
  nlohmann::json out(nlohmann::json::value_t::object);
  auto& object = out.get_ref<nlohmann::json::object_t&>();
  // The comma fold runs its parts from left to right, so members are added in the order of I. Each
  // part is a lambda called on the spot, so that its return skips one member and the walk goes on.
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (
        [&] {
          const auto& member = std::get<kKeyOrder<Row>[I]>(Table<Row>::members);
          const auto& field = row.*(member.field);
          if (left_out(field, member.absent)) return;
          // Keys arrive in ascending order, so end() is the right hint and no search is needed.
          // Keys within one table must differ: the map would keep just the first of two equal
          // keys, while write_row_in would write both.
          object.emplace_hint(object.end(), std::string(member.key), field_value(field));
        }(),
        ...);
  }(std::make_index_sequence<kMemberCount<Row>>{});
  return out;
}

// The position of Row's member under `key` in its table (the member count
// when no member has it).
template <class Row>
constexpr std::size_t position_of(std::string_view key) {
  return std::apply(
      [&](const auto&... member) {
        // The fold compares each key, then counts on, without stopping at a match. For
        // TenantMemberView, role gives 2 and an unknown key gives 3, the member count, so a caller
        // must check for that value before using the result as a tuple index.
        std::size_t position = 0, found = kMemberCount<Row>;
        ((member.key == key ? found = position : 0, ++position), ...);
        return found;
      },
      Table<Row>::members);
}

// Whether every key of Row's table is written as it stands between quotes.
template <class Row>
constexpr bool keys_need_no_escape() {
  // kKeyTexts copies keys byte for byte, with no escaping. JSON requires escapes for control
  // characters, quotes and backslashes, so a key holding one of these would break the text.
  return std::apply(
      [](const auto&... member) {
        const auto plain = [](std::string_view key) {
          // Read as unsigned char because plain char may be signed: a UTF-8 byte of 0x80 or more
          // would then be negative and be taken for a control character.
          for (unsigned char c : key)
            if (c < 0x20 || c == '"' || c == '\\') return false;
          return true;
        };
        return (plain(member.key) && ...);
      },
      Table<Row>::members);
}

// Each member's key as the writer puts it, `,"key":`, made once per row type.
struct KeyText {
  // Room for a key of up to 44 bytes, as the comma, two quotes and colon take four. The key qty
  // gives 7 bytes. The length is in size; no terminating zero is promised.
  char text[48] = {};
  std::size_t size = 0;
  // The view points into this object, so it is valid only as long as the KeyText lives; those in
  // kKeyTexts last for the whole program.
  constexpr std::string_view view() const { return {text, size}; }
};

template <class Row>
inline constexpr auto kKeyTexts = [] {
  // Indexed by declared position whatever the writing order, so it must be read with the member's
  // table position and not with its place in the output.
  std::array<KeyText, kMemberCount<Row>> texts{};
  std::size_t i = 0;
  std::apply(
      [&](const auto&... member) {
        const auto make = [](std::string_view key) {
          KeyText t;
          // The comma is put in for the first member too, so key_text is handed one even straight
          // after begin_object.
          t.text[t.size++] = ',';
          t.text[t.size++] = '"';
          for (char c : key) t.text[t.size++] = c;
          t.text[t.size++] = '"';
          t.text[t.size++] = ':';
          return t;
        };
        ((texts[i++] = make(member.key)), ...);
      },
      Table<Row>::members);
  return texts;
}();

// Whether every key of Row's table fits a KeyText.
template <class Row>
constexpr bool keys_fit_key_text() {
  // The 4 counts the comma, quotes and colon. damagedDescription, with 18 letters, takes 22 of the
  // 48 bytes.
  return std::apply([](const auto&... member) { return ((member.key.size() + 4 <= sizeof(KeyText{}.text)) && ...); },
                    Table<Row>::members);
}

// The position of Row's member written I-th in `Order`.
template <MemberOrder Order, class Row, std::size_t I>
inline constexpr std::size_t kMemberAt = Order == MemberOrder::Keys ? kKeyOrder<Row>[I] : I;

// Writes the members of `row` in `Order`; `fields.write<Order, Position>(w,
// field)` writes each value (AsStored: the field as it stands). Whether a
// member is left out follows the row's own field.
template <MemberOrder Order, HasTable Row, class Fields>
void write_row_in(JsonWriter& w, const Row& row, const Fields& fields) {
  // Checked when a row type is first written to a JsonWriter, not where its table stands. A table
  // used only through row_value is not held to these limits, since the tree takes keys as ordinary
  // strings.
  static_assert(keys_need_no_escape<Row>() && keys_fit_key_text<Row>());
  w.begin_object();
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (
        [&] {
          constexpr std::size_t position = kMemberAt<Order, Row, I>;
          const auto& member = std::get<position>(Table<Row>::members);
          const auto& field = row.*(member.field);
          // Must come before the key is written: once a key is out, a value has to follow it.
          if (left_out(field, member.absent)) return;
          w.key_text(kKeyTexts<Row>[position].view());
          // The template keyword is needed because Fields is a template parameter; without it the
          // < would be read as a comparison.
          fields.template write<Order, position>(w, field);
        }(),
        ...);
  }(std::make_index_sequence<kMemberCount<Row>>{});
  w.end_object();
}

template <HasTable Row>
void write_row(JsonWriter& w, const Row& row) {
  write_row_in<MemberOrder::Declared>(w, row);
}

// The order is handed down through write_field_in, so the members of sub-rows are sorted as well,
// as they are in the tree.
template <HasTable Row>
void write_row_value(JsonWriter& w, const Row& row) {
  write_row_in<MemberOrder::Keys>(w, row);
}

// Writes `rows` as one array of writer-form rows.
template <class Row>
void write_rows(JsonWriter& w, const std::vector<Row>& rows) {
  w.begin_array();
  // Going through write_field lets Row be any field type, including one without a table such as
  // TransferLine. An empty vector gives [].
  for (const auto& row : rows) write_field(w, row);
  w.end_array();
}

}  // namespace brovask::row_members
