// Times hydrate_from_cache on a tenant cache of 100,000 products (with price
// levels and images), 50,000 orders, 5,000 models and 200 documents of 50 KB,
// against a baseline that runs the same SELECTs and only reads the columns.
// Prints "<name> <value> <unit>" lines, then "hydrate_ratio <ratio> x".
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/sqlite.h"
#include "caches/cache_file.h"
#include "caches/hydration.h"
#include "model/projection_store.h"
#include "state/app_state.h"

namespace {

using namespace brovask;
using Clock = std::chrono::steady_clock;

// The last round's projection must hold exactly this many products, or the run fails. The rows use
// ids p-0 to p-99999, so none repeats.
constexpr int kProducts = 100'000;
constexpr int kOrders = 50'000;
constexpr int kModels = 5'000;
constexpr int kDocuments = 200;
constexpr std::size_t kDocumentBytes = 50 * 1024;
// Odd, so that the sorted times have a true middle: index kRounds / 2 is 2, the third of five.
constexpr int kRounds = 5;

// Every SELECT that a hydration runs, in its order.
const char* const kSelects[] = {
    "SELECT value FROM meta WHERE key = 'cache_schema'",
    "SELECT order_id, customer_email, amount, currency, status, created_at, updated_at, cancel_reason, source, "
    "discount_code, discount, customer_name, customer_phone, payment_method, paid_amount, paid_at FROM orders",
    "SELECT user_id, email, username, name, role, banned FROM users",
    "SELECT tenant_id, name, type, status, members FROM tenants",
    "SELECT product_id, code, name, price, currency, deleted, qty, category_id, description, lead_time_days, "
    "model_id, fabric_variant_id, firm_id, magazine_price, price_levels, images, transport_mode, transport_value, "
    "markup_pct, promo_pct, returned_at, returned_by, returned_reason, damaged_at, damaged_by, damaged_description, "
    "staled_at, staled_by, staled_reason, reoffered_at, reoffer_outcome, reoffer_note, resold_at, resold_buyer, "
    "resold_price, model_name, fabric_name, exact_color, color_tag_name, category_name FROM products",
    "SELECT transfer_id, magazine, status, lines FROM transfers",
    "SELECT order_id, tenant, amount, currency FROM report_sales",
    "SELECT stock_key, qty FROM report_stock",
    "SELECT fabric_id, name, description, images, parent_id, price_group FROM fabrics",
    "SELECT variant_id, fabric_id, producer_firm_id, code, exact_color, images FROM fabric_variants",
    "SELECT model_id, name, category_id, images, variant_ids, sketches, functions, description, specs, options, "
    "dimensions, firm_id FROM models",
    "SELECT firm_id, name, slug, role, mappings FROM firms",
    "SELECT category_id, name, parent_id FROM categories",
    "SELECT import_id, firm_id, file_name, status, version_no, valid_from, report, rows FROM price_imports",
    "SELECT row_id, our_price FROM price_row_prices",
    "SELECT value FROM meta WHERE key = 'core_highest_seq'",
    "SELECT value FROM meta WHERE key = 'tenant_highest_seq'",
    "SELECT value FROM meta WHERE key = 'applied_events'",
    "SELECT report FROM fabric_group_imports ORDER BY import_id",
    "SELECT firm_id, company, nodes, display, template_version, seq, published_at FROM company_catalogs",
    "SELECT model_id, rows FROM model_fabrics",
    "SELECT product_id, modules FROM compositions",
    "SELECT firm_id, profile FROM firm_profiles",
    "SELECT movement_id, at, product_id, qty, kind, source, destination FROM movements",
    "SELECT firm_id, fabric_id, group_name, price_eur FROM producer_fabric_prices",
    "SELECT code_id, code, kind, value, valid_to, created_by, revoked_at, revoked_reason FROM discount_codes",
    "SELECT value FROM meta WHERE key = 'price_config'",
    "SELECT deal_id, order_id, customer_email, client_name, client_address, client_gsm, deposit, subtotal, "
    "discount_total, total, currency, lines FROM deals",
    "SELECT document_id, deal_id, order_id, doc_type, template_version, file_name, total, currency, content_b64 "
    "FROM documents",
};

// Turns a failed Result into an exception that carries the step's name, so the building code can
// run straight down and leave the reporting to the handler in main.
void check(const Result<void>& r, const char* what) {
  if (!r) throw std::runtime_error(std::string(what) + ": " + r.error().message);
}

// Rows refer to each other only through these texts, so a reference must be built from the same
// prefix and number as the key: id("model-", 7) is "model-7" in both products and models.
std::string id(const char* prefix, int i) { return std::string(prefix) + std::to_string(i); }

// Fills the tables in one transaction. They must already exist and hold none of these keys. Each
// prepared statement lives in its own block, so it has gone out of scope before the COMMIT at the
// end.
void build_cache(Database& db) {
  // Without this, SQLite would commit each of the 155,200 row inserts below on its own, and
  // building the cache would take far longer than measuring it.
  check(db.exec("BEGIN"), "begin");
  {
    auto st = db.prepare(
        "INSERT INTO products (product_id, code, name, price, currency, deleted, qty, category_id, description, "
        "model_id, fabric_variant_id, firm_id, magazine_price, price_levels, images) "
        "VALUES (?1, ?2, ?3, ?4, 'EUR', 0, ?5, 'cat-1', 'A sofa of three seats', ?6, ?7, 'firm-1', ?8, ?9, ?10)");
    if (!st) throw std::runtime_error(st.error().message);
    for (int i = 0; i < kProducts; ++i) {
      // Two price levels per product, written as JSON text. The second has null for firmCode and
      // purchasePrice, so the loaded data holds both filled and null fields.
      std::string levels = "[{\"rowId\":\"" + id("row-", i) +
                           "-a\",\"firmId\":\"firm-1\",\"firmName\":\"Firm One\",\"groupName\":\"A\",\"firmCode\":\"F1\","
                           "\"ourPrice\":499.5,\"purchasePrice\":300},{\"rowId\":\"" +
                           id("row-", i) +
                           "-b\",\"firmId\":\"firm-2\",\"firmName\":\"Firm Two\",\"groupName\":\"B\",\"firmCode\":null,"
                           "\"ourPrice\":529,\"purchasePrice\":null}]";
      std::string images = "[\"products/" + id("p-", i) + "/front.jpg\",\"products/" + id("p-", i) + "/side.jpg\"]";
      // The remainders spread the values while keeping references in range. For i = 12345 the
      // price is 499.5 + 45 = 544.5, the quantity 3, the model model-2345 and the variant
      // variant-45.
      check(st->bind_all(id("p-", i), id("C", i), "Sofa " + std::to_string(i), 499.5 + i % 100, i % 17,
                         id("model-", i % kModels), id("variant-", i % 300), 599.0, levels, images),
            "bind product");
      check(st->run(), "insert product");
      // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
      // next product could not be bound without this.
      st->reset();
    }
  }
  {
    auto st = db.prepare(
        "INSERT INTO orders (order_id, customer_email, amount, currency, status, created_at, updated_at, source, "
        "customer_name, customer_phone, payment_method) VALUES (?1, ?2, ?3, 'EUR', 'confirmed', "
        "'2026-12-01T10:00:00Z', '2026-12-01T11:00:00Z', 'shop', 'Ann Buyer', '+359888000000', 'card')");
    for (int i = 0; i < kOrders; ++i) {
      // Every order gets its own customer address, and the amounts run from 100 to 50,099. The
      // remaining columns are the same literals in each row.
      check(st->bind_all(id("o-", i), id("buyer", i) + "@example.com", 100.0 + i), "bind order");
      check(st->run(), "insert order");
      st->reset();
    }
  }
  {
    auto st = db.prepare(
        "INSERT INTO models (model_id, name, category_id, images, variant_ids, sketches, functions, description, "
        "specs, options, dimensions, firm_id) VALUES (?1, ?2, 'cat-1', '[\"m/front.jpg\",\"m/back.jpg\"]', "
        "'[\"variant-1\",\"variant-2\",\"variant-3\"]', '[\"m/sketch.png\"]', "
        "'[{\"icon\":\"bed\",\"label\":\"Sleeping function\"}]', 'Corner sofa', "
        "'[{\"label\":\"Width\",\"value\":\"280 cm\"},{\"label\":\"Depth\",\"value\":\"95 cm\"}]', "
        "'[{\"name\":\"Legs\",\"values\":[\"oak\",\"steel\"]}]', '280x95x85', 'firm-1')");
    for (int i = 0; i < kModels; ++i) {
      // The ids model-0 to model-4999 cover every value that i % kModels gave the products, so
      // each product's model exists and is shared by 20 of them.
      check(st->bind_all(id("model-", i), "Model " + std::to_string(i)), "bind model");
      check(st->run(), "insert model");
      st->reset();
    }
  }
  {
    // No column list is given, so the values must match the table's columns in number and order. A
    // column added to documents means a change here too.
    auto st = db.prepare(
        "INSERT INTO documents VALUES (?1, 'deal-1', 'o-1', 'offer', 3, ?2, '1234.50', 'EUR', ?3)");
    // The text goes into content_b64 and has the form of base64: Q belongs to its alphabet, and
    // 51,200 characters divide evenly into groups of four.
    std::string content(kDocumentBytes, 'Q');
    for (int i = 0; i < kDocuments; ++i) {
      check(st->bind_all(id("doc-", i), id("offer-", i) + ".html", content), "bind document");
      check(st->run(), "insert document");
      st->reset();
    }
  }
  // The meta rows come last, in the same transaction as the data they describe. The schema version
  // is taken from the constant, so it follows a change of schema, and applied_events is the sum of
  // the two sequence numbers: 250,000 + 1,200.
  check(db.exec("INSERT INTO users VALUES ('u-1', 'a@b', 'ann', 'Ann', 'admin', 0);"
                "INSERT INTO tenants VALUES ('tenant-alpha', 'Alpha', 'magazine', 'provisioned', "
                "'[{\"userId\":\"u-1\",\"email\":\"a@b\",\"role\":\"admin\"}]');"
                "INSERT INTO meta VALUES ('cache_schema', '" + std::to_string(kCacheSchemaVersion) + "'), ('core_highest_seq', '250000'), "
                "('tenant_highest_seq', '1200'), ('applied_events', '251200');"
                "COMMIT"),
        "finish");
}

// Runs every SELECT and reads each column of each row once, as the load
// reads it (Statement::value), keeping each text as a string.
std::size_t baseline(Database& db) {
  // Something from each text, integer and real flows into this sum, and main uses the result, so
  // the compiler cannot drop the reads as unused work.
  std::size_t touched = 0;
  for (const char* sql : kSelects) {
    auto st = db.prepare(sql);
    if (!st) throw std::runtime_error(std::string(sql) + ": " + st.error().message);
    while (true) {
      auto row = st->step();
      if (!row) throw std::runtime_error(row.error().message);
      // A step has three outcomes: an error, which throws above, false when the rows are used up,
      // and true when a row is ready to read.
      if (!*row) break;
      for (int c = 0; c < st->column_count(); ++c) {
        const ColumnValue v = st->value(c);
        switch (v.kind) {
          case StorageClass::Text: touched += std::string(v.bytes).size(); break;
          case StorageClass::Integer: touched += static_cast<std::size_t>(v.integer & 1); break;
          case StorageClass::Real: touched += v.real > 0; break;
          default: break;
        }
      }
    }
  }
  return touched;
}

// Reads the process's resident memory from the Linux status file, which gives it in kB. After the
// six characters of the label, stod skips the blanks and stops at the unit, so 204800 kB becomes
// 200.0. Without the file or the line the result is 0.
double resident_mib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

// Builds the cache once, then times baseline and hydration in turn on the same open database, and
// compares their medians. Any failure ends in the handler below with exit code 1, and since the
// figures are printed only after all rounds and checks, a failed round prints none.
int main() {
  try {
    // Only the figures go to standard output.
    log::configure(log::Filter::from_setting("warn"), false);
    std::string pattern = (std::filesystem::temp_directory_path() / "bd-hydrate-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs the string's own writable
    // buffer. Afterwards pattern holds the name of the new folder.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    const std::filesystem::path dir = pattern;
    auto opened = cache_open_migrate(dir / "desk-cache-tenant-alpha.sqlite3");
    if (!opened) throw std::runtime_error(opened.error().text());
    // The state receives this same pointer, so baseline and hydration read through one Database
    // object and its one page cache.
    std::shared_ptr<Database> db = *opened;
    build_cache(*db);

    AppState state;
    *state.tenant_db.lock() = db;

    std::vector<double> base_ms, hydrate_ms;
    std::size_t sink = 0;
    // Alternating the two inside each round lets a slow spell of the machine fall on both, where
    // two separate series could shift the ratio.
    for (int round = 0; round < kRounds; ++round) {
      auto start = Clock::now();
      sink += baseline(*db);
      base_ms.push_back(ms_since(start));

      *state.projection.lock() = std::make_shared<ProjectionStore>(projection_new());
      // The clock starts again only after the fresh projection is in place, so neither making it
      // nor letting go of the previous round's one counts as hydration.
      start = Clock::now();
      HydrationReport report = hydrate_from_cache(state);
      hydrate_ms.push_back(ms_since(start));
      // A load that gave up early would look very fast, so it must end the run before it can enter
      // the median.
      if (!report.installed) throw std::runtime_error("the cache did not load");
    }
    const std::size_t products = (*state.projection.lock())->products.size();
    if (products != kProducts) throw std::runtime_error("wrong product count");

    std::sort(base_ms.begin(), base_ms.end());
    std::sort(hydrate_ms.begin(), hydrate_ms.end());
    // The median ignores a single slow round: sorted times of 80, 81, 82, 90 and 200 ms give 82,
    // where the mean would be 106.6.
    const double base = base_ms[kRounds / 2];
    const double hydrate = hydrate_ms[kRounds / 2];
    std::printf("hydrate_baseline_ms %.1f ms\n", base);
    std::printf("hydrate_ms %.1f ms\n", hydrate);
    // Taken while the database and the last projection are still alive. It covers the whole
    // process, not the projection alone.
    std::printf("hydrate_rss %.1f MiB\n", resident_mib());
    std::printf("hydrate_ratio %.2f x\n", hydrate / base);
    // Makes the output depend on sink, which keeps the baseline's result in use.
    if (sink == 0) std::printf("\n");

    // Both pointers set in this function are dropped before the folder goes, so that neither keeps
    // the SQLite file open while it is deleted.
    db.reset();
    state.tenant_db.lock()->reset();
    std::filesystem::remove_all(dir);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hydrate: %s\n", e.what());
    return 1;
  }
}
