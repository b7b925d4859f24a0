// A model's fabric table of 5,000 rows from the page's argument text to its
// checked `data` (decoding, the command's checks, building, the schema
// check), against reading the same text with the strict reader and writing
// it out once, in the same run. Prints
//   model_fabrics_define_ratio <ratio> x
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_read.h"
#include "commands/args.h"
#include "commands/dispatcher.h"
#include "envelope/schema_registry.h"
#include "warehouse/model_commands.h"

using namespace brovask;

namespace {

std::string uuid(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "%08x-3f0e-4c1a-9d55-0d6c2f1b7a10", n);
  return text;
}

std::string table_text() {
  nlohmann::json rows = nlohmann::json::array();
  for (int i = 0; i < 5000; ++i)
    rows.push_back({{"fabricId", uuid(i)},
                    {"group", "Group " + std::to_string(i % 7)},
                    {"price", std::to_string(100 + i) + ".5"},
                    {"promoPrice", i % 3 ? nlohmann::json(nullptr) : nlohmann::json("99.90")},
                    {"surchargePct", i % 5}});
  return nlohmann::json{{"modelId", uuid(900000)}, {"rows", rows}}.dump();
}

// The command's own road up to the publish step.
std::size_t checked_data(const std::string& text) {
  auto args = parse_call_args("wh_model_fabrics_define", text);
  if (!args) std::abort();
  auto model_id = decode_arg<std::string>(*args, text, "wh_model_fabrics_define", "modelId");
  auto rows = decode_arg<std::vector<WhModelFabricRowInput>>(*args, text, "wh_model_fabrics_define", "rows");
  if (!model_id || !rows) std::abort();
  auto data = model_fabrics_data(*model_id, *rows);
  if (!data) std::abort();
  const Topic topic = Topic::WarehouseModelFabricsDefine;
  if (!validate_command_payload(topic, topic_version(topic), *data)) std::abort();
  return data->size();
}

std::size_t read_and_write(const std::string& text) {
  auto value = parse_json(text);
  if (!value) std::abort();
  return value->dump().size();
}

// Seconds per run of `work`, the best of several rounds.
template <class F>
double seconds_per_run(F work) {
  using clock = std::chrono::steady_clock;
  double best = 1e9;
  for (int round = 0; round < 7; ++round) {
    auto start = clock::now();
    for (int i = 0; i < 5; ++i)
      if (work() == 0) std::abort();
    best = std::min(best, std::chrono::duration<double>(clock::now() - start).count() / 5);
  }
  return best;
}

}  // namespace

int main() {
  const std::string text = table_text();
  const double command = seconds_per_run([&] { return checked_data(text); });
  const double baseline = seconds_per_run([&] { return read_and_write(text); });
  std::printf("model_fabrics_define_ratio %.2f x\n", command / baseline);
  return 0;
}
