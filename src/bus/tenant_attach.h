#pragma once
// Finding the active tenant's stream and checking the tenant cache against it.
#include <nats/nats.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/app_state.h"

namespace brovask {

// The attached tenant stream.
struct TenantStream {
  std::string name;
  std::vector<std::string> filters;
};

struct AttachError {
  std::string text;
  // The stream disagreed with the cache and the projection was reset: the
  // session's consumers read positions the model no longer has.
  bool reset = false;
};

using AttachResult = std::expected<std::optional<TenantStream>, AttachError>;

// At least 2 characters of a-z, 0-9 and "-".
bool is_stream_tenant_id(std::string_view tenant_id);
// "BROVASK_T_" and the id with "-" turned into "_", upper-cased.
std::string tenant_stream_name(std::string_view tenant_id);
// "brovask.t.<id>.events.>".
std::string tenant_filter_subject(std::string_view tenant_id);

// A stream's first and last sequence (one stream-information request), or
// nothing when the request fails.
std::optional<std::pair<std::uint64_t, std::uint64_t>> fetch_stream_head(jsCtx* js, const std::string& stream);

// True when a stream whose first sequence is `first` no longer holds
// messages after the watermark: something unseen was purged.
inline bool purged_past(std::uint64_t first, std::uint64_t watermark) {
  return watermark != 0 && first > watermark + 1;
}

// Nothing: no usable tenant id, or no such stream (core-only). An error:
// the stream's state could not be read, or it disagrees with the cache
// (then the projection was reset).
AttachResult attach_tenant_stream(jsCtx* js, AppState& state, const std::string& tenant_id, std::uint64_t generation);

}  // namespace brovask
