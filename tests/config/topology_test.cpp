/*
 * Checks how a bus topology is read, from JSON text through a small parse helper and from disk
 * through load_topology, and how the result answers lookups. Faults fall into two kinds: Read when
 * the bytes cannot be had as UTF-8 text, Parse when the text has the wrong form, and the error
 * text of both starts with the path. A loaded topology then goes to find_stream and
 * resolve_subject, which report an undeclared name as an error. The last test applies the same
 * calls to the configuration file in the source tree and ties it to the topic catalogue compiled
 * into the program.
 */
#include "config/topology.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "envelope/topic.h"

namespace brovask {
namespace {

namespace fs = std::filesystem;

// The fixed name "t.json" stands in for a path, so the parse error texts can be compared without a
// file on disk.
std::expected<BusTopology, TopologyError> parse(std::string_view text) { return parse_topology(text, "t.json"); }

TEST(Topology, BothRecordFormsLoad) {
  // In array form the position gives the meaning: version, streams, topics. A stream is its name
  // and subjects; a topic is its version, subject and, optionally, tenant subject.
  auto arrays = parse(R"([1, [["CORE", ["a.>", "b.>"]]], {"x.y": [2, "s.x.y"], "x.z": [3, "s.x.z", "t.{tenant}.x.z"]}])");
  ASSERT_TRUE(arrays) << arrays.error().text();
  EXPECT_EQ(arrays->version, 1u);
  ASSERT_EQ(arrays->streams.size(), 1u);
  EXPECT_EQ(arrays->streams[0].name, "CORE");
  EXPECT_EQ(arrays->streams[0].subjects, (std::vector<std::string>{"a.>", "b.>"}));
  EXPECT_EQ(arrays->topics.at("x.y").version, 2u);
  // "x.y" has two elements, so the left-out third one reads as no tenant subject rather than an
  // empty one.
  EXPECT_FALSE(arrays->topics.at("x.y").tenant_subject);
  EXPECT_EQ(arrays->topics.at("x.z").tenant_subject, "t.{tenant}.x.z");

  // White space on both sides of the value is accepted, while other text after it is a fault, as
  // the trailing text case below shows.
  auto empty = parse(" \n[1, [], {}]\t");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->version, 1u);
  EXPECT_TRUE(empty->streams.empty());
  EXPECT_TRUE(empty->topics.empty());

  // Unknown keys are skipped whatever they hold; key order does not matter.
  auto objects = parse(R"({"topics": {"a.b": {"subject": "s", "note": {"deep": [1, {"x": null}]}, "version": 4,
                                               "tenantSubject": null}},
                           "extra": [true, "x"], "streams": [{"subjects": [], "name": "S"}], "version": 4294967295})");
  ASSERT_TRUE(objects) << objects.error().text();
  // 4294967295 is the largest value a 32-bit unsigned number holds; 4294967296 is refused in the
  // next test instead of wrapping to 0.
  EXPECT_EQ(objects->version, 4294967295u);
  EXPECT_EQ(objects->topics.at("a.b").version, 4u);
  // An explicit null means the same as leaving the key out.
  EXPECT_FALSE(objects->topics.at("a.b").tenant_subject);

  // A topic named twice keeps the later entry.
  auto twice = parse(R"({"version": 1, "streams": [], "topics": {"a.b": {"version": 1, "subject": "first"},
                                                                  "a.b": {"version": 2, "subject": "second"}}})");
  ASSERT_TRUE(twice);
  // This tolerance is for topic names, which are map keys. A repeated field of a record, such as
  // two "version" keys, is refused even when both values agree.
  EXPECT_EQ(twice->topics.at("a.b").subject, "second");
}

// Each text breaks one rule of the form. Where message_part is empty the wording is left open,
// since searching for an empty string always succeeds; the kind, the prefix and the position are
// still checked.
TEST(Topology, FormFaultsAreParseErrors) {
  struct Case {
    const char* what;
    const char* text;
    const char* message_part;  // part of the reader's message
  } cases[] = {
      {"fraction version", R"({"version": 1.5, "streams": [], "topics": {}})", "expected u32"},
      {"negative version", R"({"version": -1, "streams": [], "topics": {}})", ""},
      {"string version", R"({"version": "1", "streams": [], "topics": {}})", ""},
      {"version too large", R"({"version": 4294967296, "streams": [], "topics": {}})", ""},
      {"repeated key", R"({"version": 1, "version": 1, "streams": [], "topics": {}})", "duplicate field `version`"},
      {"missing topics", R"({"version": 1, "streams": []})", "missing field `topics`"},
      {"topic without subject", R"({"version": 1, "streams": [], "topics": {"a": {"version": 1}}})",
       "missing field `subject`"},
      {"short array", "[1, []]", "struct BusTopology with 3 elements"},
      {"long array", "[1, [], {}, 4]", "struct BusTopology with 3 elements"},
      {"stream array too long", R"([1, [["S", [], 3]], {}])", "struct StreamDecl with 2 elements"},
      {"topic array too long", R"([1, [], {"a": [1, "s", null, 4]}])", "struct TopicDecl with 3 elements"},
      {"not a record", "7", "struct BusTopology"},
      {"trailing text", "[1, [], {}] x", "trailing"},
      {"byte-order mark", "\xEF\xBB\xBF[1, [], {}]", ""},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    auto r = parse(c.text);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().kind, TopologyError::Kind::Parse) << c.what;
    // Searching backwards from position 0 can match at the start alone, so this is a prefix test.
    EXPECT_EQ(r.error().text().rfind("cannot parse t.json: ", 0), 0u) << c.what << ": " << r.error().text();
    EXPECT_NE(r.error().detail.find(c.message_part), std::string::npos) << c.what << ": " << r.error().detail;
    // The detail has to give a position in the text, even when the input is empty.
    EXPECT_NE(r.error().detail.find(" line "), std::string::npos) << c.what << ": " << r.error().detail;
  }
}

TEST(Topology, ReadFaultsNameThePathAsGiven) {
  // mkdtemp writes the chosen name over the X characters in the string itself, so it needs a
  // named, writable buffer.
  std::string pattern = (fs::temp_directory_path() / "brovask-topology-XXXXXX").string();
  const fs::path dir = mkdtemp(pattern.data());
  // The byte E9 is an accented e in Latin-1, but in UTF-8 it opens a three-byte sequence, and the
  // quote that follows cannot continue one. The JSON form is otherwise right, so the encoding
  // alone causes the fault, and it counts as a Read error, not a Parse error.
  std::ofstream(dir / "latin1.json", std::ios::binary) << "[1, [], {\"caf\xe9\": [1, \"s\"]}]";

  struct Case {
    fs::path path;
    std::string text;
  } cases[] = {
      {"", "cannot read : No such file or directory"},
      {dir / "absent.json", "cannot read " + (dir / "absent.json").string() + ": No such file or directory"},
      {dir, "cannot read " + dir.string() + ": Is a directory"},
      {dir / "latin1.json", "cannot read " + (dir / "latin1.json").string() + ": stream did not contain valid UTF-8"},
  };
  for (const Case& c : cases) {
    auto r = load_topology(c.path);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().kind, TopologyError::Kind::Read) << c.path;
    // The whole text is compared, so the path must appear exactly as passed in. For the empty path
    // that leaves nothing between "cannot read " and the colon.
    EXPECT_EQ(r.error().text(), c.text);
  }
  fs::remove_all(dir);
}

TEST(Topology, LookupsOfStreamsAndSubjects) {
  // Two streams share a name on purpose. Streams are a list, so both entries survive parsing and
  // the lookup has to choose one.
  auto t = parse(R"({"version": 1,
    "streams": [{"name": "BROVASK_EVENTS", "subjects": ["first.>"]}, {"name": "BROVASK_EVENTS", "subjects": ["second.>"]}],
    "topics": {"core.thing.set": {"version": 1, "subject": "ev.core.thing.set", "tenantSubject": null},
               "orders.order.created": {"version": 7, "subject": "ev.o", "tenantSubject": "t.{tenant}.o.{tenant}"},
               "orders.fixed": {"version": 1, "subject": "ev.f", "tenantSubject": "t.fixed"}}})");
  ASSERT_TRUE(t) << t.error().text();

  auto core = find_stream(*t, "BROVASK_EVENTS");
  ASSERT_TRUE(core);
  // The first declaration wins for streams, the opposite of topics, where the later entry replaces
  // the earlier.
  EXPECT_EQ((*core)->subjects, std::vector<std::string>{"first.>"});
  // Stream names are compared with case; a near match is still undeclared.
  auto missing = find_stream(*t, "brovask_events");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(),
            "stream \"brovask_events\" is not declared in config/events.json \u2014 the topology is external (ADR-2)");

  struct Case {
    const char* topic;
    const char* tenant;
    const char* subject;
    bool tenant_scoped;
  } cases[] = {
      {"core.thing.set", "shop-1", "ev.core.thing.set", false},
      {"orders.order.created", "Shop.1*", "t.Shop.1*.o.Shop.1*", true},
      {"orders.fixed", "shop-1", "t.fixed", true},
  };
  // The tenant goes into the subject unchanged, at each placeholder: "Shop.1*" in
  // "t.{tenant}.o.{tenant}" gives "t.Shop.1*.o.Shop.1*". The flag tells whether the topic has a
  // tenant subject, not whether anything was replaced, so "t.fixed" is tenant scoped too.
  for (const Case& c : cases) {
    auto r = resolve_subject(*t, c.topic, c.tenant);
    ASSERT_TRUE(r) << c.topic;
    EXPECT_EQ(r->subject, c.subject);
    EXPECT_EQ(r->tenant_scoped, c.tenant_scoped) << c.topic;
  }
  // Topic names are also compared with case, and an unknown one gives an error rather than a
  // guessed subject.
  auto unknown = resolve_subject(*t, "Core.thing.set", "shop-1");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().text(), "topic \"Core.thing.set\" is not declared in config/events.json");
}

// The topology that ships with the program.
TEST(Topology, DefaultFileDeclaresTheCoreStreamAndKeepsTenantSubjectsOutOfIt) {
  // The source folder is fixed when the test is built, so the working directory of the run does
  // not matter.
  auto t = load_topology(fs::path(BROVASK_SOURCE_DIR) / "config/events.json");
  ASSERT_TRUE(t) << t.error().text();
  auto core = find_stream(*t, "BROVASK_EVENTS");
  ASSERT_TRUE(core);
  EXPECT_EQ((*core)->subjects, std::vector<std::string>{"brovask.events.>"});
  // Adding or removing a topic in the file means changing this number as well.
  EXPECT_EQ(t->topics.size(), 154u);

  for (const auto& [name, decl] : t->topics) {
    EXPECT_EQ(decl.subject, "brovask.events." + name);
    // The domain is the part before the first dot: "orders.order.created" gives "orders". A new
    // domain with tenant subjects must be added to the next line, or its topics fail here.
    const std::string domain = name.substr(0, name.find('.'));
    const bool tenant = domain == "orders" || domain == "documents" || domain == "invoicing";
    EXPECT_EQ(decl.tenant_subject.has_value(), tenant) << name;
    auto r = resolve_subject(*t, name, "shop-1");
    ASSERT_TRUE(r);
    // Tenant subjects fall under the tenant stream's filter, never under the core stream's.
    if (tenant) {
      // The tenant part comes before "events", so "brovask.t.shop-1.events.orders.order.created"
      // does not match the core filter "brovask.events.>".
      EXPECT_EQ(r->subject, "brovask.t.shop-1.events." + name);
    }
  }
  // Every topic of the catalogue is declared, with the version the program publishes.
  for (std::size_t i = 0; i < kTopicCount; ++i) {
    // The check runs from the catalogue to the file. A topic in the file that the catalogue lacks
    // is not noticed here, though the count above would change.
    const std::string name(topic_name(topic_at(i)));
    ASSERT_TRUE(t->topics.contains(name)) << name;
    EXPECT_EQ(t->topics.at(name).version, topic_version(topic_at(i))) << name;
  }
  // The tenant switch publishes to its subject followed by the user id: still on the core stream.
  ASSERT_TRUE(t->topics.contains("iam.tenant.switch"));
  EXPECT_FALSE(t->topics.at("iam.tenant.switch").tenant_subject);
}

}  // namespace
}  // namespace brovask
