// What the page costs the backend: a model of 100,000 products, 50,000
// orders, 5,000 models and 200 documents of 50 KB. Times a full snapshot
// (write every row's text under the guards, hand the event to a shell that
// drops it), a delta of 10 changed products and the `snapshot` answer, each
// against a baseline that only dumps the same rows' trees with
// nlohmann::json::dump. The tree road that a delta's whole collections take
// is also split into building the trees and writing the text.
// Prints "<name> <value> <unit>" lines, among them
//   snapshot_full_ratio <full snapshot time / dump time> x
//   snapshot_model_rss <resident size with the model built> MiB
//   snapshot_full_rss <peak resident size during one full snapshot> MiB
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "state/app_state.h"
#include "state/host.h"
#include "views/snapshot_command.h"
#include "views/snapshot_emit.h"

using namespace brovask;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// A shell that takes every event and keeps only the size of the last.
class DroppingHost : public Host {
 public:
  std::size_t last_size = 0;
  Result<void> emit_text(std::string_view, std::string payload_json) override {
    last_size = payload_json.size();
    return {};
  }
  void post_to_main(std::function<void()> task) override { task(); }
  Result<void> open_asset_folder(const std::filesystem::path&) override { return {}; }
  std::string asset_url(const std::filesystem::path&) const override { return {}; }
  Result<std::filesystem::path> app_data_dir() const override { return std::filesystem::path("/tmp"); }
  void focus_main_window() override {}
  Result<void> notify(std::string_view, std::string_view) override { return {}; }
  Result<void> open_url(std::string_view) override { return {}; }
  Result<void> open_path(const std::filesystem::path&) override { return {}; }
};

std::string id(const char* prefix, int n) {
  char text[48];
  std::snprintf(text, sizeof text, "%s-%08d-4c1a-9d55", prefix, n);
  return text;
}

std::shared_ptr<ProjectionStore> big_model() {
  auto m = std::make_shared<ProjectionStore>();
  for (int i = 0; i < 50; ++i) m->categories[id("cat", i)] = {id("cat", i), "Category " + std::to_string(i), {}};
  for (int i = 0; i < 200; ++i) {
    m->fabrics[id("fab", i)] = {id("fab", i), "Fabric " + std::to_string(i), "Soft", {"f.jpg"}, {}, "II"};
  }
  for (int i = 0; i < 1000; ++i) {
    m->fabric_variants[id("var", i)] = {id("var", i), id("fab", i % 200), {}, "C" + std::to_string(i),
                                        "Colour " + std::to_string(i), {"v.jpg"}};
  }
  for (int i = 0; i < 5000; ++i) {
    ModelView model;
    model.model_id = id("mod", i);
    model.name = "Model " + std::to_string(i);
    model.category_id = id("cat", i % 50);
    model.images = {"m1.jpg", "m2.jpg"};
    model.functions = {{"bed", "Sleeps"}};
    model.specs = {{"Depth", "95 cm"}, {"Width", "210 cm"}};
    model.options = {{"Legs", {"oak", "steel"}}};
    model.description = "A model of the range";
    model.variant_ids = {id("var", i % 1000)};
    m->models[model.model_id] = std::move(model);
  }
  for (int i = 0; i < 100000; ++i) {
    ProductView p;
    p.product_id = id("prd", i);
    p.code = "CODE-" + std::to_string((i * 7919) % 100000);
    p.name = "Диван " + std::to_string(i);
    p.price = 1000.0 + i * 0.25;
    p.currency = "BGN";
    p.qty = i % 17;
    p.model_id = id("mod", i % 5000);
    p.fabric_variant_id = id("var", i % 1000);
    p.category_id = id("cat", i % 50);
    p.images = {"a.jpg", "b.jpg"};
    p.price_levels = {{"r-1", "f-1", "Firm One", "II", "F1", 1200.0, 800.0}};
    m->products[p.product_id] = std::move(p);
  }
  for (int i = 0; i < 50000; ++i) {
    OrderView o;
    o.order_id = id("ord", i);
    o.customer_email = "client" + std::to_string(i) + "@example.bg";
    o.amount = 99.5 + i;
    o.currency = "EUR";
    o.status = OrderStatus::Confirmed;
    o.created_at = "2024-05-01T10:00:" + std::to_string(10 + i % 50) + "Z";
    o.updated_at = o.created_at;
    o.customer_name = "Client " + std::to_string(i);
    m->orders[o.order_id] = std::move(o);
  }
  const std::string content(50 * 1024, 'Q');
  for (int i = 0; i < 200; ++i) {
    m->documents[id("doc", i)] = {id("doc", i), id("deal", i), id("ord", i), "invoice", 1, "invoice.html", "890.00",
                                  "BGN", content};
  }
  for (std::size_t i = 0; i < kViewCollectionCount; ++i) m->revisions[i] = 1;
  return m;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <class F>
double seconds(F&& f) {
  const auto start = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The peak resident size of the process so far, in MiB.
double peak_rss_mib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

// Brings the peak back down to the present resident size and returns it.
double peak_rss_reset() {
  std::ofstream("/proc/self/clear_refs") << "5";
  return peak_rss_mib();
}

void print(const char* name, double value, const char* unit) { std::printf("%s %.3f %s\n", name, value, unit); }
void print_count(const char* name, std::size_t value, const char* unit) { std::printf("%s %zu %s\n", name, value, unit); }

}  // namespace

int main() {
  log::Capture quiet("off");
  auto host = std::make_shared<DroppingHost>();
  AppState state;
  state.app_handle = host;
  auto model = big_model();
  *state.projection.lock() = model;

  // The peak memory of one full snapshot (after a first one, as a running
  // console sends them), before any tree is built.
  emit_full_snapshot(state);
  const double model_rss = peak_rss_reset();
  emit_full_snapshot(state);
  const double full_rss = peak_rss_mib();

  // Full snapshot against dumping the same trees, run by run in turn so that
  // both see the same load.
  constexpr int kFullRuns = 5;
  std::vector<double> full, full_dump;
  std::size_t full_bytes = 0, dump_bytes = 0;
  {
    json payload = json::object();
    json collections = json::object();
    for (std::size_t i = 0; i < kViewCollectionCount; ++i) {
      collections[std::string(kViewCollectionNames[i])] = collection_rows_json(*model, i);
    }
    payload["collections"] = std::move(collections);
    for (int run = 0; run < kFullRuns; ++run) {
      full.push_back(seconds([&] { emit_full_snapshot(state); }));
      full_dump.push_back(seconds([&] { dump_bytes = payload.dump().size(); }));
    }
  }
  full_bytes = host->last_size;

  // Where a full snapshot's time goes: the trees, the text, and (the rest)
  // freeing them again.
  std::vector<double> full_build, full_write;
  for (int run = 0; run < kFullRuns; ++run) {
    SnapshotPayload p;
    p.full = true;
    full_build.push_back(seconds([&] {
      for (std::size_t i = 0; i < kViewCollectionCount; ++i) p.collections[i] = collection_rows_json(*model, i);
    }));
    full_write.push_back(seconds([&] { (void)snapshot_payload_text(p); }));
  }

  // A delta of 10 changed products.
  constexpr int kDeltaRuns = 201;
  std::vector<double> delta, delta_dump;
  std::vector<std::string> keys;
  for (int i = 0; i < 10; ++i) keys.push_back(id("prd", i * 9973));
  for (int run = 0; run < kDeltaRuns; ++run) {
    {
      auto guard = state.projection.lock();
      (*guard)->revisions[collection_index(ViewCollection::Products)] += 1;
      for (const auto& key : keys) (*guard)->pending[collection_index(ViewCollection::Products)].record(key, false);
    }
    delta.push_back(seconds([&] { emit_snapshot_delta(state); }));
  }
  const std::size_t delta_bytes = host->last_size;
  {
    const json rows = delta_upsert_rows(*model, collection_index(ViewCollection::Products), keys);
    for (int run = 0; run < kDeltaRuns; ++run) delta_dump.push_back(seconds([&] { (void)rows.dump(); }));
  }

  // The snapshot answer.
  std::vector<double> answer;
  std::size_t answer_bytes = 0;
  for (int run = 0; run < kFullRuns; ++run) {
    answer.push_back(seconds([&] { answer_bytes = snapshot_answer_text(state).size(); }));
  }

  const double f = median(full), fd = median(full_dump), d = median(delta), dd = median(delta_dump);
  print("snapshot_full_ms", f * 1e3, "ms");
  print_count("snapshot_full_bytes", full_bytes, "bytes");
  print("snapshot_full_dump_ms", fd * 1e3, "ms");
  print_count("snapshot_full_dump_bytes", dump_bytes, "bytes");
  print("snapshot_full_ratio", f / fd, "x");
  print("snapshot_model_rss", model_rss, "MiB");
  print("snapshot_full_rss", full_rss, "MiB");
  print("snapshot_full_build_ms", median(full_build) * 1e3, "ms");
  print("snapshot_full_write_ms", median(full_write) * 1e3, "ms");
  print("snapshot_delta_us", d * 1e6, "us");
  print_count("snapshot_delta_bytes", delta_bytes, "bytes");
  print("snapshot_delta_dump_us", dd * 1e6, "us");
  print("snapshot_delta_ratio", d / dd, "x");
  print("snapshot_answer_ms", median(answer) * 1e3, "ms");
  print_count("snapshot_answer_bytes", answer_bytes, "bytes");
  return 0;
}
