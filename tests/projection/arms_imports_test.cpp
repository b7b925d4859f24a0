// The import history: fabric-group imports and price-list template imports.
#include "projection/arms_fixture.h"

namespace brovask::test {
namespace {

using O = ProjectionOutcome;
using V = ViewCollection;

// Differs from kAt, so a record that takes its start time from a replacing fact can be told from
// one that kept the first time.
const std::string kLater = "2026-03-04T09:30:00Z";

// Puts "warehouse." in front of the type, so callers pass the rest of the name. The data must be
// JSON text. Without a third argument the fact carries kAt, which is why the checks on started_at
// can compare with kAt although no case spells it out.
Fact import_fact(std::string type, std::string_view data, std::string at = std::string(kAt)) {
  return Fact{"warehouse." + std::move(type), J(data), std::move(at)};
}

// The companies list mixes good and bad entries so that the assigned count has something to leave
// out: c1 holds three, c2 holds four, c3 has an object where an array belongs, and the last two
// entries are no objects. That gives 3 + 4 + 0 + 0 + 0 = 7. The price is a text on purpose.
const Fact kStagedG1 = import_fact("fabric.group.import.staged", R"({"importId":"g1","priceEur":"12.5","producerFirm":"acme",
    "companies":[{"firmId":"c1","assigned":[{"name":"a"},{"name":"b"},{"name":"c"}]},
                 {"firmId":"c2","assigned":[1,2,3,4]},
                 {"firmId":"c3","assigned":{"name":"x"}}, "c4", 5],
    "unmatched":[1,2,3,4,5],"skippedCompanies":[{"slug":"z"}],"files":[{"fileName":"a.xlsx"}]})");

// Looks a record up by its place in the list, not by its id. at() throws when the list is too
// short, so a record that was never made ends the case with an exception and not with a read past
// the end.
const FabricGroupImportView& record(const ProjectionStore& s, std::size_t at) { return s.fabric_group_imports.at(at); }

// Keeps the order of the list, so comparing the result checks which imports exist and also where
// each one stands.
std::vector<std::string> ids(const ProjectionStore& s) {
  std::vector<std::string> out;
  for (const FabricGroupImportView& r : s.fabric_group_imports) out.push_back(r.import_id);
  return out;
}

// Each case holds a name, the facts that come first, the fact under test, the outcome it must have
// and a check. The check gets the store and the cache, so it can compare the view in memory with
// the row written to the database.
TEST(ImportArms, FabricGroupImports) {
  run_cases({
      {"staged: counts, price from a text, arrays as received",
       {},
       kStagedG1,
       O::Applied,
       [](const ProjectionStore& s, ArmsCache& c) {
         const FabricGroupImportView& g = record(s, 0);
         // An empty kind is what tells a fabric-group import from a template import, which has
         // "priceList" here.
         EXPECT_EQ(g.kind, "");
         EXPECT_EQ(g.status, "staged");
         // The start time comes from the fact's own time; the data holds no such member.
         EXPECT_EQ(g.started_at, kAt);
         EXPECT_EQ(g.reason, std::nullopt);
         EXPECT_EQ(g.price_eur, 12.5);
         EXPECT_EQ(g.assigned_total, 7u);  // companies that are no objects, or hold no array, count 0
         EXPECT_EQ(g.unmatched_total, 5u);
         // The two entries that are no objects are still in the stored list. The total of 7
         // therefore has to be kept beside the list, as the list's length is 5.
         EXPECT_EQ(g.companies, kStagedG1.data["companies"]);
         // The fact calls this member skippedCompanies, while the view and the stored report call
         // it skipped.
         EXPECT_EQ(g.skipped, J(R"([{"slug":"z"}])"));
         EXPECT_EQ(g.files, J(R"([{"fileName":"a.xlsx"}])"));
         EXPECT_TRUE(pending_upsert(s, V::FabricGroupImports, "g1"));
         // The report column holds JSON text, so it is parsed before single members are compared.
         const nlohmann::json stored = J(c.one("SELECT report FROM fabric_group_imports WHERE import_id = 'g1'"));
         EXPECT_EQ(stored["assignedTotal"], 7);
         // The report must hold the number and not the text "12.5" that came in: a JSON string
         // never equals a JSON number.
         EXPECT_EQ(stored["priceEur"], 12.5);
         EXPECT_EQ(stored["unmatched"], J("[1,2,3,4,5]"));
       }},
      {"completed replaces the whole record in its place",
       {kStagedG1, import_fact("fabric.group.import.staged", R"({"importId":"g0"})")},
       import_fact("fabric.group.import.completed", R"({"importId":"g1","companies":[{"assigned":[1]}]})", kLater),
       O::Applied,
       [](const ProjectionStore& s, ArmsCache&) {
         // g1 was staged before g0 and completed after it. It stays first because the new record
         // is written over the old one; removing and appending would give g0, g1.
         EXPECT_EQ(ids(s), (std::vector<std::string>{"g1", "g0"}));
         const FabricGroupImportView& g = record(s, 0);
         EXPECT_EQ(g.status, "completed");
         EXPECT_EQ(g.started_at, kLater);
         // The staged record had 12.5. The completed fact names no price, so none is left: the
         // records are replaced, not merged.
         EXPECT_EQ(g.price_eur, std::nullopt);
         // One company with one assigned entry gives 1. A count added to the staged one would be
         // 8.
         EXPECT_EQ(g.assigned_total, 1u);
         EXPECT_EQ(g.unmatched_total, 0u);
         // A list that is absent from the fact is stored as JSON null, which is not equal to an
         // empty array.
         EXPECT_EQ(g.skipped, nullptr);
         EXPECT_EQ(g.files, nullptr);
       }},
      {"rejected with only an id and a reason",
       {kStagedG1},
       import_fact("fabric.group.import.rejected", R"({"importId":"g1","reason":"bad file"})"),
       O::Applied,
       [](const ProjectionStore& s, ArmsCache&) {
         // Compares the record as a whole, so a count, price or list left over from the staged
         // import would fail here too. Both totals are 0 and the four JSON members are null,
         // because the fact has just an id and a reason.
         EXPECT_EQ(record(s, 0), (FabricGroupImportView{"g1", "", std::string(kAt), "rejected", "bad file",
                                                        std::nullopt, 0, 0, nullptr, nullptr, nullptr, nullptr}));
       }},
      {"an empty reason is a reason; a price that does not read is none",
       {},
       import_fact("fabric.group.import.staged", R"({"importId":"g1","reason":"","priceEur":"12,5","unmatched":{"a":1}})"),
       O::Applied,
       [](const ProjectionStore& s, ArmsCache&) {
         // An empty text is stored as a text, whereas a fact without a reason gives no value, as
         // in the first case.
         EXPECT_EQ(record(s, 0).reason, "");
         // With a comma the text is not a number as a whole. It must not be read up to the comma
         // and give 12.
         EXPECT_EQ(record(s, 0).price_eur, std::nullopt);
         // An object with one member counts 0, because what is counted is the elements of an
         // array. The next check shows that the object itself is still kept as received.
         EXPECT_EQ(record(s, 0).unmatched_total, 0u);
         EXPECT_EQ(record(s, 0).unmatched, J(R"({"a":1})"));
       }},
      {"a new import joins the end of the list unsorted",
       {import_fact("fabric.group.import.staged", R"({"importId":"b"})")},
       import_fact("fabric.group.import.staged", R"({"importId":"a"})"),
       O::Applied,
       [](const ProjectionStore& s, ArmsCache&) { EXPECT_EQ(ids(s), (std::vector<std::string>{"b", "a"})); }},
      {"facts without a text id share the empty id",
       {import_fact("fabric.group.import.staged", R"({"importId":7})")},
       import_fact("fabric.group.import.rejected", R"({"reason":"none"})"),
       O::Applied,
       [](const ProjectionStore& s, ArmsCache& c) {
         // One fact has a number for its id and the other has no id. Both are stored under the
         // empty text, so the second replaces the first and is not skipped.
         EXPECT_EQ(ids(s), (std::vector<std::string>{""}));
         EXPECT_EQ(record(s, 0).status, "rejected");
         // The table follows the same rule as the list: two facts, one row.
         EXPECT_EQ(c.one("SELECT count(*) FROM fabric_group_imports"), "1");
       }},
  });
}

// Template imports go into the same list and table as the fabric-group imports, but are counted by
// the priced number of each company and not by the length of an assigned array.
TEST(ImportArms, TemplateImports) {
  run_cases({
      {"completed: priced counts, the skipped rows, no price",
       {},
       import_fact("price.list.import.template.completed",
                   R"({"importId":"t1","template":"acme","priceEur":5,
                       "companies":[{"priced":10},{"priced":0},{"priced":-3},{"priced":2.5},{"priced":"4"},{}],
                       "unmatched":[{"model":"x"}],"skippedRows":4})"),
       O::Applied,
       [](const ProjectionStore& s, ArmsCache& c) {
         const FabricGroupImportView& g = record(s, 0);
         EXPECT_EQ(g.kind, "priceList");
         EXPECT_EQ(g.status, "completed");
         // 10 and 0 add up to 10. The negative number, the fraction, the text "4" and the missing
         // member each add nothing.
         EXPECT_EQ(g.assigned_total, 10u);
         EXPECT_EQ(g.unmatched_total, 1u);
         // The fact does carry a priceEur of 5; for this kind of import it is not read.
         EXPECT_EQ(g.price_eur, std::nullopt);
         // The plain number from skippedRows is wrapped into a list with one entry, so skipped is
         // an array here as it is for a fabric-group import.
         EXPECT_EQ(g.skipped, J(R"([{"fabrics":4,"producer":"skipped rows"}])"));
         // The query needs no id, since this case has stored just one import.
         EXPECT_EQ(J(c.one("SELECT report FROM fabric_group_imports"))["skipped"], g.skipped);
       }},
      {"rejected: the skipped entry is still there, with no rows",
       {},
       import_fact("price.list.import.template.rejected", R"({"importId":"t1","reason":"bad","skippedRows":-1})"),
       O::Applied,
       [](const ProjectionStore& s, ArmsCache&) {
         EXPECT_EQ(record(s, 0).status, "rejected");
         // A negative count reads as 0, and the entry is made all the same. A rejected
         // fabric-group import differs: its skipped member is null.
         EXPECT_EQ(record(s, 0).skipped, J(R"([{"fabrics":0,"producer":"skipped rows"}])"));
       }},
      {"the counts keep their low 32 bits",
       {},
       import_fact("price.list.import.template.completed",
                   R"({"importId":"t1","companies":[{"priced":4294967295},{"priced":2},{"priced":18446744073709551615}],
                       "skippedRows":4294967297})"),
       O::Applied,
       [](const ProjectionStore& s, ArmsCache&) {
         // 4294967295 + 2 + 18446744073709551615 wraps to 4294967296, whose low 32 bits are 0.
         EXPECT_EQ(record(s, 0).assigned_total, 0u);
         // 4294967297 is 4294967296 + 1, so its low 32 bits are 1.
         EXPECT_EQ(record(s, 0).skipped, J(R"([{"fabrics":1,"producer":"skipped rows"}])"));
       }},
      {"a template import replaces a fabric-group import of the same id",
       {kStagedG1},
       import_fact("price.list.import.template.completed", R"({"importId":"g1"})"),
       O::Applied,
       [](const ProjectionStore& s, ArmsCache&) {
         // Two records would mean that the kinds have separate ids. The id alone decides which
         // record is replaced, whatever the kind.
         ASSERT_EQ(s.fabric_group_imports.size(), 1u);
         EXPECT_EQ(record(s, 0).kind, "priceList");
         // The companies staged for g1 are gone, and with them the assigned count of 7.
         EXPECT_EQ(record(s, 0).companies, nullptr);
         EXPECT_EQ(record(s, 0).assigned_total, 0u);
       }},
  });
}

}  // namespace
}  // namespace brovask::test
