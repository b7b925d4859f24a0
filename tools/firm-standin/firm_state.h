#pragma once
// What the firm's services know, learnt from the facts on the bus (their
// own answers, the seed, the facts the console publishes itself). The
// answers to commands read it; only facts change it.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace brovask::standin {

// Where stock lies: the central warehouse, or a shop by its tenant id.
inline constexpr std::string_view kCentralWarehouse = "warehouse";

struct ProductRecord {
  std::string code;
  std::string name;
  std::optional<std::string> price;  // two-decimal text
  bool deleted = false;
  std::optional<std::string> status;  // "returned", "damaged", "stale" after a report
};

struct PriceListRecord {
  std::string firm_id;
  std::string file_name;
  std::string status;  // "draft", "confirmed", "void", "published"
  nlohmann::json rows = nlohmann::json::array();  // the staged or imported rows
};

struct NumberSeries {
  std::string prefix;
  int pad = 6;
  std::int64_t next = 1;
};

struct FirmState {
  std::map<std::string, std::string, std::less<>> categories;  // id -> name
  std::map<std::string, ProductRecord, std::less<>> products;
  std::map<std::string, std::string, std::less<>> fabrics;   // id -> name (live ones)
  std::map<std::string, std::string, std::less<>> variants;  // id -> fabric id
  std::map<std::string, std::string, std::less<>> models;    // id -> name
  std::map<std::string, nlohmann::json, std::less<>> firms;  // id -> {name, slug, role}
  std::map<std::string, std::string, std::less<>> catalogs;  // firm id -> company slug
  std::map<std::pair<std::string, std::string>, std::int64_t> stock;  // (product, site) -> qty
  std::map<std::string, std::string, std::less<>> discount_codes;   // id -> code (live ones)
  std::map<std::string, nlohmann::json, std::less<>> price_mappings;  // firm id -> mappings
  std::map<std::string, PriceListRecord, std::less<>> price_lists;
  std::map<std::string, nlohmann::json, std::less<>> price_rows;  // row id -> imported row + firmId
  std::map<std::string, nlohmann::json, std::less<>> fabric_group_imports;  // id -> staged data
  std::set<std::string, std::less<>> finished_imports;  // fabric-group imports completed or rejected
  std::map<std::string, nlohmann::json, std::less<>> deals;  // id -> deal data
  std::map<std::pair<std::string, std::string>, NumberSeries> numbering;  // (tenant, series)
  std::set<std::string, std::less<>> seen_facts;  // event ids already applied

  // Applies one fact once (by its event id); topics it does not follow
  // change nothing. `tenant` is the fact's tenant, for tenant-scoped facts.
  void apply(std::string_view event_id, std::string_view topic, const nlohmann::json& data,
             const std::optional<std::string>& tenant);

  std::int64_t stock_at(std::string_view product, std::string_view site) const;
  const ProductRecord* live_product(std::string_view id) const;
  // The next number of a series, and the text it is written as.
  NumberSeries series(const std::string& tenant, const std::string& name) const;
};

}  // namespace brovask::standin
