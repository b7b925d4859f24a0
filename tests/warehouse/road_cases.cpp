#include "road_cases.h"

#include <filesystem>
#include <stdexcept>

#include "base/uuid.h"
#include "config/topology.h"
#include "warehouse_test_call.h"

namespace brovask::test {

using nlohmann::json;

RoadTable::RoadTable() {
  auto topology = load_topology(std::filesystem::path(BROVASK_SOURCE_DIR) / "config/events.json");
  if (!topology) throw std::runtime_error(topology.error().text());
  fx.state().topology = std::move(*topology);
  fx.sign_in({{"warehouse", {"manage"}}});
}

std::string RoadTable::call(const std::string& command, const std::string& args) {
  auto answer = page_call(fx.handle(), command, args);
  return answer ? *answer : answer.error().message;
}

bool is_fresh_v4(const std::string& text) {
  auto id = Uuid::parse(text);
  return id && id->version() == 4 && id->to_string() == text;
}

std::string RoadTable::outcome_of(const std::string& command, const std::string& args, const char* fresh) {
  const std::size_t rows_before = fx.rows().size();
  const std::size_t queued_before = fx.events("bus://queue").size();
  const std::string answer = call(command, args);
  auto receipt = json::parse(answer, nullptr, false);
  if (!receipt.is_object()) {
    EXPECT_EQ(fx.rows().size(), rows_before) << "a refusal stored a row";
    EXPECT_EQ(fx.events("bus://queue").size(), queued_before) << "a refusal emitted a queue event";
    return answer;
  }
  EXPECT_EQ(receipt["queued"], true);
  EXPECT_EQ(receipt["streamSequence"], 0);
  EXPECT_TRUE(receipt["dataId"].is_null());
  EXPECT_EQ(fx.rows().size(), rows_before + 1);
  EXPECT_EQ(fx.events("bus://queue").size(), queued_before + 1);
  auto row = fx.row(receipt["id"]);
  if (!row) {
    ADD_FAILURE() << "no outbox row for " << answer;
    return answer;
  }
  EXPECT_EQ(row->state, "queued");
  json data = json::parse(row->payload)["data"];
  if (fresh) {
    EXPECT_TRUE(data.contains(fresh) && data[fresh].is_string() && is_fresh_v4(data[fresh])) << data.dump();
    data[fresh] = "NEW";
  }
  return data.dump();
}

void RoadTable::expect_outcomes(const std::vector<RoadCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string got = outcome_of(c.command, c.args, c.fresh);
    if (c.outcome.ends_with(": ") && c.outcome.starts_with(kSchemaRefusal))
      EXPECT_TRUE(got.starts_with(c.outcome)) << got;
    else
      EXPECT_EQ(got, c.outcome);
  }
}

std::string quoted(std::string_view key, std::string_view value) {
  return json(std::string(key)).dump() + ":" + json(std::string(value)).dump();
}

}  // namespace brovask::test
