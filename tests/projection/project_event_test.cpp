/*
 * Sends facts through project_event and checks the outcome, the ProjectionStore in memory and the
 * rows in the cache against each other. A fact is first held against the watermark of its stream,
 * then routed by its topic to an arm that edits the store and writes the cache, and the watermark
 * and event count are saved in the meta table. The ProjectionCache fixture holds the store and
 * database of one test; project_at takes stream and sequence from the test, while project leaves
 * the sequence to the fixture. Later tests make a write fail, and hydrate a cache to compare it
 * with the live model.
 */
#include <gtest/gtest.h>

#include <map>

#include "caches/cache_meta.h"
#include "caches/hydration.h"
#include "projection/arms.h"
#include "projection_fixture.h"

namespace brovask {
namespace {

using nlohmann::json;
using test::ProjectionCache;
using V = ViewCollection;
using Rows = std::vector<std::vector<std::string>>;

constexpr auto kApplied = ProjectionOutcome::Applied;
constexpr auto kSkipped = ProjectionOutcome::Skipped;
constexpr auto kDuplicate = ProjectionOutcome::Duplicate;

std::uint64_t revision(const ProjectionStore& s, V c) { return s.revisions[collection_index(c)]; }

// ---- the route table ----------------------------------------------------------------

TEST(FactRoutes, EveryTopicHasOneRoute) {
  // The counts below add up to the whole table: 5 + 5 + 1 + 1 + 73 + 69 routes, with the 69 Decode
  // topics split into 13 + 12 + 8 + 19 + 5 + 12 groups. A topic that is added or moved to another
  // route changes these numbers.
  std::map<FactRoute, int> routes;
  std::map<DecodeGroup, int> groups;
  for (std::size_t i = 0; i < kTopicCount; ++i) {
    ++routes[fact_route(topic_at(i))];
    // Groups are counted for Decode topics alone, as every other topic must answer NoArm. NoArm
    // still occurs within Decode, for the 12 topics that are decoded but have no arm.
    if (fact_route(topic_at(i)) == FactRoute::Decode) ++groups[decode_group(topic_at(i))];
    else EXPECT_EQ(decode_group(topic_at(i)), DecodeGroup::NoArm) << topic_name(topic_at(i));
  }
  EXPECT_EQ(routes[FactRoute::Users], 5);
  EXPECT_EQ(routes[FactRoute::Tenants], 5);
  EXPECT_EQ(routes[FactRoute::Deal], 1);
  EXPECT_EQ(routes[FactRoute::Document], 1);
  EXPECT_EQ(routes[FactRoute::OrderTouch], 73);
  EXPECT_EQ(routes[FactRoute::Decode], 69);
  EXPECT_EQ(groups[DecodeGroup::Catalogue], 13);
  EXPECT_EQ(groups[DecodeGroup::ModelsFirms], 12);
  EXPECT_EQ(groups[DecodeGroup::PriceLists], 8);
  EXPECT_EQ(groups[DecodeGroup::Stock], 19);
  EXPECT_EQ(groups[DecodeGroup::Imports], 5);
  EXPECT_EQ(groups[DecodeGroup::NoArm], 12);
}

// A command such as iam.account.ban must not be mistaken for its fact iam.user.banned. Commands
// take the order path, where they have an effect only through an orderId.
TEST(FactRoutes, CommandsAndOrderFactsTakeTheOrderTouchPath) {
  for (const char* name :
       {"orders.order.created", "orders.order.confirmed", "orders.order.cancelled", "orders.order.completed",
        "orders.payment.recorded", "documents.document.generate", "invoicing.numbering.configured",
        "iam.session.revoked", "iam.account.create", "iam.account.role", "iam.account.ban", "iam.account.unban",
        "iam.account.revoke", "iam.account.remove", "iam.tenant.create", "iam.tenant.delete", "iam.tenant.switch",
        "iam.tenant.assign", "iam.tenant.unassign", "iam.tenant.switched", "warehouse.category.create",
        "warehouse.category.update", "warehouse.category.delete", "warehouse.product.create",
        "warehouse.product.update", "warehouse.product.delete", "warehouse.product.composition.set",
        "warehouse.product.rejected", "warehouse.fabric.create", "warehouse.fabric.update", "warehouse.fabric.delete",
        "warehouse.fabric.variant.create", "warehouse.fabric.variant.update", "warehouse.model.create",
        "warehouse.model.update", "warehouse.model.variants.define", "warehouse.model.fabrics.define",
        "warehouse.producer.fabric.price.set", "warehouse.price.row.promo.set", "warehouse.price.row.surcharge.set",
        "warehouse.price.config.set", "warehouse.company.catalog.publish", "warehouse.company.catalog.delete",
        "warehouse.company.catalog.rejected", "warehouse.catalog.wiped", "warehouse.stock.receive",
        "warehouse.stock.adjust", "warehouse.stock.count.complete", "warehouse.stock.count.completed",
        "warehouse.stock.return.report", "warehouse.stock.damage.report", "warehouse.stock.stale.report",
        "warehouse.stock.reoffer.report", "warehouse.stock.resale.report", "warehouse.stock.dispatch",
        "warehouse.assortment.assign", "warehouse.assortment.revoke", "warehouse.discount.code.create",
        "warehouse.discount.code.revoke", "warehouse.price.set", "warehouse.firm.create",
        "warehouse.price.list.stage.from.file", "warehouse.price.list.mapping.set", "warehouse.price.list.confirm",
        "warehouse.price.list.void", "warehouse.price.list.publish", "warehouse.our.price.set",
        "warehouse.fabric.group.import.from.file", "warehouse.fabric.group.import.stage",
        "warehouse.fabric.group.import.confirm", "warehouse.fabric.group.import.abort",
        "warehouse.price.list.import.template", "inventory.stock.reserve"}) {
    auto topic = topic_from_name(name);
    // A name that is not in the topic table stops the test here, so a misspelt entry cannot pass
    // unnoticed.
    ASSERT_TRUE(topic) << name;
    EXPECT_EQ(fact_route(*topic), FactRoute::OrderTouch) << name;
  }
}

// ---- sequences, unknown types and counting --------------------------------------------

TEST(ProjectEvent, DuplicatesAndSequenceZeroPerStream) {
  ProjectionCache c;
  const json order = {{"orderId", "o1"}};
  struct Step {
    std::uint8_t stream;
    std::uint64_t seq;
    ProjectionOutcome outcome;
    // The watermarks expected after the step. The sequences of the two streams are independent, so
    // a step may move one of them at most.
    std::uint64_t core, tenant;
  };
  const Step steps[] = {
      {0, 5, kApplied, 5, 0},
      {0, 5, kDuplicate, 5, 0},    // equal to the watermark
      {0, 4, kDuplicate, 5, 0},    // below it
      {1, 5, kApplied, 5, 5},      // the same number on the other stream is new there
      {3, 5, kDuplicate, 5, 5},    // every index but 0 is the tenant stream
      {1, 0, kApplied, 5, 5},      // sequence 0: never a duplicate, never moves the watermark
      {0, 0, kApplied, 5, 5},
      {0, 6, kApplied, 6, 5},
  };
  std::uint64_t applied = 0;
  for (const Step& s : steps) {
    auto r = c.project_at("orders.order.completed", order, s.stream, s.seq);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(*r, s.outcome) << "stream " << int(s.stream) << " seq " << s.seq;
    // Duplicates are not counted, so the eight steps end at five. The two facts with sequence 0 do
    // count.
    if (s.outcome != kDuplicate) ++applied;
    EXPECT_EQ(c.store.core_seq, s.core);
    EXPECT_EQ(c.store.tenant_seq, s.tenant);
    EXPECT_EQ(c.store.applied_events, applied);
    // Memory and the meta table are compared after every step, since a restart has nothing but the
    // saved values to go on.
    EXPECT_EQ(c.meta("core_highest_seq"), std::to_string(s.core));
    EXPECT_EQ(c.meta("tenant_highest_seq"), std::to_string(s.tenant));
    EXPECT_EQ(c.meta("applied_events"), std::to_string(applied));
  }
}

TEST(ProjectEvent, DuplicateWritesNothing) {
  ProjectionCache c;
  ASSERT_EQ(*c.project_at("orders.order.created", {{"orderId", "o1"}}, 0, 3), kApplied);
  // Emptying the tables behind the store's back makes any later write visible as a row, even one
  // that would have stored the same values again.
  test::exec(*c.db, "DELETE FROM meta; DELETE FROM orders");
  ASSERT_EQ(*c.project_at("orders.order.created", {{"orderId", "o2"}}, 0, 3), kDuplicate);
  EXPECT_EQ(c.rows("SELECT (SELECT count(*) FROM meta), (SELECT count(*) FROM orders)"), (Rows{{"0", "0"}}));
  // The order o2 must not reach memory either, so the store still holds o1 alone.
  EXPECT_EQ(c.store.orders.size(), 1u);
}

TEST(ProjectEvent, FactsWithoutARouteOnlyCarryTheWatermark) {
  struct Case {
    const char* type;
    json data;
  };
  // The first four types miss a topic by letter case, a trailing blank, a cut-off name or being
  // empty. The last three have a real topic, but their data is an array, a string or null where an
  // object is needed.
  for (const Case& k : {Case{"orders.order.Created", {{"orderId", "o1"}}}, Case{"orders.order.created ", {{"orderId", "o1"}}},
                        Case{"orders.order", {{"orderId", "o1"}}}, Case{"", {{"orderId", "o1"}}},
                        Case{"orders.order.created", json::array({json{{"orderId", "o1"}}})},
                        Case{"iam.user.created", "u1"}, Case{"orders.deal.created", nullptr}}) {
    ProjectionCache c;
    auto r = c.project_at(k.type, k.data, 1, 9);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(*r, kSkipped) << '"' << k.type << '"';
    EXPECT_EQ(c.store.applied_events, 0u) << k.type;
    // The watermark moves although nothing was applied. Otherwise the same fact would count as new
    // whenever it was delivered again.
    EXPECT_EQ(c.meta("tenant_highest_seq"), "9") << k.type;
    EXPECT_EQ(c.meta("applied_events"), "0") << k.type;
    EXPECT_TRUE(c.store.orders.empty());
    // No revision is raised, so no view is told of a change.
    EXPECT_EQ(c.store.revisions, Revisions{}) << k.type;
  }
}

// Outcome and count are separate answers. A fact that reaches a route is counted even when it is
// skipped, whereas the facts without a route above leave the count at 0.
TEST(ProjectEvent, CountingPerRoute) {
  struct Case {
    const char* type;
    json data;
    ProjectionOutcome outcome;
    std::uint64_t count;  // applied_events afterwards, from 0
  };
  // The near pair inventory.stock.reserve and inventory.stock.reserved shows the split: the first
  // is a command that touches order o1, the second goes to Decode, where no arm takes it, although
  // both carry the same orderId.
  const Case cases[] = {
      {"iam.user.created", {{"userId", "u1"}}, kApplied, 1},
      {"iam.user.created", {{"userId", ""}}, kSkipped, 1},           // skip with a count
      {"iam.tenant.assigned", {{"tenantId", "t9"}}, kSkipped, 1},    // unknown tenant: written, counted
      {"iam.tenant.created", {{"tenantId", 7}}, kSkipped, 1},
      {"orders.deal.created", {{"dealId", ""}}, kSkipped, 1},
      {"documents.document.issued", json::object(), kSkipped, 1},
      {"iam.account.ban", {{"userId", "u1"}}, kSkipped, 1},          // a command without orderId
      {"inventory.stock.reserve", {{"orderId", "o1"}}, kApplied, 1},
      {"inventory.stock.reserved", {{"orderId", "o1"}}, kSkipped, 1},  // decode: no arm, counted
      {"warehouse.shade.created", json::object(), kSkipped, 1},
  };
  for (const Case& k : cases) {
    ProjectionCache c;
    auto r = c.project(k.type, k.data);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(*r, k.outcome) << k.type << " " << k.data.dump();
    EXPECT_EQ(c.store.applied_events, k.count) << k.type << " " << k.data.dump();
    EXPECT_EQ(c.meta("applied_events"), std::to_string(k.count)) << k.type;
    // A skip may write to the cache and add to the count, but it must leave all revisions alone,
    // or views would be sent again without a change.
    if (k.outcome == kSkipped) EXPECT_EQ(c.store.revisions, Revisions{}) << k.type;
  }
}

// ---- the arms: model rows, cache rows, round trip -------------------------------------

// One fact after another on one model; after each, the model read back from
// the cache equals the live one.
struct FactStep {
  const char* type;
  json data;
  ProjectionOutcome outcome;
};

// Reloading after every step, and not just at the end, names the first fact whose cache rows
// differ from the model. Later facts could otherwise overwrite the difference.
void run_and_compare(ProjectionCache& c, const std::vector<FactStep>& steps) {
  for (const FactStep& s : steps) {
    // The day is taken from the sequence before the call uses it up: the first fact gets
    // 2026-03-02, the fourth 2026-03-05, and the ninth wraps to 2026-03-01. The remainder keeps
    // the day to one digit, so the text stays a valid date.
    auto r = c.project(s.type, s.data, 0, "2026-03-0" + std::to_string(c.next_seq % 9 + 1) + "T10:00:00Z");
    ASSERT_TRUE(r) << s.type << ": " << r.error().message;
    EXPECT_EQ(*r, s.outcome) << s.type << " " << s.data.dump();
    test::expect_same_model(c.store, c.reloaded(), std::string(s.type) + " " + s.data.dump());
  }
}

TEST(UsersArm, RowsAndRemovals) {
  ProjectionCache c;
  // A banned fact for an unknown user creates the row from what it carries, and a role that is not
  // text reads as "". Deleting the unknown u9 still counts as applied and is passed on as a
  // delete.
  run_and_compare(c, {
      {"iam.user.created", {{"userId", "u1"}, {"email", "a@x"}, {"username", "ana"}, {"name", "Ana"}, {"role", "seller"}}, kApplied},
      {"iam.user.created", {{"userId", "u1"}, {"email", "other@x"}, {"role", "admin"}}, kApplied},
      {"iam.user.role.changed", {{"userId", "u1"}, {"role", "manager"}, {"email", "ignored@x"}}, kApplied},
      {"iam.user.banned", {{"userId", "u1"}}, kApplied},
      {"iam.user.banned", {{"userId", "u2"}, {"email", "b@x"}, {"username", "bo"}, {"name", "Bo"}, {"role", 5}}, kApplied},
      {"iam.user.unbanned", {{"userId", "u2"}}, kApplied},
      {"iam.user.role.changed", {{"userId", "u2"}}, kApplied},
      {"iam.user.deleted", {{"userId", "u9"}}, kApplied},
      {"iam.user.deleted", {{"userId", "u1"}}, kApplied},
  });
  EXPECT_EQ(c.store.users.count("u1"), 0u);
  // The last role change for u2 has no role, which leaves "", and the unban has cleared the flag.
  EXPECT_EQ(c.store.users.at("u2"), (UserView{"u2", "b@x", "bo", "Bo", "", false}));
  EXPECT_EQ(c.store.applied_events, 9u);
  // All nine facts raise the revision, including the second created for u1, which changes no field
  // of the row.
  EXPECT_EQ(revision(c.store, V::Users), 9u);
  // u1 was upserted several times, but its delete came last, so it is found among the deletes
  // alone, after u9.
  EXPECT_EQ(c.store.pending[collection_index(V::Users)].upserts(), std::vector<std::string>{"u2"});
  EXPECT_EQ(c.store.pending[collection_index(V::Users)].deletes(), (std::vector<std::string>{"u9", "u1"}));
  EXPECT_EQ(c.rows("SELECT user_id, email, username, name, role, banned FROM users"),
            (Rows{{"u2", "b@x", "bo", "Bo", "", "0"}}));
}

TEST(UsersArm, KnownUserKeepsItsNamesThroughEveryFact) {
  ProjectionCache c;
  c.applied("iam.user.created", {{"userId", "u1"}, {"email", "a@x"}, {"username", "ana"}, {"name", "Ana"}, {"role", "seller"}});
  // For a stored user this fact sets the flag and nothing else; the email, name and role it
  // carries are ignored. An unknown user would have taken its names from it.
  c.applied("iam.user.banned", {{"userId", "u1"}, {"email", "b@x"}, {"name", "B"}, {"role", "admin"}});
  EXPECT_EQ(c.store.users.at("u1"), (UserView{"u1", "a@x", "ana", "Ana", "seller", true}));
}

TEST(TenantsArm, MembersStatusAndRemovals) {
  ProjectionCache c;
  // Assigning to a tenant that does not exist is skipped and creates no row, so the created fact
  // that follows starts from nothing. Removing a user who is no member, and deleting an unknown
  // tenant, count as applied all the same.
  run_and_compare(c, {
      {"iam.tenant.assigned", {{"tenantId", "t1"}, {"userId", "u1"}}, kSkipped},
      {"iam.tenant.created", {{"tenantId", "t1"}, {"name", "Shop"}, {"type", "magazine"}}, kApplied},
      {"iam.tenant.assigned", {{"tenantId", "t1"}, {"userId", "u1"}, {"email", "a@x"}, {"role", "seller"}}, kApplied},
      {"iam.tenant.assigned", {{"tenantId", "t1"}, {"userId", "u2"}, {"email", "b@x"}, {"role", "seller"}}, kApplied},
      {"iam.tenant.assigned", {{"tenantId", "t1"}, {"userId", "u1"}, {"email", "a2@x"}, {"role", "manager"}}, kApplied},
      {"iam.tenant.provisioned", {{"tenantId", "t1"}}, kApplied},
      {"iam.tenant.created", {{"tenantId", "t1"}, {"name", "Renamed"}, {"type", "warehouse"}}, kApplied},
      {"iam.tenant.created", {{"tenantId", "t2"}, {"name", 3}}, kApplied},
      {"iam.tenant.unassigned", {{"tenantId", "t2"}, {"userId", "u1"}}, kApplied},
      {"iam.tenant.deleted", {{"tenantId", "t9"}}, kApplied},
  });
  // Assigning u1 again drops the earlier entry and appends the new one, so u1 comes after u2 with
  // the later email and role. The second created changes neither name, type nor the provisioned
  // status.
  EXPECT_EQ(c.store.tenants.at("t1"),
            (TenantView{"t1", "Shop", "magazine", "provisioned", {{"u2", "b@x", "seller"}, {"u1", "a2@x", "manager"}}}));
  // A name that is not text reads as "", and a new tenant starts as "creating".
  EXPECT_EQ(c.store.tenants.at("t2"), (TenantView{"t2", "", "", "creating", {}}));
  EXPECT_EQ(c.store.applied_events, 10u);
  // The skipped first fact committed nothing.
  EXPECT_EQ(revision(c.store, V::Tenants), 9u);

  // t1 still has u1 as a member when it is deleted, so the row goes together with its member list.
  run_and_compare(c, {
      {"iam.tenant.unassigned", {{"tenantId", "t1"}, {"userId", "u2"}}, kApplied},
      {"iam.tenant.deleted", {{"tenantId", "t1"}}, kApplied},
  });
  EXPECT_EQ(c.store.tenants.count("t1"), 0u);
  // Members are kept as JSON text in one column, so a tenant without members holds "[]".
  EXPECT_EQ(c.rows("SELECT tenant_id, name, type, status, members FROM tenants"),
            (Rows{{"t2", "", "", "creating", "[]"}}));
}

TEST(OrderTouch, OrderFactsAndCommands) {
  ProjectionCache c;
  const json created = {{"orderId", "o1"},       {"customerEmail", "a@x"}, {"amount", "120.50"},
                        {"currency", "EUR"},     {"source", "shop"},       {"discountCode", "SPRING"},
                        {"customerName", "Ana"}, {"customerPhone", "088"}, {"discount", 10}};
  // The stock command comes first and already creates o1, so the later created fact finds a stored
  // order and updates it. The last fact has no orderId and is skipped.
  run_and_compare(c, {
      {"inventory.stock.reserve", {{"orderId", "o1"}, {"items", json::array()}}, kApplied},
      {"orders.order.created", created, kApplied},
      {"orders.order.confirmed", {{"orderId", "o1"}, {"currency", 5}}, kApplied},
      {"orders.payment.recorded", {{"orderId", "o1"}, {"method", "card"}, {"amount", 99.5}}, kApplied},
      {"orders.order.created", {{"orderId", "o1"}, {"amount", 130}}, kApplied},
      {"orders.order.cancelled", {{"orderId", "o1"}, {"reason", "late"}}, kApplied},
      {"orders.order.cancelled", {{"orderId", "o1"}}, kApplied},
      {"orders.order.completed", {{"orderId", ""}}, kApplied},
      {"warehouse.stock.receive", {{"productId", "p1"}}, kSkipped},
  });
  const OrderView& o = c.store.orders.at("o1");
  EXPECT_EQ(o.status, OrderStatus::Cancelled);
  EXPECT_EQ(o.customer_email, "");        // created again without the key
  // The amount comes from the second created fact. The two cancellations carry no amount and leave
  // it as it was, unlike a confirmation, which would set it to 0.
  EXPECT_EQ(o.amount, 130.0);
  EXPECT_EQ(o.currency, "");
  EXPECT_EQ(o.created_at, "2026-03-02T10:00:00Z");  // the first fact's time stays
  // The first cancellation stored "late", and the second has no reason and clears it. The latest
  // cancellation decides, not the first that gave a reason.
  EXPECT_EQ(o.cancel_reason, std::nullopt);
  EXPECT_EQ(o.source, std::nullopt);
  EXPECT_EQ(o.payment_method, "card");     // payment fields survive a later created
  EXPECT_EQ(o.paid_amount, 99.5);
  EXPECT_EQ(o.paid_at, "2026-03-05T10:00:00Z");
  // Set by the second cancellation, the seventh fact and the last to touch o1.
  EXPECT_EQ(o.updated_at, "2026-03-08T10:00:00Z");
  // An empty orderId is accepted as a key of its own, in contrast to an empty userId or dealId,
  // which is skipped.
  ASSERT_EQ(c.store.orders.count(""), 1u);
  EXPECT_EQ(c.store.orders.at("").status, OrderStatus::Completed);
  // All nine facts are counted, the skipped one among them.
  EXPECT_EQ(c.store.applied_events, 9u);
}

TEST(OrderTouch, OrderFromEventByTopic) {
  // Fields that several topics treat differently are filled with telltale values, so a field that
  // is wrongly reset or wrongly kept shows up in the comparison.
  const OrderView stored{.order_id = "o1", .customer_email = "a@x", .amount = 50, .currency = "EUR",
                         .status = OrderStatus::Confirmed, .created_at = "c", .updated_at = "u",
                         .cancel_reason = "r", .source = "s", .discount = 3, .paid_amount = 1};
  const std::string_view at = "2026-04-01T00:00:00Z";
  struct Case {
    Topic topic;
    json data;
    OrderView expected;
  };
  // Expected orders are built from the stored one, so a field that an edit does not name must come
  // through unchanged. The update time is set for every case, because each topic moves it.
  auto with = [&](auto edit) {
    OrderView o = stored;
    edit(o);
    o.updated_at = std::string(at);
    return o;
  };
  // A confirmation without an amount turns 50 into 0 but keeps the currency EUR. A created fact
  // clears the email, currency and source it does not carry, yet leaves the creation time, cancel
  // reason and paid amount. A payment without an amount clears the paid amount and leaves the
  // order's own 50 alone.
  const Case cases[] = {
      {Topic::OrdersOrderConfirmed, json::object(), with([](OrderView& o) { o.amount = 0; })},
      {Topic::OrdersOrderConfirmed, {{"amount", "12.5"}, {"currency", "BGN"}},
       with([](OrderView& o) { o.amount = 12.5; o.currency = "BGN"; })},
      {Topic::OrdersOrderCreated, {{"amount", "abc"}, {"discount", nullptr}},
       with([](OrderView& o) {
         o.customer_email = "";
         o.amount = 0;
         o.currency = "";
         o.status = OrderStatus::Created;
         o.source.reset();
         o.discount = 0.0;  // a present null reads as 0
       })},
      {Topic::OrdersOrderCancelled, {{"reason", 4}}, with([](OrderView& o) { o.status = OrderStatus::Cancelled; o.cancel_reason.reset(); })},
      {Topic::OrdersPaymentRecorded, {{"method", "cash"}},
       with([&](OrderView& o) { o.payment_method = "cash"; o.paid_amount.reset(); o.paid_at = std::string(at); })},
      {Topic::WarehouseCatalogWiped, {{"amount", 900}}, with([](OrderView&) {})},
  };
  for (const Case& k : cases)
    EXPECT_EQ(order_from_event(&stored, k.topic, k.data, at, "o1"), k.expected) << topic_name(k.topic) << k.data.dump();
  // Without a stored order the id comes from the argument and not from the data, which is empty
  // here, and the creation and update times are the same.
  const OrderView fresh = order_from_event(nullptr, Topic::InventoryStockReserve, json::object(), at, "o7");
  EXPECT_EQ(fresh, (OrderView{.order_id = "o7", .status = OrderStatus::Created, .created_at = std::string(at),
                              .updated_at = std::string(at)}));
}

TEST(DealAndDocumentArms, RowsReplacedWholeByLaterFacts) {
  ProjectionCache c;
  // Of these seven entries three survive: Sofa, Table and Chair. An empty or missing description
  // drops a line, as does an entry that is not an object. A quantity of 1.5 is not an integer and
  // becomes 0, -2 is kept, and a unit price given as a number instead of text becomes "".
  const json lines = json::array({json{{"description", "Sofa"}, {"qty", 2}, {"unitPrice", "100.00"}, {"discount", "0.00"},
                                       {"lineTotal", "200.00"}, {"productId", "p1"}},
                                  json{{"description", ""}, {"qty", 1}}, json{{"qty", 1}}, "line", nullptr,
                                  json{{"description", "Table"}, {"qty", 1.5}},
                                  json{{"description", "Chair"}, {"qty", -2}, {"unitPrice", 3}}});
  run_and_compare(c, {
      {"orders.deal.created",
       {{"dealId", "deal1"}, {"orderId", "o1"}, {"customerEmail", "a@x"},
        {"client", {{"name", "Ana"}, {"address", "Sofia"}, {"gsm", "088"}, {"floor", "3"}}},
        {"deposit", "50.00"}, {"subtotal", "200.00"}, {"discountTotal", "0.00"}, {"total", "200.00"},
        {"currency", "EUR"}, {"lines", lines}},
       kApplied},
      {"documents.document.issued",
       {{"documentId", "doc1"}, {"dealId", "deal1"}, {"orderId", "o1"}, {"docType", "contract"},
        {"templateVersion", 3}, {"fileName", "c.html"}, {"total", "200.00"}, {"currency", "EUR"},
        {"contentB64", "PGI+"}},
       kApplied},
      {"orders.deal.created", {{"dealId", "deal2"}, {"client", "Ana"}, {"lines", "none"}}, kApplied},
      {"documents.document.issued", {{"documentId", "doc1"}, {"templateVersion", -1}}, kApplied},
  });
  const DealView& d = c.store.deals.at("deal1");
  EXPECT_EQ(d.client_name, "Ana");
  // The order of the surviving lines is that of the fact, and the productId sent with Sofa has no
  // place in the line.
  EXPECT_EQ(d.lines, (std::vector<DealLineView>{{"Sofa", 2, "100.00", "0.00", "200.00"},
                                                  {"Table", 0, "", "", ""},
                                                  {"Chair", -2, "", "", ""}}));
  // A client that is text and lines that are no array count as absent, so nothing but the id is
  // set and the deal is still applied.
  EXPECT_EQ(c.store.deals.at("deal2"), (DealView{.deal_id = "deal2"}));
  // The second fact for doc1 carries no file name, total or content, and none of the earlier
  // values remain. Its template version of -1 reads as 0.
  EXPECT_EQ(c.store.documents.at("doc1"), (DocumentView{.document_id = "doc1"}));
  // The exact text is compared, so the order of the members and their spelling in the cache are
  // fixed here. Quantities are written as numbers and prices as text.
  EXPECT_EQ(c.rows("SELECT lines FROM deals WHERE deal_id = 'deal1'"),
            (Rows{{R"([{"description":"Sofa","qty":2,"unitPrice":"100.00","discount":"0.00","lineTotal":"200.00"},)"
                   R"({"description":"Table","qty":0,"unitPrice":"","discount":"","lineTotal":""},)"
                   R"({"description":"Chair","qty":-2,"unitPrice":"","discount":"","lineTotal":""}])"}}));
}

TEST(ProjectEvent, ViewsSeeOnlyAppliedFacts) {
  ProjectionCache c;
  c.applied("orders.order.created", {{"orderId", "o1"}});
  c.applied("orders.order.created", {{"orderId", "o2"}});
  c.applied("orders.order.confirmed", {{"orderId", "o1"}});
  // A command without an orderId changes no view, which the loop at the end confirms for all other
  // collections.
  c.applied("iam.account.ban", {{"userId", "u1"}});
  EXPECT_EQ(revision(c.store, V::Orders), 3u);
  // The confirmation moves o1 behind o2, so the list follows the latest change and not the order
  // of creation.
  EXPECT_EQ(c.store.pending[collection_index(V::Orders)].upserts(), (std::vector<std::string>{"o2", "o1"}));
  for (std::size_t i = 0; i < kViewCollectionCount; ++i)
    if (i != collection_index(V::Orders)) EXPECT_EQ(c.store.revisions[i], 0u) << kViewCollectionNames[i];
}

// ---- a failed write -------------------------------------------------------------------

TEST(ProjectEvent, FailedWriteBringsTheModelBackToTheCache) {
  ProjectionCache c;
  c.applied("iam.tenant.created", {{"tenantId", "t1"}, {"name", "Shop"}});
  c.applied("orders.order.created", {{"orderId", "o1"}});
  // A copy taken before the failure, to compare against afterwards, as the store itself is about
  // to be edited.
  const ProjectionStore before = c.store;
  c.refuse_writes("tenants");

  // The tenants arm edits the stored row before its write; the write fails.
  auto r = c.project_at("iam.tenant.assigned", {{"tenantId", "t1"}, {"userId", "u1"}}, 1, 40);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "cache error: refused");
  // The edited model must be rolled back as a whole. Revisions and pending keys are checked apart
  // below, because they are meant to differ from the copy.
  test::expect_same_model(c.store, before, "after the failed fact");
  EXPECT_TRUE(c.store.tenants.at("t1").members.empty());
  // Were the watermark left at 40, the redelivery at the end would be taken for a duplicate and
  // the fact would be lost.
  EXPECT_EQ(c.store.tenant_seq, 0u);
  EXPECT_EQ(c.meta("tenant_highest_seq"), "0");
  // Every collection is sent whole at the next emission.
  for (std::size_t i = 0; i < kViewCollectionCount; ++i) {
    // Collections the fact never touched go up by one as well, since the whole model was brought
    // back from the cache.
    EXPECT_EQ(c.store.revisions[i], before.revisions[i] + 1) << kViewCollectionNames[i];
    // Keys gathered before the failure are dropped too, such as t1 and o1 from the first two
    // facts.
    EXPECT_TRUE(c.store.pending[i].empty()) << kViewCollectionNames[i];
  }

  // Delivered again after the reconnect, the fact applies.
  c.allow_writes("tenants");
  // The same stream and sequence are used again, and the outcome is Applied because the failed
  // attempt left no trace in the watermark.
  ASSERT_EQ(*c.project_at("iam.tenant.assigned", {{"tenantId", "t1"}, {"userId", "u1"}}, 1, 40), kApplied);
  EXPECT_EQ(c.store.tenants.at("t1").members.size(), 1u);
  test::expect_same_model(c.store, c.reloaded(), "after the redelivery");
}

TEST(ProjectEvent, FailedWriteOfAFactCountedAtOnceRestoresTheCount) {
  ProjectionCache c;
  c.applied("orders.order.created", {{"orderId", "o1"}});
  c.refuse_writes("orders");
  // The sequence of this fact is 2, and its write to the orders table is refused after the first
  // order has been stored.
  auto r = c.project("orders.order.confirmed", {{"orderId", "o1"}, {"amount", 5}});
  ASSERT_FALSE(r);
  // Count and watermark go back to the values of the first fact. A count left at 2 would run ahead
  // of the cache, and a watermark left at 2 would turn the redelivery away.
  EXPECT_EQ(c.store.applied_events, 1u);
  EXPECT_EQ(c.store.core_seq, 1u);
  EXPECT_EQ(c.store.orders.at("o1").status, OrderStatus::Created);
}

// ---- projected, then hydrated --------------------------------------------------------

TEST(ProjectEvent, HydrationOfTheCacheGivesTheProjectedModel) {
  test::CacheState s;
  hydrate_from_cache(*s.state);  // start-up on an empty file stamps its schema
  {
    // The locks last until the end of this inner block, so both are released before the model is
    // copied and the state is hydrated again.
    auto projection = s.state->projection.lock();
    auto db = s.state->tenant_db.lock();
    ProjectionStore& model = **projection;
    std::uint64_t seq = 0;
    for (const auto& [type, data] : std::vector<std::pair<const char*, json>>{
             {"iam.user.created", {{"userId", "u1"}, {"email", "a@x"}}},
             {"iam.tenant.created", {{"tenantId", "t1"}, {"name", "Shop"}}},
             {"iam.tenant.assigned", {{"tenantId", "t1"}, {"userId", "u1"}, {"role", "seller"}}},
             {"orders.order.created", {{"orderId", "o1"}, {"amount", "10.00"}, {"currency", "EUR"}}},
             {"orders.payment.recorded", {{"orderId", "o1"}, {"amount", 10}}},
             {"orders.deal.created", {{"dealId", "d1"}, {"orderId", "o1"}}},
             {"documents.document.issued", {{"documentId", "doc1"}, {"dealId", "d1"}}}}) {
      CacheSink sink(**db);
      ++seq;
      // The streams alternate: sequences 1, 3, 5 and 7 go to the tenant stream and 2, 4 and 6 to
      // the core stream. Both rise steadily, so no fact is a duplicate and both watermarks move.
      const std::uint8_t stream = seq % 2;
      auto r = project_event(model, ProjectionCache::envelope(type, data), stream, seq, sink);
      ASSERT_TRUE(r) << r.error().message;
    }
  }
  // This must be a copy, because the second hydration works on the same state that holds the live
  // model.
  const ProjectionStore live = *s.model();
  auto report = hydrate_from_cache(*s.state);
  // Without this check a hydration that did nothing would leave the live model in place, and the
  // comparison below would pass by comparing it with its own copy.
  ASSERT_TRUE(report.installed);
  EXPECT_FALSE(report.failure.has_value());
  test::expect_same_model(*s.model(), live);
}

}  // namespace
}  // namespace brovask
