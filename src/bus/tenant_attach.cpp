/*
 * Decides whether a tenant's event stream can be followed from where the local cache stands. The
 * id is checked first, because the stream name and the filter subject are both built from it. The
 * stream's first and last sequence are then compared with the stored tenant watermark: a mismatch
 * resets the projection and returns an error, while agreement records the tenant as attached and
 * returns the stream with its one filter.
 */
#include "bus/tenant_attach.h"

#include "base/log.h"
#include "bus/ordered_consumer.h"
#include "caches/cache_meta.h"
#include "caches/hydration.h"

namespace brovask {
namespace {

// The longest value, 2^64-1, has 20 digits, so 24 bytes are enough. to_chars writes no terminator;
// its end pointer bounds the string.
std::string decimal(std::uint64_t v) {
  char buf[24];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

}  // namespace

bool is_stream_tenant_id(std::string_view id) {
  if (id.size() < 2) return false;
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

std::string tenant_stream_name(std::string_view id) {
  std::string name = "BROVASK_T_";
  // acme-7 gives BROVASK_T_ACME_7. A valid id holds no upper-case letter or underscore, so two
  // different valid ids cannot share a name.
  for (char c : id) name += c == '-' ? '_' : (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return name;
}

// A valid id has no dot or wildcard, so it stays one token of the subject.
std::string tenant_filter_subject(std::string_view id) { return "brovask.t." + std::string(id) + ".events.>"; }

namespace {

Result<std::pair<std::uint64_t, std::uint64_t>> stream_head(jsCtx* js, const std::string& stream) {
  jsStreamInfo* si = nullptr;
  jsErrCode jerr = static_cast<jsErrCode>(0);
  natsStatus s = js_GetStreamInfo(&si, js, stream.c_str(), nullptr, &jerr);
  if (s != NATS_OK) return fail(nats_error_text(s));
  // Copied out first, because the destroy below frees the structure that holds them.
  std::pair<std::uint64_t, std::uint64_t> head{si->State.FirstSeq, si->State.LastSeq};
  jsStreamInfo_Destroy(si);
  return head;
}

}  // namespace

std::optional<std::pair<std::uint64_t, std::uint64_t>> fetch_stream_head(jsCtx* js, const std::string& stream) {
  auto head = stream_head(js, stream);
  if (!head) return std::nullopt;
  return *head;
}

AttachResult attach_tenant_stream(jsCtx* js, AppState& state, const std::string& tenant_id,
                                  std::uint64_t generation) {
  if (!is_stream_tenant_id(tenant_id)) return std::optional<TenantStream>{};
  std::string name = tenant_stream_name(tenant_id);
  // The lookup: a stream that cannot be found (for whatever reason) is one
  // not provisioned yet.
  auto head = stream_head(js, name);
  if (!head) {
    log::info(log::kBus, "tenant stream " + name + " not provisioned yet — continuing core-only",
              {{"tenant", tenant_id}});
    return std::optional<TenantStream>{};
  }
  auto [first, last] = *head;
  // A missing or unreadable watermark is 0, which passes both checks below, so an empty cache
  // attaches wherever the stream stands.
  std::uint64_t w = read_tenant_watermark(state);
  if (last < w) {
    log::warn(log::kBus,
              "tenant stream head (" + decimal(last) + ") is behind the local cache (" + decimal(w) +
                  ") — the tenant log was rewound (tenant re-provisioned?); rebuilding the projection from the new log",
              {{"tenant", tenant_id}});
    projection_reset(state, generation);
    return std::unexpected(AttachError{"tenant log rewound — rebuilding the projection", true});
  }
  // With a watermark of 10, a first sequence of 11 follows on without a gap, while 12 means
  // message 11 is gone.
  if (purged_past(first, w)) {
    log::warn(log::kBus,
              "tenant stream first_seq (" + decimal(first) + ") is past the local cache (" + decimal(w) +
                  ") — out-of-band purge; rebuilding the projection from the remaining log",
              {{"tenant", tenant_id}});
    projection_reset(state, generation);
    return std::unexpected(AttachError{"tenant log purged — rebuilding the projection", true});
  }
  state.attached_tenants.lock()->insert(tenant_id);
  log::info(log::kBus, "tenant stream attached", {{"tenant", tenant_id}, {"stream", name}});
  return std::optional<TenantStream>(TenantStream{name, {tenant_filter_subject(tenant_id)}});
}

}  // namespace brovask
