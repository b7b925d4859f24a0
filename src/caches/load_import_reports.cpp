// Fabric-group import reports: one JSON record per import, read strictly.
#include <array>

#include "caches/cache_loaders.h"
#include "caches/cache_json.h"

namespace brovask {

namespace {

// Rows are appended as they arrive, so this ordering by import_id is also the order of the
// returned vector.
constexpr std::string_view kSelectReports = "SELECT report FROM fabric_group_imports ORDER BY import_id";

// The whole import record as the cache stores it.
struct CachedImportReport : FabricGroupImportView {};

}  // namespace

template <>
struct JsonRecord<CachedImportReport> {
  using R = FabricGroupImportView;
  static constexpr std::string_view name = "FabricGroupImportView";
  static constexpr auto fields = std::tuple{
      json_field("importId", &R::import_id),
      json_field("kind", &R::kind).or_default(),
      json_field("startedAt", &R::started_at),
      json_field("status", &R::status),
      json_field("reason", &R::reason),
      json_field("priceEur", &R::price_eur),
      json_field("assignedTotal", &R::assigned_total),
      json_field("unmatchedTotal", &R::unmatched_total),
      json_field("companies", &R::companies),
      json_field("unmatched", &R::unmatched),
      json_field("skipped", &R::skipped),
      json_field("files", &R::files),
  };
};

namespace {

}  // namespace

// One bad row fails the whole load: the reports gathered before it are dropped and the error is
// returned. An empty table gives an empty vector.
LoadResult<std::vector<FabricGroupImportView>> cache_load_import_reports(Database& db) {
  auto st = load_prepare(db, kSelectReports);
  if (!st) return std::unexpected(std::move(st.error()));
  RowReader r(*st);
  std::vector<FabricGroupImportView> reports;
  while (r.next(db)) {
    std::string text = r.text(0);
    // Checked before parsing, so that a failed column read is reported as itself and not as a JSON
    // error.
    if (!r.ok()) break;
    auto report = read_json<CachedImportReport>(text);
    if (!report) {
      // Storing the decode error in the reader lets it leave by the same check after the loop as a
      // read error.
      r.fail_content(CacheError::headers(std::move(report.error().message)));
      break;
    }
    reports.push_back(std::move(*report));
  }
  // The loop also ends when next() fails, so only ok() tells a finished table from a broken one.
  if (!r.ok()) return std::unexpected(std::move(r).failure());
  return reports;
}

}  // namespace brovask
