// The price lists page against a bus server with its own 1 MiB payload
// limit: a file whose message the server would never take is refused with
// the backend's text, and the command queue keeps no trace of it.
#include <string>

#include <gtest/gtest.h>

#include "price_suite.h"

namespace brovask::test {
namespace {

class PriceListsOnASmallBus : public PriceSuite<PriceListsOnASmallBus> {
 public:
  static PageHarnessOptions options() {
    PageHarnessOptions options = PriceSuite::options();
    options.bus.max_payload = NatsServerOptions::kServerDefaultPayload;
    return options;
  }
};

TEST_F(PriceListsOnASmallBus, ATwoMebibyteFileShowsTheSizeRefusal) {
  const nlohmann::json queued = page().invoke("commands_list");
  ASSERT_TRUE(queued.is_array()) << queued.dump();
  open_view("wh-pricelists");
  ASSERT_TRUE(holds("document.getElementById('pricelists-firm').value !== ''"));
  choose_file("import-file", "big.xlsx", "2 * 1024 * 1024");
  click("import-stage-btn");
  ASSERT_TRUE(holds("!document.getElementById('pricelists-error').hidden"));
  const std::string text = eval("document.getElementById('pricelists-error').textContent");
  EXPECT_NE(text.find("exceeds the bus's maximum payload of 1048576 bytes"), std::string::npos) << text;
  EXPECT_EQ(eval("document.getElementById('import-file-name').textContent"), "big.xlsx");
  EXPECT_EQ(page().invoke("commands_list"), queued);
}

}  // namespace
}  // namespace brovask::test
