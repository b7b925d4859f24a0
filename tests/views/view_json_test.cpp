/*
 * Checks that a row gives the same JSON in two forms: text that the field writers stream through a
 * JsonWriter, and a nlohmann::json value built by the `_to_json` functions. The table kRowCases
 * ties both forms of a fixture row to one golden text; one test compares the writer's bytes with
 * it, the next compares trees. Later tests cover what the table leaves open: key order in the
 * value form, non-finite numbers, commas between fields, empty lists, the stock object, and the
 * inner lists written without a key. A writer keeps all it has been given, so a case that needs a
 * clean text starts a new one.
 */
#include "views/view_json.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "row_fixtures.h"

namespace brovask {
namespace {

using namespace fixtures;

// One row with both its forms. The two functions must build the row from the same fixture, or the
// golden cannot match both. A row type needs a full and a minimal entry, since only the minimal
// one shows how absent members come out: minimal_category ends in "parentId":null, while
// minimal_movement has no source or destination key.
struct RowCase {
  // Printed when a comparison fails. One test body loops over the whole table, so the failing
  // source line is the same whichever row broke.
  const char* name;
  // Pasted into the expected text without escaping, so it has to be the exact key that the field
  // writer emits, with no character that JSON would escape.
  const char* collection;                   // the member key of the field writer
  // Writes the key and its array together, so an object must already be open in the writer. The
  // lambdas pass a braced list of one row, which is why the expected text has exactly one golden
  // between the brackets.
  std::function<void(JsonWriter&)> write;   // the field writer with the one row
  // A function and not a stored value, so the row is built when a test asks for it and not while
  // the static table is being initialised.
  std::function<nlohmann::json()> value;    // the value form of the same row
  // Has to be valid JSON, as one test parses it, and exact to the byte, as another compares it
  // with the writer's text. Member order, the absence of blanks and the spelling of numbers all
  // count: a full order has 120.0, not 120.
  const char* golden;                       // the row in the writer form
};

// Every row type filled completely and minimally. The goldens keep declared
// member order; absent members are null except in orders, discount codes and
// movements, which leave them out.
const RowCase kRowCases[] = {
    {"full_order", "orders",
     [](JsonWriter& w) { orders_field_json(w, {full_order()}); },
     [] { return order_view_to_json(full_order()); },
     R"({"orderId":"o-1","customerEmail":"ana@example.bg","amount":120.0,"currency":"EUR","status":"confirmed","createdAt":"2024-05-01T10:00:00Z","updatedAt":"2024-05-02T10:00:00Z","cancelReason":"changed mind","source":"desktop","discountCode":"SPRING","discount":5.5,"customerName":"Ана Петрова","customerPhone":"+359 88 123","paymentMethod":"card","paidAmount":114.5,"paidAt":"2024-05-02T11:00:00Z"})"},
    {"minimal_order", "orders",
     [](JsonWriter& w) { orders_field_json(w, {minimal_order()}); },
     [] { return order_view_to_json(minimal_order()); },
     R"({"orderId":"o-2","customerEmail":"b@example.bg","amount":null,"currency":"BGN","status":"created","createdAt":"2024-05-01T10:00:00Z","updatedAt":"2024-05-01T10:00:00Z"})"},
    {"full_deal", "deals",
     [](JsonWriter& w) { deals_field_json(w, {full_deal()}); },
     [] { return deal_view_to_json(full_deal()); },
     R"({"dealId":"d-1","orderId":"o-1","customerEmail":"ana@example.bg","clientName":"Ана","clientAddress":"ул. \"Роза\" 1","clientGsm":"0888","deposit":"100.00","subtotal":"900.00","discountTotal":"10.00","total":"890.00","currency":"BGN","lines":[{"description":"Sofa \\ left","qty":2,"unitPrice":"450.00","discount":"5%","lineTotal":"855.00"},{"description":"Return","qty":-1,"unitPrice":"35.00","discount":"0","lineTotal":"-35.00"}]})"},
    {"minimal_deal", "deals",
     [](JsonWriter& w) { deals_field_json(w, {minimal_deal()}); },
     [] { return deal_view_to_json(minimal_deal()); },
     R"({"dealId":"d-2","orderId":"o-2","customerEmail":"","clientName":"","clientAddress":"","clientGsm":"","deposit":"0","subtotal":"0","discountTotal":"0","total":"0","currency":"BGN","lines":[]})"},
    {"full_document", "documents",
     [](JsonWriter& w) { documents_field_json(w, {full_document()}); },
     [] { return document_view_to_json(full_document()); },
     R"({"documentId":"doc-1","dealId":"d-1","orderId":"o-1","docType":"invoice","templateVersion":4294967295,"fileName":"invoice-1.html","total":"890.00","currency":"BGN","contentB64":"PGh0bWw+"})"},
    {"minimal_document", "documents",
     [](JsonWriter& w) { documents_field_json(w, {minimal_document()}); },
     [] { return document_view_to_json(minimal_document()); },
     R"({"documentId":"doc-2","dealId":"","orderId":"","docType":"offer","templateVersion":0,"fileName":"","total":"","currency":"","contentB64":""})"},
    {"full_report_sale", "reportSales",
     [](JsonWriter& w) { report_sales_field_json(w, {full_report_sale()}); },
     [] { return report_sale_view_to_json(full_report_sale()); },
     R"({"orderId":"o-1","tenant":"tenant-alpha","amount":12.5,"currency":"EUR"})"},
    {"minimal_report_sale", "reportSales",
     [](JsonWriter& w) { report_sales_field_json(w, {minimal_report_sale()}); },
     [] { return report_sale_view_to_json(minimal_report_sale()); },
     R"({"orderId":"o-2","tenant":"","amount":null,"currency":""})"},
    {"full_discount_code", "discountCodes",
     [](JsonWriter& w) { discount_codes_field_json(w, {full_discount_code()}); },
     [] { return discount_code_view_to_json(full_discount_code()); },
     R"({"codeId":"c-1","code":"SPRING","type":"percent","value":10.0,"validTo":"2024-06-01T00:00:00Z","createdBy":"u-1","revokedAt":"2024-05-20T00:00:00Z","revokedReason":"misused"})"},
    {"minimal_discount_code", "discountCodes",
     [](JsonWriter& w) { discount_codes_field_json(w, {minimal_discount_code()}); },
     [] { return discount_code_view_to_json(minimal_discount_code()); },
     R"({"codeId":"c-2","code":"FLAT5","type":"fixed","value":5.0})"},
    {"full_user", "users",
     [](JsonWriter& w) { users_field_json(w, {full_user()}); },
     [] { return user_view_to_json(full_user()); },
     R"({"userId":"u-1","email":"Ana@example.bg","username":"ana","name":"Ана","role":"admin","banned":true})"},
    {"minimal_user", "users",
     [](JsonWriter& w) { users_field_json(w, {minimal_user()}); },
     [] { return user_view_to_json(minimal_user()); },
     R"({"userId":"u-2","email":"","username":"","name":"","role":"","banned":false})"},
    {"full_tenant", "tenants",
     [](JsonWriter& w) { tenants_field_json(w, {full_tenant()}); },
     [] { return tenant_view_to_json(full_tenant()); },
     R"({"tenantId":"tenant-alpha","name":"Alpha","tenantType":"magazine","status":"provisioned","members":[{"userId":"u-1","email":"ana@example.bg","role":"manager"},{"userId":"u-2","email":"bo@example.bg","role":"seller"}]})"},
    {"minimal_tenant", "tenants",
     [](JsonWriter& w) { tenants_field_json(w, {minimal_tenant()}); },
     [] { return tenant_view_to_json(minimal_tenant()); },
     R"({"tenantId":"tenant-beta","name":"Beta","tenantType":"warehouse","status":"creating","members":[]})"},
    {"full_product", "products",
     [](JsonWriter& w) { products_field_json(w, {full_product()}); },
     [] { return product_view_to_json(full_product()); },
     R"({"productId":"p-1","code":"SOFA-01","name":"Диван Лотос","price":1299.9,"currency":"BGN","deleted":true,"qty":-3,"description":"3-seat","leadTimeDays":21,"modelId":"m-1","fabricVariantId":"v-1","categoryId":"cat-1","firmId":"f-1","modelName":"Lotos","fabricName":"Velvet","exactColor":"Grey","colorTagName":"grey","categoryName":"Sofas","magazinePrice":1399.0,"transportMode":"percent","transportValue":2.5,"markupPct":30.0,"promoPct":0.0,"images":["a.jpg","b.jpg"],"returnedAt":"2024-01-01T00:00:00Z","returnedBy":"u-1","returnedReason":"scratch","damagedAt":"2024-01-02T00:00:00Z","damagedBy":"u-2","damagedDescription":"torn","staledAt":"2024-01-03T00:00:00Z","staledBy":"u-3","staledReason":"old","reofferedAt":"2024-01-04T00:00:00Z","reofferOutcome":"sold","reofferNote":"fine","resoldAt":"2024-01-05T00:00:00Z","resoldBuyer":"Bo","resoldPrice":999.0,"priceLevels":[{"rowId":"r-1","firmId":"f-1","firmName":"Firm One","groupName":"II","firmCode":"F1-77","ourPrice":1200.0,"purchasePrice":800.0},{"rowId":"r-2","firmId":null,"firmName":null,"groupName":null,"firmCode":null,"ourPrice":null,"purchasePrice":null}]})"},
    {"minimal_product", "products",
     [](JsonWriter& w) { products_field_json(w, {minimal_product()}); },
     [] { return product_view_to_json(minimal_product()); },
     R"({"productId":"p-2","code":"CH-2","name":"Chair","price":null,"currency":"EUR","deleted":false,"qty":0,"description":null,"leadTimeDays":null,"modelId":null,"fabricVariantId":null,"categoryId":null,"firmId":null,"modelName":null,"fabricName":null,"exactColor":null,"colorTagName":null,"categoryName":null,"magazinePrice":null,"transportMode":null,"transportValue":null,"markupPct":null,"promoPct":null,"images":[],"returnedAt":null,"returnedBy":null,"returnedReason":null,"damagedAt":null,"damagedBy":null,"damagedDescription":null,"staledAt":null,"staledBy":null,"staledReason":null,"reofferedAt":null,"reofferOutcome":null,"reofferNote":null,"resoldAt":null,"resoldBuyer":null,"resoldPrice":null,"priceLevels":[]})"},
    {"full_composition", "compositions",
     [](JsonWriter& w) { compositions_field_json(w, {full_composition()}); },
     [] { return composition_view_to_json(full_composition()); },
     R"({"productId":"p-1","modules":[{"code":"A1","qty":2,"side":"left"},{"code":"B2"}]})"},
    {"minimal_composition", "compositions",
     [](JsonWriter& w) { compositions_field_json(w, {minimal_composition()}); },
     [] { return composition_view_to_json(minimal_composition()); },
     R"({"productId":"p-2","modules":[]})"},
    {"full_model", "models",
     [](JsonWriter& w) { models_field_json(w, {full_model()}); },
     [] { return model_view_to_json(full_model()); },
     R"({"modelId":"m-1","name":"Lotos","categoryId":"cat-1","images":["m.jpg"],"sketches":["s1.png","s2.png"],"functions":[{"icon":"bed","label":"Sleeps"}],"specs":[{"label":"Depth","value":"95 cm"}],"options":[{"name":"Legs","values":["oak","steel"]},{"name":"Side","values":[]}],"description":"A sofa","dimensions":"210x95x80","variantIds":["v-1","v-2"],"firmId":"f-1"})"},
    {"minimal_model", "models",
     [](JsonWriter& w) { models_field_json(w, {minimal_model()}); },
     [] { return model_view_to_json(minimal_model()); },
     R"({"modelId":"m-2","name":"","categoryId":null,"images":[],"sketches":[],"functions":[],"specs":[],"options":[],"description":null,"dimensions":null,"variantIds":[],"firmId":null})"},
    {"full_model_fabrics", "modelFabrics",
     [](JsonWriter& w) { model_fabrics_field_json(w, {full_model_fabrics()}); },
     [] { return model_fabrics_view_to_json(full_model_fabrics()); },
     R"({"modelId":"m-1","rows":[{"fabricId":"fab-1","group":"II","price":1500.0,"promoPrice":1350.0,"surchargePct":4.5},{"fabricId":"fab-2","group":"III","price":null,"promoPrice":null,"surchargePct":null}]})"},
    {"minimal_model_fabrics", "modelFabrics",
     [](JsonWriter& w) { model_fabrics_field_json(w, {minimal_model_fabrics()}); },
     [] { return model_fabrics_view_to_json(minimal_model_fabrics()); },
     R"({"modelId":"m-2","rows":[]})"},
    {"full_firm", "firms",
     [](JsonWriter& w) { firms_field_json(w, {full_firm()}); },
     [] { return firm_view_to_json(full_firm()); },
     R"({"firmId":"f-1","name":"Firm One","slug":"firm-one","role":"fabric-company","mappings":{"mappings":[{"column":"B","field":"code"}],"sheet":"Prices"}})"},
    {"minimal_firm", "firms",
     [](JsonWriter& w) { firms_field_json(w, {minimal_firm()}); },
     [] { return firm_view_to_json(minimal_firm()); },
     R"({"firmId":"f-2","name":"Zeta","slug":"zeta","role":null,"mappings":null})"},
    {"full_company_catalog", "companyCatalogs",
     [](JsonWriter& w) { company_catalogs_field_json(w, {full_company_catalog()}); },
     [] { return company_catalog_view_to_json(full_company_catalog()); },
     R"({"firmId":"f-1","company":{"logo":null,"name":"Firm One"},"nodes":[{"children":[],"id":"n1"}],"display":{"theme":"light"},"templateVersion":3,"seq":-7,"publishedAt":"2024-03-01T09:00:00Z"})"},
    {"minimal_company_catalog", "companyCatalogs",
     [](JsonWriter& w) { company_catalogs_field_json(w, {minimal_company_catalog()}); },
     [] { return company_catalog_view_to_json(minimal_company_catalog()); },
     R"({"firmId":"f-2","company":null,"nodes":null,"display":null,"templateVersion":0,"seq":0,"publishedAt":""})"},
    {"full_fabric_group_import", "fabricGroupImports",
     [](JsonWriter& w) { fabric_group_imports_field_json(w, {full_fabric_group_import()}); },
     [] { return fabric_group_import_view_to_json(full_fabric_group_import()); },
     R"({"importId":"i-1","kind":"priceList","startedAt":"2024-02-01T08:00:00Z","status":"completed","reason":"ok","priceEur":12.75,"assignedTotal":40,"unmatchedTotal":2,"companies":[{"count":40,"firmId":"f-1"}],"unmatched":["X 1","Y 2"],"skipped":["f-9"],"files":[{"name":"a.xlsx","size":1024}]})"},
    {"minimal_fabric_group_import", "fabricGroupImports",
     [](JsonWriter& w) { fabric_group_imports_field_json(w, {minimal_fabric_group_import()}); },
     [] { return fabric_group_import_view_to_json(minimal_fabric_group_import()); },
     R"({"importId":"i-2","kind":"","startedAt":"","status":"staged","reason":null,"priceEur":null,"assignedTotal":0,"unmatchedTotal":0,"companies":null,"unmatched":null,"skipped":null,"files":null})"},
    {"full_price_import", "priceImports",
     [](JsonWriter& w) { price_imports_field_json(w, {full_price_import()}); },
     [] { return price_import_view_to_json(full_price_import()); },
     R"({"importId":"pi-1","firmId":"f-1","fileName":"prices.xlsx","status":"published","versionNo":2,"validFrom":"2024-04-01T00:00:00Z","report":{"rows":2,"warnings":[]},"rows":[{"rowId":"r-1","productId":"p-1","fabricVariantId":"v-1","groupName":"II","firmCode":"F1-77","purchasePrice":800.0,"rawModel":"Lotos","rawFabric":"Velvet","rawVariant":"Grey","rawColor":"grey","rawShade":"dark","ourPrice":1200.0,"active":true,"published":true},{"rowId":"r-2","productId":null,"fabricVariantId":null,"groupName":"III","firmCode":null,"purchasePrice":null,"rawModel":"Rio","rawFabric":"Linen","rawVariant":null,"rawColor":null,"rawShade":null,"ourPrice":null,"active":false,"published":false}]})"},
    {"minimal_price_import", "priceImports",
     [](JsonWriter& w) { price_imports_field_json(w, {minimal_price_import()}); },
     [] { return price_import_view_to_json(minimal_price_import()); },
     R"({"importId":"pi-2","firmId":"f-2","fileName":"x.csv","status":"draft","versionNo":null,"validFrom":null,"report":null,"rows":[]})"},
    {"full_producer_fabric_price", "producerFabricPrices",
     [](JsonWriter& w) { producer_fabric_prices_field_json(w, {full_producer_fabric_price()}); },
     [] { return producer_fabric_price_view_to_json(full_producer_fabric_price()); },
     R"({"firmId":"f-1","fabricId":"fab-2","group":"IV","priceEur":18.5})"},
    {"minimal_producer_fabric_price", "producerFabricPrices",
     [](JsonWriter& w) { producer_fabric_prices_field_json(w, {minimal_producer_fabric_price()}); },
     [] { return producer_fabric_price_view_to_json(minimal_producer_fabric_price()); },
     R"({"firmId":"f-1","fabricId":"fab-3","group":"","priceEur":null})"},
    {"full_firm_profile", "firmProfiles",
     [](JsonWriter& w) { firm_profiles_field_json(w, {full_firm_profile()}); },
     [] { return firm_price_profile_to_json(full_firm_profile()); },
     R"({"firmId":"f-1","transportSource":"percent","transportValue":3.0,"markupPct":35.0,"vatPct":20.0,"promoPct":10.0,"doublingCount":2,"transportDoubling":1,"bgnPeg":false})"},
    {"minimal_firm_profile", "firmProfiles",
     [](JsonWriter& w) { firm_profiles_field_json(w, {minimal_firm_profile()}); },
     [] { return firm_price_profile_to_json(minimal_firm_profile()); },
     R"({"firmId":"f-2","transportSource":null,"transportValue":null,"markupPct":null,"vatPct":null,"promoPct":null,"doublingCount":null,"transportDoubling":null,"bgnPeg":null})"},
    {"full_transfer", "transfers",
     [](JsonWriter& w) { transfers_field_json(w, {full_transfer()}); },
     [] { return transfer_view_to_json(full_transfer()); },
     R"({"transferId":"t-1","magazine":"tenant-alpha","status":"requested","lines":[["P1",2],["P2",-1]]})"},
    {"minimal_transfer", "transfers",
     [](JsonWriter& w) { transfers_field_json(w, {minimal_transfer()}); },
     [] { return transfer_view_to_json(minimal_transfer()); },
     R"({"transferId":"t-2","magazine":"tenant-beta","status":"rejected","lines":[]})"},
    {"full_movement", "movements",
     [](JsonWriter& w) { movements_field_json(w, {full_movement()}); },
     [] { return movement_view_to_json(full_movement()); },
     R"({"movementId":"mv-1","at":"2024-05-01T10:00:00Z","productId":"p-1","qty":-2,"kind":"transfer","source":"tenant-alpha","destination":"tenant-beta"})"},
    {"minimal_movement", "movements",
     [](JsonWriter& w) { movements_field_json(w, {minimal_movement()}); },
     [] { return movement_view_to_json(minimal_movement()); },
     R"({"movementId":"mv-2","at":"2024-05-01T10:00:00Z","productId":"p-1","qty":5,"kind":"receipt"})"},
    {"full_category", "categories",
     [](JsonWriter& w) { categories_field_json(w, {full_category()}); },
     [] { return category_view_to_json(full_category()); },
     R"({"categoryId":"cat-2","name":"Corner sofas","parentId":"cat-1"})"},
    {"minimal_category", "categories",
     [](JsonWriter& w) { categories_field_json(w, {minimal_category()}); },
     [] { return category_view_to_json(minimal_category()); },
     R"({"categoryId":"cat-1","name":"Sofas","parentId":null})"},
    {"full_fabric", "fabrics",
     [](JsonWriter& w) { fabrics_field_json(w, {full_fabric()}); },
     [] { return fabric_view_to_json(full_fabric()); },
     R"({"fabricId":"fab-1","name":"Velvet","description":"Soft","images":["v.jpg"],"parentId":"fab-0","priceGroup":"II"})"},
    {"minimal_fabric", "fabrics",
     [](JsonWriter& w) { fabrics_field_json(w, {minimal_fabric()}); },
     [] { return fabric_view_to_json(minimal_fabric()); },
     R"({"fabricId":"fab-2","name":"Linen","description":null,"images":[],"parentId":null,"priceGroup":null})"},
    {"full_fabric_variant", "fabricVariants",
     [](JsonWriter& w) { fabric_variants_field_json(w, {full_fabric_variant()}); },
     [] { return fabric_variant_view_to_json(full_fabric_variant()); },
     R"({"variantId":"v-1","fabricId":"fab-1","producerFirmId":"f-1","code":"VL-12","exactColor":"Grey","images":["g1.jpg","g2.jpg"]})"},
    {"minimal_fabric_variant", "fabricVariants",
     [](JsonWriter& w) { fabric_variants_field_json(w, {minimal_fabric_variant()}); },
     [] { return fabric_variant_view_to_json(minimal_fabric_variant()); },
     R"({"variantId":"v-2","fabricId":"fab-1","producerFirmId":null,"code":null,"exactColor":"Blue","images":[]})"},
};

// Pins the bytes of the writer form. It catches what a comparison of trees lets through, such as
// two members that changed places, an added blank, or 120 written for 120.0.
TEST(ViewRowJson, WriterFormMatchesGolden) {
  for (const RowCase& c : kRowCases) {
    // A new writer for each row, because text() returns all that was written so far and a shared
    // one would carry the earlier rows into this comparison.
    JsonWriter w;
    // A key is valid only inside an object, and the field writer does not open one itself. This
    // call and end_object supply the outer braces of the expected text.
    w.begin_object();
    c.write(w);
    w.end_object();
    // For minimal_category the pieces join to
    // {"categories":[{"categoryId":"cat-1","name":"Sofas","parentId":null}]}. The first literal is
    // wrapped in std::string because C++ cannot add a const char* to a string literal; from there
    // on each + appends to a string.
    EXPECT_EQ(w.text(), std::string("{\"") + c.collection + "\":[" + c.golden + "]}") << c.name;
  }
}

// The golden is the link between the forms. The writer form equals it as text in the test above,
// so a value that equals its parsed tree holds the same data as the writer form. The forms are not
// compared as text, because they order their keys differently.
TEST(ViewRowJson, BothFormsCarryTheSameTree) {
  for (const RowCase& c : kRowCases) {
    // Keep the = here. With braces, nlohmann can take the value as the single element of a new
    // array, and both comparisons below would then fail.
    const nlohmann::json value = c.value();
    // Null and absent are different trees: a movement with "source":null does not equal one
    // without the key, so a value form that treats absent members differently from the goldens
    // fails here. The kind of number does not count, since nlohmann compares an integer and a
    // float by value and takes 5 as equal to 5.0.
    EXPECT_EQ(nlohmann::json::parse(c.golden), value) << c.name;
    // The value form's own text reads back to the same tree.
    EXPECT_EQ(nlohmann::json::parse(json_text(value)), value) << c.name;
  }
}

// nlohmann's default object is a sorted map, so the value form loses the declared order that the
// goldens have. Code that needs the declared order must use the writer form, and the two texts
// must not be compared as strings.
TEST(ViewRowJson, ValueFormWritesKeysInByteOrder) {
  EXPECT_EQ(json_text(order_view_to_json(full_order())),
            R"({"amount":120.0,"cancelReason":"changed mind","createdAt":"2024-05-01T10:00:00Z","currency":"EUR",)"
            R"("customerEmail":"ana@example.bg","customerName":"Ана Петрова","customerPhone":"+359 88 123",)"
            R"("discount":5.5,"discountCode":"SPRING","orderId":"o-1","paidAmount":114.5,)"
            R"("paidAt":"2024-05-02T11:00:00Z","paymentMethod":"card","source":"desktop","status":"confirmed",)"
            R"("updatedAt":"2024-05-02T10:00:00Z"})");
  // Sorting reaches the members of each line but not the array, whose order is data: "Sofa" stays
  // ahead of "Return" although R sorts before S. Quantities are numbers, while money is text and
  // so keeps its two decimals, as in "-35.00".
  EXPECT_EQ(json_text(deal_lines_to_json(full_deal().lines)),
            R"([{"description":"Sofa \\ left","discount":"5%","lineTotal":"855.00","qty":2,"unitPrice":"450.00"},)"
            R"({"description":"Return","discount":"0","lineTotal":"-35.00","qty":-1,"unitPrice":"35.00"}])");
  // The declared order has movementId first and source before destination. Sorted, at and
  // destination move to the front and source goes last.
  EXPECT_EQ(json_text(movement_view_to_json(full_movement())),
            R"({"at":"2024-05-01T10:00:00Z","destination":"tenant-beta","kind":"transfer","movementId":"mv-1",)"
            R"("productId":"p-1","qty":-2,"source":"tenant-alpha"})");
}

// JSON has no spelling for infinity or NaN, so both forms have to write null in their place. A
// bare inf or nan in the text would make the whole document unreadable, not just the one member.
TEST(ViewRowJson, NonFiniteNumbersAreNullInBothForms) {
  // Starts from the minimal row because its golden has neither discount nor paidAmount. If those
  // keys turn up below, it is due to the two assignments alone. Its amount is null in the golden
  // already.
  OrderView order = minimal_order();
  order.discount = kInf;   // present, so written, but as null
  // The minus sets the sign of the NaN. Text formatting can print such a value as -nan, so this
  // covers a spelling that a plain NaN would not.
  order.paid_amount = -kNaN;
  const nlohmann::json value = order_view_to_json(order);
  // at() throws when the key is missing, so these three checks prove that the member is present as
  // well as null. A form that dropped an infinite discount would fail here and not pass as null.
  EXPECT_TRUE(value.at("amount").is_null());
  EXPECT_TRUE(value.at("discount").is_null());
  EXPECT_TRUE(value.at("paidAmount").is_null());
  JsonWriter w;
  w.begin_object();
  // The row goes in as a list of one, so it is element 0 of "orders" when the text is parsed
  // below.
  orders_field_json(w, {order});
  w.end_object();
  // Looks at the raw text to pin the key together with the literal null. find returns npos when
  // the pair is not there, and the whole text is then printed to show what was written instead.
  EXPECT_NE(w.text().find(R"("discount":null)"), std::string::npos) << w.text();
  // Parsing is a check in itself, because parse throws on text that is not JSON. The comparison
  // then covers the members that the search above leaves out, amount and paidAmount among them,
  // and shows that both forms treat them alike.
  EXPECT_EQ(nlohmann::json::parse(w.text()).at("orders").at(0), value);
}

// Writes many fields into one object. A field writer must put a comma before its key when the
// object already holds something and none when it comes first: the text opens {"orders":[] and
// goes on with ,"users":[]. An empty list still writes its key, so a reader sees an empty
// collection and not a missing one.
TEST(ViewRowJson, FieldWritersTakeTheirCommasAndWriteEmptyListsAsArrays) {
  // One writer for the whole run, unlike in the row tests, since whether a comma is due depends on
  // what the same object already holds.
  JsonWriter w;
  w.begin_object();
  // The empty braces mean a list with no rows, not one row with default members. Such a row would
  // show as an object between the brackets.
  orders_field_json(w, {});
  users_field_json(w, {});
  tenants_field_json(w, {});
  products_field_json(w, {});
  fabrics_field_json(w, {});
  fabric_variants_field_json(w, {});
  models_field_json(w, {});
  firms_field_json(w, {});
  company_catalogs_field_json(w, {});
  fabric_group_imports_field_json(w, {});
  categories_field_json(w, {});
  price_imports_field_json(w, {});
  transfers_field_json(w, {});
  report_sales_field_json(w, {});
  // The one field here that takes a map, so no entries give "reportStock":{} and not []. With
  // array fields on both sides, it also checks the commas before and after an object.
  report_stock_field_json(w, {});
  model_fabrics_field_json(w, {});
  producer_fabric_prices_field_json(w, {});
  movements_field_json(w, {});
  discount_codes_field_json(w, {});
  deals_field_json(w, {});
  documents_field_json(w, {});
  compositions_field_json(w, {});
  // The last field must leave no comma behind it, as JSON does not allow one before the closing
  // brace.
  firm_profiles_field_json(w, {});
  w.end_object();
  // The keys stand in the order of the calls above, not sorted. A field writer added to the calls
  // needs its key at the same place in this text.
  EXPECT_EQ(w.text(),
            R"({"orders":[],"users":[],"tenants":[],"products":[],"fabrics":[],"fabricVariants":[],"models":[],)"
            R"("firms":[],"companyCatalogs":[],"fabricGroupImports":[],"categories":[],"priceImports":[],)"
            R"("transfers":[],"reportSales":[],"reportStock":{},"modelFabrics":[],"producerFabricPrices":[],)"
            R"("movements":[],"discountCodes":[],"deals":[],"documents":[],"compositions":[],"firmProfiles":[]})");
}

// Here, unlike for the rows, both forms give the same text. The keys are data and not declared
// members, std::map walks them in byte order, and nlohmann sorts in the same way.
TEST(ViewRowJson, ReportStockIsOneObjectInKeyOrder) {
  // The keys tell byte order from dictionary order: B is 0x42, a is 0x61 and b is 0x62, so "B:p1"
  // comes before "a:p2", and it stays a separate entry from "b:p1". The quantities show that a
  // negative number is kept and that a zero entry is written, not dropped.
  const std::map<std::string, std::int64_t> entries = {{"b:p1", 2}, {"B:p1", -4}, {"a:p2", 0}};
  JsonWriter w;
  w.begin_object();
  report_stock_field_json(w, entries);
  w.end_object();
  // The entries sit directly under the key with no array round them. This field therefore cannot
  // join kRowCases, whose expected text always has brackets round the golden.
  EXPECT_EQ(w.text(), R"({"reportStock":{"B:p1":-4,"a:p2":0,"b:p1":2}})");
  // The value form gives the bare object. The key "reportStock" comes from the field writer alone,
  // so a caller of this form has to place the object under a key itself.
  EXPECT_EQ(json_text(report_stock_to_json(entries)), R"({"B:p1":-4,"a:p2":0,"b:p1":2})");
}

// The texts that the tenant cache keeps in its JSON columns.
TEST(ViewRowJson, CacheColumnWriters) {
  // Unlike the field writers, these functions write no key and need no open object: what they
  // write is a complete JSON value, either an array or a single object. Where a fixture has rows
  // with and without optional members, both kinds are covered; the price list case takes only
  // rows[1], the row full of nulls.
  const struct {
    const char* name;
    // Calls its fixture inside the lambda. What that call returns lives to the end of the full
    // expression, so a member of it, as in full_deal().lines, stays valid for the whole write. A
    // pointer or reference to such a member must not be kept in the table.
    std::function<void(JsonWriter&)> write;
    // Members are in declared order, as in the goldens: qty follows description, where the value
    // form would put discount. An empty list gives "[]" and not an empty text. Transfer lines are
    // pairs without keys, so in ["P1",2] only the position tells the product from the quantity.
    const char* text;
  } cases[] = {
      {"deal lines", [](JsonWriter& w) { deal_line_json(w, full_deal().lines); },
       R"([{"description":"Sofa \\ left","qty":2,"unitPrice":"450.00","discount":"5%","lineTotal":"855.00"},)"
       R"({"description":"Return","qty":-1,"unitPrice":"35.00","discount":"0","lineTotal":"-35.00"}])"},
      {"no deal lines", [](JsonWriter& w) { deal_line_json(w, {}); }, "[]"},
      {"tenant members", [](JsonWriter& w) { tenant_member_json(w, full_tenant().members); },
       R"([{"userId":"u-1","email":"ana@example.bg","role":"manager"},)"
       R"({"userId":"u-2","email":"bo@example.bg","role":"seller"}])"},
      {"price levels", [](JsonWriter& w) { firm_pricing_row_json(w, full_product().price_levels); },
       R"([{"rowId":"r-1","firmId":"f-1","firmName":"Firm One","groupName":"II","firmCode":"F1-77",)"
       R"("ourPrice":1200.0,"purchasePrice":800.0},{"rowId":"r-2","firmId":null,"firmName":null,)"
       R"("groupName":null,"firmCode":null,"ourPrice":null,"purchasePrice":null}])"},
      {"model functions", [](JsonWriter& w) { model_function_json(w, full_model().functions); },
       R"([{"icon":"bed","label":"Sleeps"}])"},
      {"model specs", [](JsonWriter& w) { model_spec_json(w, full_model().specs); },
       R"([{"label":"Depth","value":"95 cm"}])"},
      {"model options", [](JsonWriter& w) { model_option_json(w, full_model().options); },
       R"([{"name":"Legs","values":["oak","steel"]},{"name":"Side","values":[]}])"},
      {"model fabric rows", [](JsonWriter& w) { model_fabric_row_json(w, full_model_fabrics().rows); },
       R"([{"fabricId":"fab-1","group":"II","price":1500.0,"promoPrice":1350.0,"surchargePct":4.5},)"
       R"({"fabricId":"fab-2","group":"III","price":null,"promoPrice":null,"surchargePct":null}])"},
      {"price list rows", [](JsonWriter& w) { price_list_row_json(w, {full_price_import().rows[1]}); },
       R"([{"rowId":"r-2","productId":null,"fabricVariantId":null,"groupName":"III","firmCode":null,)"
       R"("purchasePrice":null,"rawModel":"Rio","rawFabric":"Linen","rawVariant":null,"rawColor":null,)"
       R"("rawShade":null,"ourPrice":null,"active":false,"published":false}])"},
      {"transfer lines", [](JsonWriter& w) { transfer_lines_json(w, full_transfer().lines); },
       R"([["P1",2],["P2",-1]])"},
      {"fabric-group import report", [](JsonWriter& w) { fabric_group_import_json(w, minimal_fabric_group_import()); },
       R"({"importId":"i-2","kind":"","startedAt":"","status":"staged","reason":null,"priceEur":null,)"
       R"("assignedTotal":0,"unmatchedTotal":0,"companies":null,"unmatched":null,"skipped":null,"files":null})"},
      {"firm price profile", [](JsonWriter& w) { firm_price_profile_json(w, full_firm_profile()); },
       R"({"firmId":"f-1","transportSource":"percent","transportValue":3.0,"markupPct":35.0,"vatPct":20.0,)"
       R"("promoPct":10.0,"doublingCount":2,"transportDoubling":1,"bgnPeg":false})"},
  };
  for (const auto& c : cases) {
    // The text of a case is one JSON value. A second value in the same writer would follow the
    // first and the comparison would see both.
    JsonWriter w;
    // Nothing is opened before this call or closed after it, so the function has to close each
    // bracket that it opens. One left open would show as a text that ends too early.
    c.write(w);
    // Compared as bytes and not as a tree, because it is the text itself that goes into a column.
    // A change of member order or number spelling fails here although the data would be equal.
    EXPECT_EQ(w.text(), c.text) << c.name;
  }
}

}  // namespace
}  // namespace brovask
