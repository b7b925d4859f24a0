/*
 * Records which keys changed, in order of their latest change, and answers lookups and sizes for
 * the model's collections. PendingKeys.record finds a key through the slot table, empties its old
 * place in a list and appends it to the list it now belongs to. Entries, slots and lists refer to
 * one another, so copying, growing, compacting and clearing must each keep all three in step.
 */
#include "model/projection_store.h"

#include <algorithm>
#include <utility>

namespace brovask {

namespace {

// A list is compacted once it holds more dead places than this and more
// dead places than live ones.
constexpr std::size_t kCompactAfter = 32;

// A cleared index keeps its slots and entries up to this many slots.
constexpr std::size_t kKeepSlots = 256;

}  // namespace

// The source's lists point into its own blocks, so a copy is rebuilt key by key with entries of
// its own.
PendingKeys::PendingKeys(const PendingKeys& other) { append(other); }

PendingKeys& PendingKeys::operator=(const PendingKeys& other) {
  // Without this check, assigning an object to itself would clear the keys before they are copied.
  if (this != &other) {
    clear();
    append(other);
  }
  return *this;
}

// The entries' blocks move with the object, so the lists' pointers stay good.
PendingKeys::PendingKeys(PendingKeys&& other) noexcept
    : upserts_(std::move(other.upserts_)),
      deletes_(std::move(other.deletes_)),
      dead_upserts_(std::exchange(other.dead_upserts_, 0)),
      dead_deletes_(std::exchange(other.dead_deletes_, 0)),
      slots_(std::move(other.slots_)),
      blocks_(std::move(other.blocks_)),
      count_(std::exchange(other.count_, 0)) {
  // A moved-from vector may be in any valid state; clearing makes the source empty and ready for
  // reuse.
  other.clear();
}

PendingKeys& PendingKeys::operator=(PendingKeys&& other) noexcept {
  if (this != &other) {
    upserts_ = std::move(other.upserts_);
    deletes_ = std::move(other.deletes_);
    dead_upserts_ = std::exchange(other.dead_upserts_, 0);
    dead_deletes_ = std::exchange(other.dead_deletes_, 0);
    slots_ = std::move(other.slots_);
    blocks_ = std::move(other.blocks_);
    count_ = std::exchange(other.count_, 0);
    other.clear();
  }
  return *this;
}

// Expects an empty target. Only live keys are replayed, so the copy starts with no dead places.
void PendingKeys::append(const PendingKeys& other) {
  reserve_for(count_ + other.count_);
  upserts_.reserve(other.upsert_count());
  deletes_.reserve(other.delete_count());
  other.for_each_upsert([&](const std::string& key) { record(key, false); });
  other.for_each_delete([&](const std::string& key) { record(key, true); });
}

// Keeps the slot count a power of two, so that `hash & mask` works as the remainder. Eight keys
// fit 16 slots; a ninth needs 18 and doubles the table to 32.
void PendingKeys::reserve_for(std::size_t keys) {
  if (keys * 2 <= slots_.size()) return;
  std::size_t size = slots_.empty() ? 16 : slots_.size() * 2;
  while (keys * 2 > size) size *= 2;
  std::vector<Slot> slots(size);
  const std::size_t mask = size - 1;
  for (const Slot& s : slots_) {
    if (!s.entry) continue;
    // The stored hash gives the new position without reading the key, and keys are already
    // distinct, so the first free slot will do.
    std::size_t i = s.hash & mask;
    while (slots[i].entry) i = (i + 1) & mask;
    slots[i] = s;
  }
  slots_ = std::move(slots);
}

// Entry number count_ lies in block count_ / 64 at position count_ % 64: number 130 is block 2,
// position 2. Blocks kept by clear() are filled again before a new one is allocated.
PendingKeys::Entry* PendingKeys::add_entry(std::string_view key, Place place) {
  const std::size_t in_block = count_ % kBlockEntries;
  if (in_block == 0 && count_ / kBlockEntries == blocks_.size())
    blocks_.push_back(std::make_unique<Entry[]>(kBlockEntries));
  Entry& e = blocks_[count_ / kBlockEntries][in_block];
  e.key.assign(key);
  e.place = place;
  ++count_;
  return &e;
}

void PendingKeys::record(std::string_view key, bool deleted) {
  std::vector<Entry*>& target = deleted ? deletes_ : upserts_;
  // Must come before the mask and the slot reference are taken, because growing replaces slots_.
  // It also guarantees a free slot, which ends the search below for an unknown key.
  reserve_for(count_ + 1);
  const std::size_t hash = KeyHash{}(key);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    Slot& s = slots_[i];
    if (!s.entry) {
      s = Slot{hash, add_entry(key, Place{deleted, target.size()})};
      target.push_back(s.entry);
      return;
    }
    if (s.hash != hash || s.entry->key != key) continue;
    Entry* entry = s.entry;
    Place& place = entry->place;
    // `source` and `dead` are chosen from the old place, before it is overwritten below. `source`
    // may be the same list as `target` when a key changes the same way twice.
    std::vector<Entry*>& source = place.deleted ? deletes_ : upserts_;
    std::size_t& dead = place.deleted ? dead_deletes_ : dead_upserts_;
    source[place.slot] = nullptr;
    ++dead;
    place = Place{deleted, target.size()};
    target.push_back(entry);
    // Runs after the append, so the new place is renumbered too if both lists are one. Recording
    // one key 34 times leaves 33 dead places out of 34, and the list shrinks to one.
    if (dead > kCompactAfter && dead * 2 > source.size()) compact(source, dead);
    return;
  }
}

// Live entries slide forward in order; `out` never passes the place being read. Each entry's slot
// is rewritten because record() later uses it to empty that place.
void PendingKeys::compact(std::vector<Entry*>& list, std::size_t& dead) {
  std::size_t out = 0;
  for (Entry* e : list) {
    if (!e) continue;
    e->place.slot = out;
    list[out++] = e;
  }
  list.resize(out);
  dead = 0;
}

std::vector<std::string> PendingKeys::upserts() const {
  std::vector<std::string> out;
  out.reserve(upsert_count());
  for_each_upsert([&](const std::string& k) { out.push_back(k); });
  return out;
}

std::vector<std::string> PendingKeys::deletes() const {
  std::vector<std::string> out;
  out.reserve(delete_count());
  for_each_delete([&](const std::string& k) { out.push_back(k); });
  return out;
}

void PendingKeys::clear() {
  upserts_.clear();
  deletes_.clear();
  dead_upserts_ = 0;
  dead_deletes_ = 0;
  // A small index is kept for the next keys; a large one goes back.
  if (slots_.size() > kKeepSlots) {
    // Reached once the table has outgrown 256 slots, as 129 keys make it do. The next record()
    // starts again from 16 slots.
    slots_ = {};
    blocks_.clear();
  } else {
    // The blocks stay, and add_entry overwrites their old keys as count_ climbs again from zero.
    std::fill(slots_.begin(), slots_.end(), Slot{});
  }
  count_ = 0;
}

// Compares live keys only, so dead places and table size make no difference.
bool operator==(const PendingKeys& a, const PendingKeys& b) { return a.upserts() == b.upserts() && a.deletes() == b.deletes(); }

// Scans in stored order and returns the first match. The pointer lasts only until the vector
// reallocates or its elements shift.
FabricGroupImportView* ProjectionStore::find_fabric_group_import(std::string_view import_id) {
  for (auto& entry : fabric_group_imports) {
    if (entry.import_id == import_id) return &entry;
  }
  return nullptr;
}

const FabricGroupImportView* ProjectionStore::find_fabric_group_import(std::string_view import_id) const {
  // Casting away const is harmless here, as the other overload only reads.
  return const_cast<ProjectionStore*>(this)->find_fabric_group_import(import_id);
}

std::size_t ProjectionStore::collection_size(ViewCollection c) const {
  switch (c) {
    case ViewCollection::Orders: return orders.size();
    case ViewCollection::Users: return users.size();
    case ViewCollection::Tenants: return tenants.size();
    case ViewCollection::Products: return products.size();
    case ViewCollection::Fabrics: return fabrics.size();
    case ViewCollection::FabricVariants: return fabric_variants.size();
    case ViewCollection::Models: return models.size();
    case ViewCollection::Firms: return firms.size();
    case ViewCollection::CompanyCatalogs: return company_catalogs.size();
    case ViewCollection::FabricGroupImports: return fabric_group_imports.size();
    case ViewCollection::Categories: return categories.size();
    case ViewCollection::PriceImports: return price_imports.size();
    case ViewCollection::Transfers: return transfers.size();
    case ViewCollection::ReportSales: return report_sales.size();
    case ViewCollection::ReportStock: return report_stock.size();
    case ViewCollection::ModelFabrics: return model_fabrics.size();
    // Counts as 1 whenever a value is present, even a JSON null.
    case ViewCollection::PriceConfig: return price_config ? 1 : 0;
    case ViewCollection::ProducerFabricPrices: return producer_fabric_prices.size();
    case ViewCollection::Movements: return movements.size();
    case ViewCollection::DiscountCodes: return discount_codes.size();
    case ViewCollection::Deals: return deals.size();
    case ViewCollection::Documents: return documents.size();
    case ViewCollection::Compositions: return compositions.size();
    case ViewCollection::FirmProfiles: return firm_profiles.size();
  }
  // Reached only by a value that is none of the enumerators, such as a cast from 24.
  return 0;
}

ProjectionStore projection_new() { return ProjectionStore{}; }

}  // namespace brovask
