/*
 * Copies the keys and display names of models, fabric variants and categories into one string and
 * finds them through three hash tables of views into it. The constructor has to measure, reserve
 * and then fill, because a string that grew midway would leave the earlier views dangling.
 * Afterwards names_of only reads, probing each table at most once per product.
 */
#include "views/product_name_index.h"

#include <bit>
#include <functional>

namespace brovask {

namespace {

// Never 0, which marks a free slot.
std::uint64_t key_hash(std::string_view key) { return std::hash<std::string_view>{}(key) | 1; }

}  // namespace

void ProductNameIndex::Table::reserve(std::size_t count) {
  // At least half the slots stay free, which ends every probe loop. Nine entries ask for 18 and
  // get 32 slots; the power of two lets mask 31 wrap a slot number.
  const std::size_t slots = std::bit_ceil(std::max<std::size_t>(16, count * 2));
  hashes_.assign(slots, 0);
  entries_.assign(slots, {});
  mask_ = slots - 1;
}

// Keys must be distinct, as the model's maps ensure: equality is not tested here, and find would
// stop at the first of two equal keys. With 16 slots, a taken slot 15 leads on to slot 0.
void ProductNameIndex::Table::insert(std::string_view key, std::string_view first, std::string_view second) {
  const std::uint64_t hash = key_hash(key);
  std::size_t slot = hash & mask_;
  while (hashes_[slot] != 0) slot = (slot + 1) & mask_;
  hashes_[slot] = hash;
  entries_[slot] = {key, first, second};
}

const ProductNameIndex::Entry* ProductNameIndex::Table::find(std::string_view key) const {
  if (hashes_.empty()) return nullptr;
  const std::uint64_t hash = key_hash(key);
  // Nothing is ever removed, so the first free slot proves the key absent.
  for (std::size_t slot = hash & mask_; hashes_[slot] != 0; slot = (slot + 1) & mask_) {
    // Different keys may share a hash, so the text decides; comparing hashes first spares most
    // text comparisons.
    if (hashes_[slot] == hash && entries_[slot].key == key) return &entries_[slot];
  }
  return nullptr;
}

std::string_view ProductNameIndex::keep(std::string_view text) {
  const std::size_t at = text_.size();
  // Must fit the reserved capacity, or the views handed out earlier would dangle.
  text_.append(text);
  return std::string_view(text_).substr(at, text.size());
}

ProductNameIndex::ProductNameIndex(const ProjectionStore& store) {
  // A variant's fabric name as product_names finds it.
  const auto fabric_name = [&](const FabricVariantView& variant) -> std::string_view {
    const auto it = store.fabrics.find(variant.fabric_id);
    return it == store.fabrics.end() ? std::string_view() : std::string_view(it->second.name);
  };
  // Room for every text first, so that the views into text_ stay put.
  std::size_t room = 0;
  for (const auto& [key, model] : store.models) room += key.size() + model.name.size();
  for (const auto& [key, variant] : store.fabric_variants) {
    // A fabric's name counts once per variant, since it is copied for each one.
    room += key.size() + variant.exact_color.size() + fabric_name(variant).size();
  }
  for (const auto& [key, category] : store.categories) room += key.size() + category.name.size();
  text_.reserve(room);

  // Rows whose names are empty give nothing, as if they were missing.
  models_.reserve(store.models.size());
  for (const auto& [key, model] : store.models) {
    if (!model.name.empty()) models_.insert(keep(key), keep(model.name), {});
  }
  variants_.reserve(store.fabric_variants.size());
  for (const auto& [key, variant] : store.fabric_variants) {
    const std::string_view fabric = fabric_name(variant);
    // One text is enough for an entry; the other is stored empty and completes nothing.
    if (!variant.exact_color.empty() || !fabric.empty()) {
      const std::string_view kept_key = keep(key);
      const std::string_view colour = keep(variant.exact_color);
      variants_.insert(kept_key, colour, keep(fabric));
    }
  }
  categories_.reserve(store.categories.size());
  for (const auto& [key, category] : store.categories) {
    if (!category.name.empty()) categories_.insert(keep(key), keep(category.name), {});
  }
}

ProductNames ProductNameIndex::names_of(const ProductView& product) const {
  ProductNames names;
  if (!product.model_name && product.model_id) {
    if (const Entry* model = models_.find(*product.model_id)) names.model_name = model->first;
  }
  // One probe serves both fields, yet each is filled only if the product lacks it.
  if ((!product.fabric_name || !product.exact_color) && product.fabric_variant_id) {
    if (const Entry* variant = variants_.find(*product.fabric_variant_id)) {
      if (!product.exact_color) names.exact_color = variant->first;
      if (!product.fabric_name) names.fabric_name = variant->second;
    }
  }
  if (!product.category_name && product.category_id) {
    if (const Entry* category = categories_.find(*product.category_id)) names.category_name = category->first;
  }
  return names;
}

}  // namespace brovask
