// The catalogue, model, import-report, deal and document loaders, and the
// tables that hydration reads one by one.
#include <gtest/gtest.h>

#include "cache_fixture.h"
#include "caches/cache_loaders.h"

namespace brovask {
namespace {

using test::exec;
using test::loosen;
using json = nlohmann::json;

// Each test fills a fresh cache file with SQL and reads it back through the loaders. db is built
// from dir, so dir must stay declared first.
class TableLoaders : public ::testing::Test {
 protected:
  test::TempDir dir;
  std::shared_ptr<Database> db = test::open_cache(dir / "tenant.sqlite3");

  // Runs one statement with its texts bound (JSON with quotes stays readable).
  void insert(std::string_view sql, std::initializer_list<std::string_view> texts) {
    auto st = db->prepare(sql);
    ASSERT_TRUE(st) << st.error().message;
    int i = 0;
    for (auto t : texts) ASSERT_TRUE(st->bind_text(++i, t));
    auto r = st->run();
    ASSERT_TRUE(r) << r.error().message;
  }
};

TEST_F(TableLoaders, FabricsVariantsFirmsAndCategories) {
  // The rows pair near-equal inputs: a NULL description beside an empty one, and firm mappings
  // that are NULL, the JSON null, broken JSON, an object and an array.
  exec(*db, R"(INSERT INTO fabrics VALUES ('f1', 'Linen', NULL, '[]', NULL, 'A'), ('f2', 'Wool', '', '["a",1]', 'f1', NULL);)"
            R"(INSERT INTO fabric_variants VALUES ('v1', 'f1', NULL, NULL, 'red', '["v.jpg"]');)"
            R"(INSERT INTO firms VALUES ('m1', 'One', NULL, NULL, NULL), ('m2', 'Two', 's', 'producer', 'null'),)"
            R"(('m3', 'Three', 's', NULL, '{broken'), ('m4', 'Four', 's', NULL, '{"a":1}'), ('m5', 'Five', 's', NULL, '[1]');)"
            R"(INSERT INTO categories VALUES ('c1', 'Sofas', NULL), ('c2', 'Corner', 'c1');)");
  auto fabrics = cache_load_fabrics(*db);
  ASSERT_TRUE(fabrics);
  ASSERT_EQ(fabrics->size(), 2u);
  // NULL and the empty text stay distinct in a description: f1 has none, f2 has "".
  EXPECT_EQ((*fabrics)[0].description, std::nullopt);
  EXPECT_EQ((*fabrics)[0].price_group, "A");
  EXPECT_EQ((*fabrics)[1].description, "");
  // The stored list is ["a",1]. One element that is not a string empties the whole list; "a" is
  // not kept by itself.
  EXPECT_TRUE((*fabrics)[1].images.empty());
  EXPECT_EQ((*fabrics)[1].parent_id, "f1");

  auto variants = cache_load_fabric_variants(*db);
  ASSERT_TRUE(variants);
  EXPECT_EQ((*variants)[0].code, std::nullopt);
  EXPECT_EQ((*variants)[0].images, (TextList{"v.jpg"}));

  auto firms = cache_load_firms(*db);
  ASSERT_TRUE(firms);
  ASSERT_EQ(firms->size(), 5u);
  // Unlike a description, a NULL slug is read as the empty text.
  EXPECT_EQ((*firms)[0].slug, "");
  EXPECT_EQ((*firms)[1].role, "producer");
  // Three inputs give no mappings: SQL NULL, the JSON text null and text that does not parse.
  // Other JSON is kept whatever its shape, as the object of m4 and the array of m5 show.
  EXPECT_EQ((*firms)[0].mappings, std::nullopt);
  EXPECT_EQ((*firms)[1].mappings, std::nullopt);
  EXPECT_EQ((*firms)[2].mappings, std::nullopt);
  EXPECT_EQ((*firms)[3].mappings, json::parse(R"({"a":1})"));
  EXPECT_EQ((*firms)[4].mappings, json::parse("[1]"));

  auto categories = cache_load_categories(*db);
  ASSERT_TRUE(categories);
  EXPECT_EQ((*categories)[1].parent_id, "c1");
}

TEST_F(TableLoaders, PriceImportsKeepNullReportsAndDefaultTheirRowFields) {
  // A row may be an object with named keys or an array in field order. Counting from zero, the
  // array here puts the product id at 1, the purchase price at 5, our price at 11, and the active
  // and published flags at 12 and 13.
  insert("INSERT INTO price_imports VALUES ('i1', 'f1', 'a.csv', 'done', NULL, NULL, ?1, ?2)",
         {"null", R"([{"rowId":"r1"},["r2","p2",null,"B",null,3.5,"M","F",null,null,null,7,false,true]])"});
  // The second row spells its key rowid, which does not count as rowId. That row cannot be read,
  // and the good r1 before it is dropped as well.
  insert("INSERT INTO price_imports VALUES ('i2', 'f1', 'b.csv', 'done', 3, '2026-01-01', ?1, ?2)",
         {"{broken", R"([{"rowId":"r1"},{"rowid":"r2"}])"});
  // A missing groupName is fine, as in i1's first row, but an explicit null is not: it empties the
  // list.
  insert("INSERT INTO price_imports VALUES ('i3', 'f1', 'c.csv', 'done', NULL, NULL, NULL, ?1)",
         {R"([{"rowId":"r1","groupName":null}])"});
  auto imports = cache_load_price_imports(*db);
  ASSERT_TRUE(imports);
  ASSERT_EQ(imports->size(), 3u);
  const auto& i1 = (*imports)[0];
  // The text null is kept here as a JSON null, whereas a firm's mappings treat it as absent. A
  // report that does not parse, such as i2's, becomes nullopt without failing the load.
  EXPECT_EQ(i1.report, json(nullptr));
  EXPECT_EQ(i1.version_no, std::nullopt);
  ASSERT_EQ(i1.rows.size(), 2u);
  EXPECT_EQ(i1.rows[0], (PriceListRow{.row_id = "r1", .active = true, .published = false}));
  EXPECT_EQ(i1.rows[1].product_id, "p2");
  EXPECT_EQ(i1.rows[1].purchase_price, 3.5);
  EXPECT_EQ(i1.rows[1].our_price, 7.0);
  EXPECT_FALSE(i1.rows[1].active);
  EXPECT_TRUE(i1.rows[1].published);
  EXPECT_EQ((*imports)[1].report, std::nullopt);
  EXPECT_EQ((*imports)[1].version_no, 3);
  EXPECT_TRUE((*imports)[1].rows.empty());  // a row id key in another letter case
  EXPECT_TRUE((*imports)[2].rows.empty());  // a null group name
}

TEST_F(TableLoaders, StoredOurPricesOverrideTheImportedRows) {
  // r1 stands twice in this import and once in the next, r2 has no price of its own, and r3 will
  // have no stored price.
  insert("INSERT INTO price_imports VALUES ('i1', 'f1', 'a.csv', 'done', NULL, NULL, NULL, ?1)",
         {R"([{"rowId":"r1","ourPrice":5},{"rowId":"r2"},{"rowId":"r3","ourPrice":9},{"rowId":"r1","ourPrice":7}])"});
  insert("INSERT INTO price_imports VALUES ('i2', 'f1', 'b.csv', 'done', NULL, NULL, NULL, ?1)",
         {R"([{"rowId":"r1"}])"});
  // The id nowhere matches no imported row, which must not make the call fail.
  exec(*db, "INSERT INTO price_row_prices VALUES ('r1', 11), ('r2', 12.5), ('nowhere', 1)");
  auto imports = cache_load_price_imports(*db);
  ASSERT_TRUE(imports);
  // Changes the already loaded imports in place, so it has to run after they are read. r1 goes
  // from 5 to 11, r2 gains 12.5, and r3 keeps its 9.
  ASSERT_TRUE(apply_cached_our_prices(*db, *imports));
  EXPECT_EQ((*imports)[0].rows[0].our_price, 11.0);
  EXPECT_EQ((*imports)[0].rows[1].our_price, 12.5);
  EXPECT_EQ((*imports)[0].rows[2].our_price, 9.0);
  EXPECT_EQ((*imports)[0].rows[3].our_price, 7.0);  // only the first row of an id takes the stored price
  // The first-row rule counts within each import: r1 in i2 takes the stored 11 although i1's r1
  // already did.
  EXPECT_EQ((*imports)[1].rows[0].our_price, 11.0);
}

// Puts one text at a time into one JSON column of a model. A text that cannot be read gives an
// empty list for that column while the load succeeds and the other lists stay.
TEST_F(TableLoaders, ModelListsFallBackOneColumnAtATime) {
  struct Case {
    // Joined into the UPDATE below as SQL text, because a column name cannot be bound as a
    // parameter.
    std::string column;
    std::string text;
    std::size_t expected;  // elements kept
  };
  // For images, a value that is not an array counts as empty, and one bad element drops the list.
  // White space after the array is allowed, other text is not. For functions, an unknown key is
  // ignored, while a missing, null or repeated key drops the list; an element may also be an array
  // in field order, as ["i","l"] shows.
  const Case cases[] = {
      {"images", "[]", 0},
      {"images", "null", 0},
      {"images", "", 0},
      {"images", "{}", 0},
      {"images", R"("a")", 0},
      {"images", R"(["a","b"])", 2},
      {"images", R"(["a",1])", 0},
      {"images", "[\"a\"]\n", 1},
      {"images", R"(["a"] x)", 0},
      {"functions", R"([{"icon":"i","label":"l","more":[1]}])", 1},
      {"functions", R"([{"icon":"i"}])", 0},
      {"functions", R"([{"icon":"i","label":null}])", 0},
      {"functions", R"([{"icon":"i","label":"l","label":"m"}])", 0},
      {"functions", R"([["i","l"]])", 1},
      {"options", R"([{"name":"Legs","values":["oak",1]}])", 0},
      {"options", R"([{"name":"Legs","values":[]}])", 1},
      {"specs", R"([{"label":"W","value":"90"}, {"label":"H"}])", 0},
  };
  for (const auto& c : cases) {
    exec(*db, "DELETE FROM models");
    // The model starts with one image and one spec, so a list that was wrongly emptied can be told
    // from one left alone.
    insert("INSERT INTO models (model_id, name, images, functions, specs, options) VALUES "
           "('m1', 'Sofa', '[\"x\"]', '[]', '[{\"label\":\"W\",\"value\":\"90\"}]', '[]')",
           {});
    insert("UPDATE models SET " + c.column + " = ?1", {c.text});
    auto models = cache_load_models(*db);
    ASSERT_TRUE(models) << models.error().error.text();
    ASSERT_EQ(models->size(), 1u);
    const ModelView& m = (*models)[0];
    // Picks the list that belongs to the changed column; specs is the remaining case.
    std::size_t got = c.column == "images"      ? m.images.size()
                      : c.column == "functions" ? m.functions.size()
                      : c.column == "options"   ? m.options.size()
                                                : m.specs.size();
    EXPECT_EQ(got, c.expected) << c.column << " = " << c.text;
    // Skipped when images is itself the changed column; the specs check below does the same for
    // specs.
    if (c.column != "images") {
      EXPECT_EQ(m.images, (TextList{"x"})) << "the other lists stay";
    }
    if (c.column != "specs") {
      EXPECT_EQ(m.specs.size(), 1u);
    }
  }
}

// Plain columns do not fall back as the JSON lists do: a value of the wrong class fails the load
// instead of being replaced by a default.
TEST_F(TableLoaders, ModelPlainColumnsAreStrict) {
  exec(*db, "INSERT INTO models (model_id, name, description, category_id) VALUES ('m1', 'A', NULL, 12), "
            "('m2', 'B', '', NULL)");
  auto models = cache_load_models(*db);
  ASSERT_TRUE(models);
  EXPECT_EQ((*models)[0].description, std::nullopt);
  EXPECT_EQ((*models)[0].category_id, "12");  // stored as text by the column's affinity
  EXPECT_EQ((*models)[1].description, "");
  EXPECT_EQ((*models)[1].category_id, std::nullopt);
  // Text affinity converts numbers but leaves a blob a blob, so this value reaches the loader in
  // the wrong class. The models m1 and m2 are still readable, yet the load as a whole fails.
  exec(*db, "INSERT INTO models (model_id, name) VALUES ('m3', x'00')");
  auto failed = cache_load_models(*db);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().error.text(), "cache error: column 1 (name): expected text, found blob");
}

TEST_F(TableLoaders, ImportReportsAreStrictAndInImportIdOrder) {
  // A complete report with % where the id goes. assignedTotal is 4294967295, the largest 32-bit
  // unsigned value, and the unknown key x must be ignored.
  const std::string full =
      R"({"importId":"%","kind":"fabric","startedAt":"t","status":"done","reason":null,"priceEur":12,)"
      R"("assignedTotal":4294967295,"unmatchedTotal":0,"companies":[],"unmatched":{},"skipped":null,"files":null,"x":1})";
  // Works on a copy of the template, so full stays reusable, and replaces the first %, which is
  // the one in importId.
  auto report = [&](std::string id) {
    std::string s = full;
    s.replace(s.find('%'), 1, id);
    return s;
  };
  // Inserted as b before B, but read back as B, b, c: ids compare by byte, and upper-case letters
  // come before lower-case ones.
  insert("INSERT INTO fabric_group_imports VALUES ('b', ?1), ('B', ?2)", {report("b"), report("B")});
  // Leaves out kind, reason and priceEur, which may be absent: kind becomes "" and the other two
  // nullopt. The last four fields hold plain numbers, as they may be JSON of another shape than a
  // list or object.
  insert("INSERT INTO fabric_group_imports VALUES ('c', ?1)",
         {R"({"importId":"c","startedAt":"t","status":"s","assignedTotal":1,"unmatchedTotal":2,)"
          R"("companies":1,"unmatched":2,"skipped":3,"files":4})"});
  auto loaded = cache_load_import_reports(*db);
  ASSERT_TRUE(loaded) << loaded.error().error.text();
  ASSERT_EQ(loaded->size(), 3u);
  EXPECT_EQ((*loaded)[0].import_id, "B");
  EXPECT_EQ((*loaded)[1].import_id, "b");
  // The stored 12 is a JSON integer; it is accepted and widened to a double.
  EXPECT_EQ((*loaded)[0].price_eur, 12.0);
  EXPECT_EQ((*loaded)[0].assigned_total, 4294967295u);
  // An explicit null is kept as a JSON null. The key itself has to be there, as the last broken
  // case below shows.
  EXPECT_EQ((*loaded)[0].files, json(nullptr));
  EXPECT_EQ((*loaded)[2].kind, "");
  EXPECT_EQ((*loaded)[2].reason, std::nullopt);
  EXPECT_EQ((*loaded)[2].price_eur, std::nullopt);

  // Each pair swaps one fragment of the valid report. kind may be absent but not null, and a price
  // may not be a string. The totals try one past the 32-bit limit, a negative number and 3.0,
  // which is a real in JSON even though it has no fraction. The last pair removes files
  // altogether.
  const std::pair<std::string, std::string> broken[] = {
      {R"("kind":"fabric")", R"("kind":null)"},
      {R"("priceEur":12)", R"("priceEur":"12")"},
      {R"("assignedTotal":4294967295)", R"("assignedTotal":4294967296)"},
      {R"("assignedTotal":4294967295)", R"("assignedTotal":-1)"},
      {R"("assignedTotal":4294967295)", R"("assignedTotal":3.0)"},
      {R"(,"files":null)", ""},
  };
  for (const auto& [from, to] : broken) {
    std::string text = report("z");
    text.replace(text.find(from), from.size(), to);
    // Clears the previous round's row, so the text just built is the one that makes this load
    // fail. The three good reports remain beside it.
    exec(*db, "DELETE FROM fabric_group_imports WHERE import_id = 'z'");
    insert("INSERT INTO fabric_group_imports VALUES ('z', ?1)", {text});
    auto r = cache_load_import_reports(*db);
    ASSERT_FALSE(r) << text;
    // A report that cannot be decoded carries the outbox-headers kind of error, hence the odd
    // prefix, but its fault is Content, just as for a column of the wrong class.
    EXPECT_TRUE(r.error().error.is_headers());
    EXPECT_EQ(r.error().fault, CacheFault::Content);
    EXPECT_TRUE(r.error().error.text().starts_with("cannot encode/decode outbox headers: ")) << r.error().error.text();
  }
}

TEST_F(TableLoaders, DealLinesAreLenientAndDocumentsStrict) {
  const std::string line = R"({"description":"Sofa","qty":1,"unitPrice":"10.00","discount":"0","lineTotal":"10.00"})";
  // Binds the id and the lines and fixes the rest. The money columns are texts, so the deposit
  // comes back as "12.50" with its zero.
  auto deal = [&](std::string id, std::string lines) {
    insert("INSERT INTO deals VALUES (?1, 'o1', 'e', 'n', 'a', 'g', '12.50', '10', '0', '10', 'EUR', ?2)",
           {id, lines});
  };
  deal("d1", "[" + line + "]");
  // A negative qty is valid, and the added fabric and woodColor keys do not spoil the line.
  deal("d2", "[" + std::string(R"({"description":"S","qty":-1,"unitPrice":"1","discount":"0","lineTotal":"1","fabric":"x","woodColor":"y"})") + "]");
  // From here to d6 the lines cannot be read: a qty of 2.0, a qty given as a string, a missing
  // discount and a null in place of the list. Each deal is still loaded, but with no lines.
  deal("d3", R"([{"description":"S","qty":2.0,"unitPrice":"1","discount":"0","lineTotal":"1"}])");
  deal("d4", R"([{"description":"S","qty":"2","unitPrice":"1","discount":"0","lineTotal":"1"}])");
  deal("d5", R"([{"description":"S","qty":1,"unitPrice":"1","lineTotal":"1"}])");
  deal("d6", "null");
  exec(*db, "INSERT INTO documents VALUES ('x1', 'd1', 'o1', 'offer', 4294967295, 'a.html', '10', 'EUR', 'PGh0bWw+')");
  auto loaded = cache_load_deals_documents(*db);
  ASSERT_TRUE(loaded) << loaded.error().error.text();
  // Binds by reference into the loaded pair, so loaded has to outlive both names.
  auto& [deals, documents] = *loaded;
  ASSERT_EQ(deals.size(), 6u);
  EXPECT_EQ(deals[0].deposit, "12.50");
  EXPECT_EQ(deals[0].lines, (std::vector<DealLineView>{{"Sofa", 1, "10.00", "0", "10.00"}}));
  EXPECT_EQ(deals[1].lines.size(), 1u);
  EXPECT_EQ(deals[1].lines[0].qty, -1);
  for (std::size_t i = 2; i < 6; ++i) EXPECT_TRUE(deals[i].lines.empty()) << deals[i].deal_id;
  ASSERT_EQ(documents.size(), 1u);
  EXPECT_EQ(documents[0].template_version, 4294967295u);

  // One past the 32-bit maximum, a negative number and a fraction. Deals and documents come back
  // together, so a bad template version fails the load for both.
  for (std::string bad : {"4294967296", "-1", "2.5"}) {
    loosen(*db, "documents");
    exec(*db, "INSERT INTO documents VALUES ('x1', 'd1', 'o1', 'offer', " + bad + ", 'a.html', '10', 'EUR', 'c')");
    auto r = cache_load_deals_documents(*db);
    EXPECT_FALSE(r) << bad;
  }
  loosen(*db, "deals");
  exec(*db, "INSERT INTO deals VALUES ('d1', 'o1', 'e', 'n', 'a', x'01', '1', '1', '0', '1', 'EUR', '[]')");
  EXPECT_FALSE(cache_load_deals_documents(*db));
}

TEST_F(TableLoaders, RemainingTablesFillTheirCollectionsOrNothing) {
  exec(*db, R"(INSERT INTO company_catalogs VALUES ('f1', '{"n":1}', '[]', NULL, 1, 1, 't'),)"
            R"(('f2', 'not json', '[]', 'null', 1, 2, 't'), ('f3', '{}', '[]', 'not json', 1, 3, 't'),)"
            R"(('f4', '{}', '[]', '{"dark":true}', 2, 4, 't');)"
            R"(INSERT INTO model_fabrics VALUES ('m1', '[]'), ('m2', '[{"fabricId":"x"}]'),)"
            R"(('m3', '[{"fabricId":"x","group":"A","price":12}]');)"
            R"(INSERT INTO compositions VALUES ('p1', '[{"code":"A"}]'), ('p2', 'oops');)"
            R"(INSERT INTO firm_profiles VALUES ('A', '{}'), ('B', '{"firmId":"C","vatPct":20}'),)"
            R"(('D', '{"firmId":"C","markupPct":5}'), ('E', '{"firmId":"E","doublingCount":2.5}');)"
            R"(INSERT INTO movements VALUES ('mv1', 't', 'p1', -2, 'sale', NULL, 'shop');)"
            R"(INSERT INTO producer_fabric_prices VALUES ('f1', 'x9', 'A', NULL);)"
            R"(INSERT INTO discount_codes VALUES ('d1', 'SALE', 'percent', 10, NULL, 'u1', NULL, NULL);)");
  // One store serves all the loaders below, each filling a collection of its own, so what one puts
  // in is still there when the next has run.
  ProjectionStore model = projection_new();
  ASSERT_TRUE(cache_load_company_catalogs(*db, model));
  ASSERT_TRUE(cache_load_model_fabrics(*db, model));
  ASSERT_TRUE(cache_load_compositions(*db, model));
  ASSERT_TRUE(cache_load_firm_profiles(*db, model));
  ASSERT_TRUE(cache_load_movements(*db, model));
  ASSERT_TRUE(cache_load_producer_fabric_prices(*db, model));
  ASSERT_TRUE(cache_load_discount_codes(*db, model));

  // company and display treat bad input differently: an unreadable company becomes a JSON null,
  // while a display that is NULL, the JSON null or unreadable becomes nullopt.
  EXPECT_EQ(model.company_catalogs.at("f1").company, json::parse(R"({"n":1})"));
  EXPECT_EQ(model.company_catalogs.at("f1").display, std::nullopt);
  EXPECT_EQ(model.company_catalogs.at("f2").company, json(nullptr));
  EXPECT_EQ(model.company_catalogs.at("f2").display, std::nullopt);
  EXPECT_EQ(model.company_catalogs.at("f3").display, std::nullopt);
  EXPECT_EQ(model.company_catalogs.at("f4").display, json::parse(R"({"dark":true})"));
  EXPECT_EQ(model.company_catalogs.at("f4").template_version, 2);

  // m2's row has no group or price and cannot be read, so its list is empty; the model still has
  // its entry, just as m1 does with a list stored empty.
  EXPECT_TRUE(model.model_fabrics.at("m1").rows.empty());
  EXPECT_TRUE(model.model_fabrics.at("m2").rows.empty());
  EXPECT_EQ(model.model_fabrics.at("m3").rows,
            (std::vector<ModelFabricRow>{{.fabric_id = "x", .group = "A", .price = 12.0}}));

  // Modules are kept as raw JSON. The text oops does not parse and becomes a JSON null, yet p2
  // stays in the collection.
  EXPECT_EQ(model.compositions.at("p1").modules, json::parse(R"([{"code":"A"}])"));
  EXPECT_EQ(model.compositions.at("p2").modules, json(nullptr));

  // Four rows give three profiles, because the firmId inside the JSON decides the key. B and D
  // both name C, and D replaces B whole, so B's vatPct of 20 is gone. A names no firm and uses its
  // row's id; E's doublingCount of 2.5 cannot be read, which leaves a default profile under E.
  ASSERT_EQ(model.firm_profiles.size(), 3u);
  EXPECT_EQ(model.firm_profiles.at("A"), FirmPriceProfile{.firm_id = "A"});
  EXPECT_EQ(model.firm_profiles.at("C").markup_pct, 5.0);  // the later row under the same firm
  EXPECT_EQ(model.firm_profiles.at("C").vat_pct, std::nullopt);
  EXPECT_EQ(model.firm_profiles.at("E"), FirmPriceProfile{.firm_id = "E"});

  // The quantity is signed: a sale of two is stored and loaded as -2.
  EXPECT_EQ(model.movements.at("mv1").qty, -2);
  EXPECT_EQ(model.movements.at("mv1").source, std::nullopt);
  // The key joins both ids with a colon, f1 and x9 giving f1:x9.
  EXPECT_EQ(model.producer_fabric_prices.at("f1:x9").price_eur, std::nullopt);
  EXPECT_EQ(model.discount_codes.at("d1").type, "percent");

  // A failing table adds none of its rows.
  ProjectionStore empty = projection_new();
  loosen(*db, "company_catalogs");
  // f1 is readable and f9, with its template version of 1.5, is not. The store staying empty shows
  // that f1 is held back until the whole table has been read.
  exec(*db, "INSERT INTO company_catalogs VALUES ('f1', '{}', '[]', NULL, 1, 1, 't'), "
            "('f9', '{}', '[]', NULL, 1.5, 1, 't')");
  EXPECT_FALSE(cache_load_company_catalogs(*db, empty));
  EXPECT_TRUE(empty.company_catalogs.empty());
  // This table needs no loosening: SQLite keeps a text that is not a number as text even in a
  // numeric column. The good row mv1 is still in the table, so an empty collection proves that it
  // was withheld too.
  exec(*db, "INSERT INTO movements VALUES ('mv2', 't', 'p1', 'many', 'sale', NULL, NULL)");
  auto r = cache_load_movements(*db, empty);
  ASSERT_FALSE(r);
  EXPECT_TRUE(empty.movements.empty());
}

TEST_F(TableLoaders, PriceConfigIsSetOnlyFromAStoredJsonValue) {
  struct Case {
    // nullopt stands for no price_config row in meta at all, as opposed to a row holding the text
    // null.
    std::optional<std::string> stored;
    std::optional<json> expected;
  };
  // The empty object counts as a value and is set; the JSON null and a text that does not parse
  // leave the config unset, the same as no row.
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"null", std::nullopt},
      {"not json", std::nullopt},
      {"{}", json::object()},
      {R"({"vat":20})", json::parse(R"({"vat":20})")},
  };
  for (const auto& c : cases) {
    exec(*db, "DELETE FROM meta");
    if (c.stored) insert("INSERT INTO meta VALUES ('price_config', ?1)", {*c.stored});
    // A new store each round, so that a config set by an earlier case cannot pass for this one's
    // result.
    ProjectionStore model = projection_new();
    cache_load_price_config(*db, model);
    EXPECT_EQ(model.price_config, c.expected) << c.stored.value_or("<none>");
  }
}

}  // namespace
}  // namespace brovask
