// The firm's answers, against the sample firm: the fact each command family
// gets, the refusals a real service makes, and the commands left without a
// fact.
#include <gtest/gtest.h>

#include "answer_rules.h"
#include "answers.h"
#include "base/base64.h"
#include "envelope/schema_registry.h"
#include "fact_file.h"

namespace brovask::standin {
namespace {

using nlohmann::json;


// Holds a firm's state filled from the seed file, and the ids the tests build their commands from.
// A test passes a command to ask(), and only_fact() checks the answer and hands back the fact's
// data. GoogleTest makes a new fixture object for each test, so a test may change the state freely
// without disturbing the others.
class Answers : public ::testing::Test {
 protected:
  // Replays the seed file through state.apply in file order, giving the facts the ids seed-1,
  // seed-2 and so on. The ids of the things the tests refer to are picked up on the way, so the
  // tests need not repeat values from the seed file.
  void SetUp() override {
    auto facts = read_fact_file(BROVASK_SOURCE_DIR "/tools/firm-standin/seed.jsonl");
    ASSERT_TRUE(facts) << facts.error().message;
    int n = 0;
    for (const FactLine& fact : *facts) {
      state.apply("seed-" + std::to_string(++n), fact.topic, fact.data, fact.tenant);
      // The empty() check keeps the first product, and the same holds for the category, fabric,
      // model and firm below.
      if (fact.topic == "warehouse.product.created" && product.empty()) product = fact.data["productId"];
      if (fact.topic == "warehouse.category.created" && category.empty()) category = fact.data["categoryId"];
      if (fact.topic == "warehouse.fabric.created" && fabric.empty()) fabric = fact.data["fabricId"];
      if (fact.topic == "warehouse.model.created" && model.empty()) model = fact.data["modelId"];
      if (fact.topic == "warehouse.firm.created" && firm.empty()) firm = fact.data["firmId"];
      // There is no empty() check here, so a later deal replaces an earlier one and the last one
      // created is used.
      if (fact.topic == "orders.deal.created") deal = fact.data["dealId"];
    }
  }

  // Commands go out without a tenant unless the test names one; the document tests that expect a
  // fact pass "tenant-alpha".
  Answer ask(const std::string& topic, json data, std::optional<std::string> tenant = std::nullopt) {
    return answer_command(state, Command{"cmd-1", topic, std::move(data), std::move(tenant)});
  }

  // The one fact of an answer, checked against the registry.
  json only_fact(const Answer& answer, Topic topic) {
    // ASSERT macros cannot be used in a function that returns a value, so the count is checked
    // with EXPECT and the early return keeps facts[0] from being read when there is none. The note
    // is printed because it can say why no fact came.
    EXPECT_EQ(answer.facts.size(), 1u) << answer.note;
    if (answer.facts.size() != 1) return json();
    EXPECT_EQ(topic_name(answer.facts[0].topic), topic_name(topic));
    // Facts go through the same check as command payloads, under the topic and version of the fact
    // itself, so an answer that does not fit its schema fails here even if the test looks at one
    // member only.
    auto valid = validate_command_payload(answer.facts[0].topic, topic_version(answer.facts[0].topic), answer.facts[0].data);
    EXPECT_TRUE(valid) << (valid ? "" : valid.error().text());
    return answer.facts[0].data;
  }

  FirmState state;
  std::string product, category, fabric, model, firm, deal;
};

// Used wherever a command needs an id that is still free, whatever kind of thing it names.
// Creating a product or category under an id the sample firm already has is refused.
const char* kNewId = "0b6c2f1e-8f3a-4d5b-9c7e-1a2b3c4d5e6f";

TEST_F(Answers, EachFamilyGetsItsFact) {
  struct Case {
    std::string topic;
    json data;
    Topic fact;
  };
  // In nlohmann's brace notation a list of name and value pairs becomes an object. The additional
  // braces around a transfer line turn that object into an array with one element, which is the
  // form "lines" has.
  const Case cases[] = {
      {"warehouse.product.create", {{"productId", kNewId}, {"code", "NEW-1"}, {"name", "Нов"}, {"categoryId", category}},
       Topic::WarehouseProductCreated},
      {"warehouse.model.create", {{"modelId", kNewId}, {"name", "Нов модел"}}, Topic::WarehouseModelCreated},
      {"warehouse.fabric.create", {{"fabricId", kNewId}, {"name", "Плюш"}, {"priceEur", 12.5}}, Topic::WarehouseFabricCreated},
      {"warehouse.category.create", {{"categoryId", kNewId}, {"name", "Нова"}, {"parentId", category}},
       Topic::WarehouseCategoryCreated},
      {"warehouse.price.set", {{"productId", product}, {"price", 99.9}, {"currency", "EUR"}}, Topic::WarehousePriceChanged},
      {"warehouse.stock.receive", {{"productId", product}, {"qty", 4}}, Topic::WarehouseStockReceived},
      {"warehouse.transfer.request",
       {{"transferId", kNewId}, {"magazine", "tenant-alpha"}, {"lines", {{{"productId", product}, {"qty", 1}}}}},
       Topic::WarehouseStockDispatched},
      {"warehouse.discount.code.create", {{"codeId", kNewId}, {"code", "ZIMA5"}, {"type", "percent"}, {"value", 5}},
       Topic::WarehouseDiscountCodeCreated},
      {"warehouse.firm.price.profile.set", {{"firmId", firm}, {"markupPct", 30}}, Topic::WarehouseFirmPriceProfileChanged},
      {"documents.document.generate", {{"dealId", deal}, {"docType", "contract"}}, Topic::DocumentsDocumentIssued},
  };
  for (const Case& c : cases) {
    // The checks sit inside only_fact(), so a failure would point at the same few lines for every
    // case; the trace adds the topic that caused it.
    SCOPED_TRACE(c.topic);
    only_fact(ask(c.topic, c.data, c.topic.starts_with("documents.") ? std::optional<std::string>("tenant-alpha") : std::nullopt),
              c.fact);
  }
}

TEST_F(Answers, CreatedFactsCarryWhatTheServiceAdds) {
  json created = only_fact(ask("warehouse.product.create", {{"productId", kNewId}, {"code", "NEW-1"}, {"name", "Нов"},
                                                            {"categoryId", category}, {"versionKey", "k"}}),
                           Topic::WarehouseProductCreated);
  // The command carries the category's id alone, and the name has to be looked up in the state.
  EXPECT_EQ(created["categoryName"], state.categories.at(category));
  EXPECT_FALSE(created.contains("versionKey"));  // not a member of the fact
  json fabric_fact = only_fact(ask("warehouse.fabric.create", {{"fabricId", kNewId}, {"name", "Плюш"}, {"priceEur", 12.5}}),
                               Topic::WarehouseFabricCreated);
  // The price goes in as the number 12.5 and comes out as text with two decimals.
  EXPECT_EQ(fabric_fact["priceEur"], "12.50");
}

TEST_F(Answers, RefusalsGoOutAsTheFamilysRejectedFact) {
  // An id that the sample firm does not have. A command that updates, deletes or refers to it must
  // be refused.
  const std::string unknown = "7d3e9a10-1111-4222-8333-944455556666";
  struct Case {
    std::string topic;
    json data;
    Topic fact;
    std::string reason_part;
  };
  // Each case breaks one rule and keeps the rest in order, so that the reason is the one meant.
  // The second product has a free id and a taken code, for example, and the transfer names a known
  // product but asks for 1000 pieces, where the transfer of one piece in the test above goes
  // through.
  const Case cases[] = {
      {"warehouse.product.create", {{"productId", product}, {"code", "X-1"}, {"name", "Дубликат"}},
       Topic::WarehouseProductRejected, "already exists"},
      {"warehouse.product.create", {{"productId", kNewId}, {"code", "BRV-001"}, {"name", "Същият код"}},
       Topic::WarehouseProductRejected, "BRV-001 is already taken"},
      {"warehouse.product.update", {{"productId", unknown}, {"name", "Няма"}}, Topic::WarehouseProductRejected,
       "does not exist"},
      {"warehouse.category.delete", {{"categoryId", unknown}}, Topic::WarehouseCategoryRejected, "does not exist"},
      {"warehouse.category.create", {{"categoryId", category}, {"name", "Повторна"}}, Topic::WarehouseCategoryRejected,
       "already exists"},
      {"warehouse.fabric.update", {{"fabricId", unknown}, {"name", "Няма"}}, Topic::WarehouseFabricRejected, "does not exist"},
      {"warehouse.product.composition.set", {{"productId", unknown}, {"modules", {{{"code", "2S"}}}}},
       Topic::WarehouseProductCompositionRejected, "does not exist"},
      {"warehouse.model.fabrics.define", {{"modelId", unknown}, {"rows", {{{"fabricId", fabric}, {"group", "I"}}}}},
       Topic::WarehouseModelFabricsRejected, "does not exist"},
      {"warehouse.producer.fabric.price.set", {{"firmId", unknown}, {"fabricId", fabric}, {"group", "I"}},
       Topic::WarehouseProducerFabricPriceRejected, "does not exist"},
      {"warehouse.firm.price.profile.set", {{"firmId", unknown}}, Topic::WarehouseFirmPriceProfileRejected, "does not exist"},
      {"warehouse.company.catalog.delete", {{"firmId", firm}}, Topic::WarehouseCompanyCatalogRejected, "no published catalog"},
      {"warehouse.transfer.request",
       {{"transferId", kNewId}, {"magazine", "tenant-alpha"}, {"lines", {{{"productId", product}, {"qty", 1000}}}}},
       Topic::WarehouseTransferRejected, "insufficient stock"},
      {"warehouse.price.list.confirm", {{"importId", unknown}}, Topic::WarehousePriceListRejected, "does not exist"},
      {"warehouse.fabric.group.import.confirm", {{"importId", unknown}}, Topic::WarehouseFabricGroupImportRejected,
       "not staged"},
      // A payload that fails its fact's check is refused with the check's text.
      {"warehouse.category.create", {{"categoryId", kNewId}, {"name", ""}}, Topic::WarehouseCategoryRejected,
       "data validation failed for warehouse.category.created v1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.topic + " " + c.data.dump());
    json fact = only_fact(ask(c.topic, c.data), c.fact);
    // The expected text is a part of the reason, so the wording around it may change. A fact
    // without a reason yields an empty string here, in which the part is not found, and the case
    // fails with the fact printed.
    EXPECT_NE(fact.value("reason", "").find(c.reason_part), std::string::npos) << fact.dump();
  }
}

// Some commands have no rejected topic to answer with, so a refusal shows in the note alone. The
// split does not follow from the kind of command: updating an unknown fabric gives a rejected
// fact, while updating an unknown model gives none.
TEST_F(Answers, WithoutARejectedTopicNothingIsPublished) {
  const std::string unknown = "7d3e9a10-1111-4222-8333-944455556666";
  struct Case {
    std::string topic;
    // These fail for the same sorts of reason as the refusals above: an unknown id, an id or
    // discount code already in use, or more stock taken away than there is. A stock of less than
    // 1000 cannot bear a change of -100000.
    json data;
  } cases[] = {
      {"warehouse.stock.receive", {{"productId", unknown}, {"qty", 1}}},
      {"warehouse.stock.adjust", {{"productId", product}, {"delta", -100000}, {"reason", "too much"}}},
      {"warehouse.discount.code.create", {{"codeId", kNewId}, {"code", "PROLET10"}, {"type", "percent"}, {"value", 5}}},
      {"warehouse.model.update", {{"modelId", unknown}, {"name", "Няма"}}},
      {"warehouse.fabric.variant.create", {{"variantId", kNewId}, {"fabricId", unknown}, {"exactColor", "Червен"}}},
      {"warehouse.firm.create", {{"firmId", firm}, {"name", "Повторна"}, {"slug", "x"}}},
      {"documents.document.generate", {{"dealId", unknown}, {"docType", "offer"}}},
  };
  for (const Case& c : cases) {
    Answer answer = ask(c.topic, c.data);
    EXPECT_TRUE(answer.facts.empty()) << c.topic;
    // Without a fact the note is all that tells a refused command from one that was ignored, so it
    // must not be empty.
    EXPECT_FALSE(answer.note.empty()) << c.topic;
  }
}

TEST_F(Answers, ACountBecomesItsCorrections) {
  // The count is set relative to the stock in the state, so the expected difference is 2 whatever
  // quantity the seed file gives: counted have + 2, less have.
  const std::int64_t have = state.stock_at(product, kCentralWarehouse);
  Answer answer = ask("warehouse.stock.count.complete",
                      {{"countId", kNewId}, {"counted", {{{"productId", product}, {"qty", have + 2}}}}});
  // only_fact() does not fit here, as the answer has two facts. The completed count comes first
  // and lists the correction; the adjustment follows with the same delta.
  ASSERT_EQ(answer.facts.size(), 2u);
  EXPECT_EQ(answer.facts[0].topic, Topic::WarehouseStockCountCompleted);
  EXPECT_EQ(answer.facts[0].data["corrections"][0]["delta"], 2);
  EXPECT_EQ(answer.facts[1].topic, Topic::WarehouseStockAdjusted);
  EXPECT_EQ(answer.facts[1].data["delta"], 2);
}

// Builds the command for staging a price list, with the content encoded as a page would send it.
// The file name matters as well, since it comes back in the refusals.
json stage_command(const std::string& firm, const std::string& file_name, const std::string& content) {
  return {{"importId", kNewId}, {"firmId", firm}, {"fileName", file_name}, {"fileBase64", base64_encode(content)}};
}

TEST_F(Answers, PriceListImportsReadCsvOnly) {
  json staged = only_fact(ask("warehouse.price.list.stage.from.file",
                              stage_command(firm, "list.csv",
                                            "model,fabric,group,price,firm_code\n"
                                            "Верона,Кадифе,II,\"1 290,50\",V-1\n"
                                            "Милано,,IV,много,M-1\n")),
                          Topic::WarehousePriceListStaged);
  // The first line's price is quoted because it holds a comma, and "1 290,50" is read with the
  // blank between thousands and the comma before the decimals, giving 1290.50. The second line has
  // a word for its price, so it becomes a warning and not a row, and the import is still staged.
  ASSERT_EQ(staged["rows"].size(), 1u);
  EXPECT_EQ(staged["rows"][0]["rawModel"], "Верона");
  EXPECT_EQ(staged["rows"][0]["purchasePrice"], "1290.50");
  EXPECT_EQ(staged["rows"][0]["firmCode"], "V-1");
  ASSERT_EQ(staged["warnings"].size(), 1u);

  struct Case {
    std::string file;
    std::string content;
    std::string reason;
  } refused[] = {
      {"list.xlsx", "PK\x03\x04", "the local stand-in reads CSV files only"},
      {"list.csv", "model,group\nA,I\n", "list.csv has no column for price"},
      {"list.csv", "model,group,price\n,,\n", "list.csv holds no usable rows"},
      {"list.csv", "model,group,price\n\"A,I,1\n", "cannot read list.csv: line 2: a quoted field is not closed"},
  };
  for (const Case& c : refused) {
    json fact = only_fact(ask("warehouse.price.list.stage.from.file", stage_command(firm, c.file, c.content)),
                          Topic::WarehousePriceListRejected);
    EXPECT_EQ(fact["reason"], c.reason) << c.file;
  }
  json bad = stage_command(firm, "list.csv", "");
  // Set after the command is built, because stage_command() would encode the text and so make it
  // valid. The @ sign is not in the Base64 alphabet.
  bad["fileBase64"] = "@@not base64@@";
  EXPECT_EQ(only_fact(ask("warehouse.price.list.stage.from.file", bad), Topic::WarehousePriceListRejected)["reason"],
            "cannot read list.csv: the file is not valid Base64");
}

TEST_F(Answers, PriceListStagingAppliesTheFirmsColumnMapping) {
  // The mapping has to be in the state before the file is staged. It ties the Bulgarian headings
  // to the fields model, group and price for this firm.
  state.apply("mapping-1", "warehouse.price.list.mapping.updated",
              {{"firmId", firm},
               {"mappings", {{{"sourceColumn", "Модел"}, {"targetField", "model"}},
                             {{"sourceColumn", "Група"}, {"targetField", "group"}},
                             {{"sourceColumn", "Цена"}, {"targetField", "price"}}}}},
              std::nullopt);
  json staged = only_fact(ask("warehouse.price.list.stage.from.file", stage_command(firm, "l.csv", "Модел;Група;Цена\nБари;III;340\n")),
                          Topic::WarehousePriceListStaged);
  // The file also separates its fields with semicolons, so one row here shows that the separator
  // was recognised as well as the headings.
  ASSERT_EQ(staged["rows"].size(), 1u);
  EXPECT_EQ(staged["rows"][0]["rawGroup"], "III");
  EXPECT_EQ(staged["rows"][0]["purchasePrice"], "340.00");
}

TEST_F(Answers, FabricGroupAndTemplateImportsRefuseOtherFiles) {
  json files = {{{"fileName", "groups.xlsx"}, {"base64", base64_encode("PK")}}};
  EXPECT_EQ(only_fact(ask("warehouse.fabric.group.import.stage", {{"importId", kNewId}, {"files", files}}),
                      Topic::WarehouseFabricGroupImportRejected)["reason"],
            "the local stand-in reads CSV files only");
  EXPECT_EQ(only_fact(ask("warehouse.price.list.import.template", {{"importId", kNewId}, {"template", "damask"}, {"files", files}}),
                      Topic::WarehousePriceListImportTemplateRejected)["reason"],
            "the local stand-in reads CSV files only");

  // The first line names a firm the sample has and the second, "nobody", one it does not have. An
  // unknown firm does not refuse the import; its line is listed under unmatched.
  json csv = {{{"fileName", "groups.csv"},
               {"base64", base64_encode("firm,fabric,group,price\ntekstil-rodopa,Кадифе Рома,II,24.5\nnobody,Лен,I,\n")}}};
  json staged = only_fact(ask("warehouse.fabric.group.import.stage", {{"importId", kNewId}, {"priceEur", "10.00"}, {"files", csv}}),
                          Topic::WarehouseFabricGroupImportStaged);
  ASSERT_EQ(staged["companies"].size(), 1u);
  // The line's own price of 24.5 wins over the 10.00 given with the command.
  EXPECT_EQ(staged["companies"][0]["assigned"][0]["priceEur"], "24.50");
  ASSERT_EQ(staged["unmatched"].size(), 1u);
  EXPECT_EQ(staged["unmatched"][0]["firmSlug"], "nobody");
}

TEST_F(Answers, DocumentsEscapeTheDealsTextsAndNumberRealInvoices) {
  // A copy of the sample deal gets markup in the client's name and a line's description, and is
  // put back into the state. The product's name is changed in the state's products, as the
  // document takes it from there.
  json hostile = state.deals.at(deal);
  hostile["client"]["name"] = "<script>alert('x')</script> & \"Co\"";
  hostile["lines"][0]["description"] = "<b>bold</b>";
  state.deals[deal] = hostile;
  state.products.at(hostile["lines"][0]["productId"].get<std::string>()).name = "Диван <Верона>";

  json issued = only_fact(ask("documents.document.generate", {{"dealId", deal}, {"docType", "real-invoice"}}, "tenant-alpha"),
                          Topic::DocumentsDocumentIssued);
  const std::string html = *base64_decode(issued["contentB64"].get<std::string>());
  EXPECT_EQ(html.find("<script>"), std::string::npos);
  // The page's own markup must not use these two tags either, or the checks would fail without any
  // text having slipped through.
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  // The ampersand has to be escaped before the other characters. Done later, it would turn the
  // finished &lt; into &amp;lt; and this text would not be found.
  EXPECT_NE(html.find("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;Co&quot;"), std::string::npos);
  EXPECT_NE(html.find("Диван &lt;Верона&gt;"), std::string::npos);
  // The sample firm numbers its invoices "INV-" with six digits from 1.
  EXPECT_EQ(issued["fileName"], "real-invoice-INV-000001.html");
  // The issued invoice is entered into the state as a fact before the next request, so that the
  // numbering goes on from it: INV-000001 is taken and INV-000002 follows, though deal and
  // document type are the same.
  state.apply("issued-1", "documents.document.issued", issued, "tenant-alpha");
  issued = only_fact(ask("documents.document.generate", {{"dealId", deal}, {"docType", "real-invoice"}}, "tenant-alpha"),
                     Topic::DocumentsDocumentIssued);
  EXPECT_EQ(issued["fileName"], "real-invoice-INV-000002.html");
  // Other documents take no number.
  issued = only_fact(ask("documents.document.generate", {{"dealId", deal}, {"docType", "offer"}}, "tenant-alpha"),
                     Topic::DocumentsDocumentIssued);
  EXPECT_EQ(issued["fileName"].get<std::string>().find("INV"), std::string::npos);
}

}  // namespace
}  // namespace brovask::standin
