#include "views/collection_text.h"

#include "views/row_members.h"
#include "views/view_lists.h"

namespace brovask {

namespace {

using row_members::MemberOrder;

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

  // Each product is completed on one reused copy, whose texts keep their
  // room from row to row.
  void operator()(const std::vector<const ProductView*>& rows) const {
    ProductView completed;
    w.begin_array();
    for (const ProductView* row : rows) {
      completed = *row;
      enrich_product_view(store, completed);
      row_members::write_row_in<Order>(w, completed);
    }
    w.end_array();
  }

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

}  // namespace

void write_collection(JsonWriter& w, const ProjectionStore& store, std::size_t index, RowForm form) {
  if (form == RowForm::Value) {
    visit_collection(store, index, CollectionWriter<MemberOrder::Keys>{w, store});
  } else {
    visit_collection(store, index, CollectionWriter<MemberOrder::Declared>{w, store});
  }
}

}  // namespace brovask
