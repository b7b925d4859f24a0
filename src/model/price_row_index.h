#pragma once
// Where each price-list row lies: for a row id, every import that holds a
// row with that id, in import id order (byte order), with the position of
// the import's first row of that id. The facts that name a price-list row
// only by its id find it here instead of walking every row of every import.
//
// The index belongs to the model it describes. It is built from the imports
// at its first use, so a model assembled elsewhere (from the cache, in a
// test) needs nothing further; from then on every change to the imports'
// rows goes through the price-list arms, which keep it up to date.
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/view_rows.h"

namespace brovask {

class PriceRowIndex {
 public:
  struct Place {
    std::string import_id;
    std::size_t row = 0;  // index into the import's rows
  };

  // Builds the index from `imports` unless it is built already.
  template <class Imports>
  void ensure(const Imports& imports) {
    if (built_) return;
    places_.clear();
    for (const auto& [id, import] : imports) add_rows(import, 0);
    built_ = true;
  }

  // The places of `row_id`, in import id order; empty when no import holds it.
  std::span<const Place> find(std::string_view row_id) const {
    auto it = places_.find(row_id);
    if (it == places_.end()) return {};
    return it->second;
  }
  // The position of `row_id` in the import `import_id`, or npos.
  std::size_t position(std::string_view row_id, std::string_view import_id) const {
    for (const Place& p : find(row_id))
      if (p.import_id == import_id) return p.row;
    return npos;
  }

  // Forgets every row of `import`.
  void drop_import(const PriceImportView& import) {
    for (const PriceListRow& row : import.rows) {
      auto it = places_.find(row.row_id);
      if (it == places_.end()) continue;
      std::erase_if(it->second, [&](const Place& p) { return p.import_id == import.import_id; });
      if (it->second.empty()) places_.erase(it);
    }
  }

  // Notes the rows of `import` from position `from` on; a row id that the
  // import already holds keeps its first position.
  void add_rows(const PriceImportView& import, std::size_t from) {
    for (std::size_t i = from; i < import.rows.size(); ++i) {
      std::vector<Place>& list = places_[import.rows[i].row_id];
      auto at = list.begin();
      while (at != list.end() && at->import_id < import.import_id) ++at;
      if (at != list.end() && at->import_id == import.import_id) continue;
      list.insert(at, Place{import.import_id, i});
    }
  }

  bool built() const { return built_; }

  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const noexcept { return std::hash<std::string_view>{}(key); }
  };
  std::unordered_map<std::string, std::vector<Place>, Hash, std::equal_to<>> places_;
  bool built_ = false;
};

}  // namespace brovask
