// A tenant cache written by the version before products kept their display
// names: after start the products have them, replayed from the stream.
#include <gtest/gtest.h>

#include "bus/session.h"
#include "bus_fixture.h"
#include "caches/cache_schema.h"

namespace brovask {
namespace {

using test::BusWorld;
using test::fact;
using test::uuid_n;

// The product columns that version did not have.
constexpr std::string_view kLaterProductColumns[] = {"model_name", "fabric_name", "exact_color", "color_tag_name",
                                                     "category_name"};

bool adds_a_later_product_column(std::string_view statement) {
  if (!statement.starts_with("ALTER TABLE products ADD COLUMN ")) return false;
  // The spaces on both sides make this a whole-word match, so a column whose name merely contains
  // one of these is not taken for it. The prefix ends in a space, which supplies the leading one.
  for (std::string_view column : kLaterProductColumns)
    if (statement.find(" " + std::string(column) + " ") != std::string_view::npos) return true;
  return false;
}

// Throws with the statement's text, so a broken setup stops the test at once instead of showing up
// later as missing names.
void run(Database& db, std::string_view sql) {
  if (auto r = db.exec(sql); !r) throw std::runtime_error(std::string(sql) + ": " + r.error().message);
}

// That version's migrations: the first 65, less the five display-name columns.
constexpr std::size_t kEarlierMigrations = 65;

// The file as that version left it: its layout (schema 16), the product as
// its fact made it, and the watermark past that fact.
void write_earlier_cache(const std::filesystem::path& path, std::string_view product_id, std::uint64_t core_seq) {
  auto db = Database::open(path.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!db) throw std::runtime_error(db.error().message);
  run(**db, kSchemaBatch1);
  // Unlike the two batches, which go through run and throw, a migration that fails here is ignored
  // and the loop goes on.
  for (std::size_t i = 0; i < kEarlierMigrations; ++i)
    if (!adds_a_later_product_column(kSchemaMigrations[i])) (void)(*db)->exec(kSchemaMigrations[i]);
  run(**db, kSchemaBatch2);
  // The stored watermark already covers the product's fact. Resuming just after it would never
  // bring the names, so they can only come from a replay that starts earlier.
  run(**db, "INSERT INTO products (product_id, code, name, price, currency, deleted, qty) VALUES ('" +
                std::string(product_id) + "', 'P-1', 'Corner sofa', 0, 'EUR', 0, 0);"
                "INSERT INTO meta VALUES ('cache_schema', '16'), ('core_highest_seq', '" + std::to_string(core_seq) +
                "'), ('applied_events', '1')");
}

TEST(BusCacheUpgrade, ProductsOfACacheFromBeforeTheirDisplayNamesGetThemOnStart) {
  test::NatsServer server;
  test::Publisher pub(server);
  pub.add_stream("BROVASK_EVENTS", "brovask.events.>");
  pub.add_stream(test::kTenantStream, test::kTenantSubjects);
  const std::string product = uuid_n(11);
  // Published before the cache is written, because the cache's watermark has to be the sequence
  // the stream gave this fact.
  const std::uint64_t seq = pub.publish(
      "brovask.events.warehouse.product.created",
      fact("warehouse.product.created", 6,
           R"({"productId":")" + product + R"(","code":"P-1","name":"Corner sofa","modelName":"Oslo",)"
           R"("fabricName":"Linen","exactColor":"Sand 04","colorTagName":"Beige","categoryName":"Sofas"})",
           uuid_n(500)));

  BusWorld w;
  const auto earlier = w.dir_ / "earlier-tenant-alpha.sqlite3";
  write_earlier_cache(earlier, product, seq);
  auto opened = cache_open_migrate(earlier);
  ASSERT_TRUE(opened) << opened.error().text();
  // Both handles must move to the upgraded file before the supervisor starts: the session works
  // through the state's handle, while the SQL at the end of the test reads through this one.
  // Changing only one would check a different database from the one being filled.
  w.tenant_db = *opened;
  *w.state->tenant_db.lock() = *opened;

  test::configure_bus(*w.state, server);
  BusSupervisor supervisor(w.state);
  // Hydration ends the replay, so the model and the file can be read without further waiting.
  w.host->wait_for_events("bus://hydrated", 1);

  const std::vector<std::string> names = {"Oslo", "Linen", "Sand 04", "Beige", "Sofas"};
  w.model([&](const ProjectionStore& m) {
    auto it = m.products.find(product);
    ASSERT_NE(it, m.products.end());
    const ProductView& p = it->second;
    // Comparing optionals keeps an absent name distinct from an empty one.
    EXPECT_EQ((std::vector<std::optional<std::string>>{p.model_name, p.fabric_name, p.exact_color, p.color_tag_name,
                                                       p.category_name}),
              (std::vector<std::optional<std::string>>(names.begin(), names.end())));
  });
  // The stream holds this one fact, so after the replay the watermark is back at the same
  // sequence.
  EXPECT_EQ(w.stored_core_seq(), seq);
  // The model alone is not enough: the names must also be in the file, or the next start would
  // lack them again. The columns are selected in the order of `names`, which the loop below relies
  // on.
  auto row = w.tenant_db->prepare(
      "SELECT model_name, fabric_name, exact_color, color_tag_name, category_name FROM products");
  ASSERT_TRUE(row);
  ASSERT_EQ(row->step(), true);
  for (int c = 0; c < 5; ++c) EXPECT_EQ(row->column_text(c), names[c]) << c;
}

}  // namespace
}  // namespace brovask
