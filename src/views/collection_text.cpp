/*
 * Streams model entries into a JsonWriter, picking the form of each by its static type. Both
 * writer structs are visitors: visit_collection hands CollectionWriter a whole collection,
 * visit_rows_at hands RowAtWriter single entries. Products also pass through CompletedNames, which
 * puts display names in while the fields are written, so the stored row stays untouched. Member
 * order is a template argument, so write_collection turns the run-time RowForm into a type once.
 */
#include "views/collection_text.h"

#include "views/product_name_index.h"
#include "views/row_members.h"
#include "views/view_lists.h"

namespace brovask {

namespace {

using row_members::MemberOrder;

// Writes a product's fields, its display names as product_names finds them.
struct CompletedNames {
  ProductNames names;

  // Position is the field's place in ProductView, so each instantiation keeps at most one of the
  // four name tests. An empty name means there is nothing to complete, and the field is written as
  // the row holds it.
  template <MemberOrder Order, std::size_t Position, class Field>
  void write(JsonWriter& w, const Field& field) const {
    using row_members::position_of;
    // A renamed member would match no Position and its display name would silently go missing;
    // this stops the build instead.
    static_assert(position_of<ProductView>("modelName") < row_members::kMemberCount<ProductView> &&
                  position_of<ProductView>("fabricName") < row_members::kMemberCount<ProductView> &&
                  position_of<ProductView>("exactColor") < row_members::kMemberCount<ProductView> &&
                  position_of<ProductView>("categoryName") < row_members::kMemberCount<ProductView>);
    std::string_view name;
    if constexpr (Position == position_of<ProductView>("modelName")) name = names.model_name;
    if constexpr (Position == position_of<ProductView>("fabricName")) name = names.fabric_name;
    if constexpr (Position == position_of<ProductView>("exactColor")) name = names.exact_color;
    if constexpr (Position == position_of<ProductView>("categoryName")) name = names.category_name;
    if (!name.empty()) w.string(name);
    else row_members::write_field_in<Order>(w, field);
  }
};

template <MemberOrder Order>
struct CollectionWriter {
  JsonWriter& w;
  const ProjectionStore& store;

  template <class Row>
  void operator()(const std::vector<const Row*>& rows) const {
    w.begin_array();
    for (const Row* row : rows) row_members::write_row_in<Order>(w, *row);
    w.end_array();
  }

  // Products take their display names in place, with no copy of the row;
  // an index of the names pays once the products outnumber a quarter of
  // the rows it gathers.
  void operator()(const std::vector<const ProductView*>& rows) const {
    w.begin_array();
    // With 2000 models, variants and categories together, 501 products (2004 > 2000) build the
    // index, while 500 look each name up in the model. The text is the same either way.
    if (rows.size() * 4 > store.models.size() + store.fabric_variants.size() + store.categories.size()) {
      const ProductNameIndex index(store);
      for (const ProductView* row : rows) row_members::write_row_in<Order>(w, *row, CompletedNames{index.names_of(*row)});
    } else {
      for (const ProductView* row : rows) {
        row_members::write_row_in<Order>(w, *row, CompletedNames{product_names(store, *row)});
      }
    }
    w.end_array();
  }

  // The map iterates in byte order of its keys, so both member orders give the same object.
  void operator()(const std::map<std::string, std::int64_t>& entries) const {
    w.begin_object();
    for (const auto& [key, qty] : entries) {
      w.key(key);
      w.integer(qty);
    }
    w.end_object();
  }

  void operator()(const std::optional<nlohmann::json>& config) const {
    if (config) w.value(*config);
    else w.null();
  }

  void operator()(std::nullopt_t) const { w.null(); }
};

// Writes the value form of one entry as visit_rows_at hands it over.
struct RowAtWriter {
  JsonWriter& w;
  const ProjectionStore& store;

  // Overload resolution prefers the non-template forms below, so products, stock entries and
  // priceConfig do not land here.
  template <class Row>
  void operator()(const Row& row) const {
    row_members::write_row_value(w, row);
  }
  void operator()(const ProductView& row) const {
    row_members::write_row_in<MemberOrder::Keys>(w, row, CompletedNames{product_names(store, row)});
  }
  void operator()(const std::pair<const std::string, std::int64_t>& stock) const {
    w.begin_object();
    w.plain_key("key");
    w.string(stock.first);
    w.plain_key("qty");
    w.integer(stock.second);
    w.end_object();
  }
  void operator()(const std::optional<nlohmann::json>& config) const {
    if (config) w.value(*config);
    else w.null();
  }
};

}  // namespace

void write_collection(JsonWriter& w, const ProjectionStore& store, std::size_t index, RowForm form) {
  if (form == RowForm::Value) {
    visit_collection(store, index, CollectionWriter<MemberOrder::Keys>{w, store});
  } else {
    visit_collection(store, index, CollectionWriter<MemberOrder::Declared>{w, store});
  }
}

void write_rows_at(JsonWriter& w, const ProjectionStore& store, std::size_t index, const PendingKeys& keys) {
  w.begin_array();
  // The brackets stand outside the visit, so keys that match no row still give a complete, empty
  // array.
  visit_rows_at(store, index, [&](const auto& f) { keys.for_each_upsert(f); }, RowAtWriter{w, store});
  w.end_array();
}

void write_rows_of(JsonWriter& w, const ProjectionStore& store, std::size_t index,
                   std::span<const std::string* const> keys) {
  const auto each_key = [&](const auto& f) {
    // Each pointer is dereferenced unchecked, so none may be null.
    for (const std::string* key : keys) f(*key);
  };
  visit_rows_at(store, index, each_key, RowAtWriter{w, store});
}

}  // namespace brovask
