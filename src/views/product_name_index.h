#pragma once
// The display names that products take from the rows they refer to, gathered
// once from the model for a whole list of products: each product then costs
// one probe of a small, dense table per name instead of a lookup in the
// model's maps. Built and read while the caller holds "projection lock"; it
// copies the keys and names it needs, so what it answers stays valid while
// the index lives.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/projection_store.h"
#include "views/view_lists.h"

namespace brovask {

class ProductNameIndex {
 public:
  explicit ProductNameIndex(const ProjectionStore& store);

  // What product_names(store, product) answers for the store it was built from.
  ProductNames names_of(const ProductView& product) const;

 private:
  // An open-addressing table from a key to two texts, all viewed in text_.
  struct Entry {
    std::string_view key, first, second;
  };
  class Table {
   public:
    void reserve(std::size_t count);
    void insert(std::string_view key, std::string_view first, std::string_view second);
    const Entry* find(std::string_view key) const;

   private:
    std::vector<std::uint64_t> hashes_;  // 0 marks a free slot
    std::vector<Entry> entries_;
    std::size_t mask_ = 0;
  };

  std::string_view keep(std::string_view text);

  std::string text_;
  Table models_;      // key → name
  Table variants_;    // key → exact colour, its fabric's name
  Table categories_;  // key → name
};

}  // namespace brovask
