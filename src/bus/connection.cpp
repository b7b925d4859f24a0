/*
 * Opens the TLS connection to the bus and turns the client's connection callbacks into application
 * state. connect_bus builds the options, registers the callbacks with a raw pointer to one
 * ConnectionEvents, connects, and hands both to a BusConnection, which holds the events until it
 * is destroyed. A loss marks the events and shows Reconnecting; the next connect clears the mark,
 * shows Connected and wakes the session. The destructor closes the connection and waits up to 10
 * seconds for on_closed before destroying it.
 */
#include "bus/connection.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "bus/bus_status.h"
#include "bus/ordered_consumer.h"
#include "outbox/payload_limit.h"

namespace brovask {

// Shared by every callback invocation of one connection. Freed after the
// connection's closed callback, the last one the client makes.
struct ConnectionEvents {
  // Weak, so that the callbacks do not keep the application state alive; once it is gone they
  // return without doing anything.
  std::weak_ptr<AppState> state;
  // Set by a loss and taken by the next connect, which tells a regained connection from the first
  // one.
  std::atomic<bool> connection_lost{false};
  std::atomic<bool> closing{false};
  std::mutex mutex;
  std::condition_variable cv;
  bool closed = false;
};

namespace {

void on_disconnected(natsConnection*, void* closure) {
  auto* e = static_cast<ConnectionEvents*>(closure);
  if (e->closing) return;
  auto state = e->state.lock();
  if (!state) return;
  e->connection_lost = true;
  set_bus_status(*state, BusState::Reconnecting, "connection lost — retrying");
}

void on_connected(natsConnection* nc, void* closure) {
  auto* e = static_cast<ConnectionEvents*>(closure);
  if (e->closing) return;
  auto state = e->state.lock();
  if (!state) return;
  remember_max_payload(*state, natsConnection_GetMaxPayload(nc));
  set_bus_status(*state, BusState::Connected, std::nullopt);
  // exchange returns the old value and clears it, so one loss causes one resync and the first
  // connection causes none.
  if (e->connection_lost.exchange(false)) state->resync_notify.notify();
}

void on_closed(natsConnection*, void* closure) {
  auto* e = static_cast<ConnectionEvents*>(closure);
  {
    std::lock_guard g(e->mutex);
    e->closed = true;
  }
  e->cv.notify_all();
}

struct OptionsDeleter {
  void operator()(natsOptions* o) const { natsOptions_Destroy(o); }
};

}  // namespace

std::vector<std::string> bus_server_urls(std::string_view urls) {
  std::vector<std::string> out;
  while (!urls.empty()) {
    std::string_view url = urls.substr(0, urls.find(','));
    // The extra 1 takes the comma along, and min covers the last entry, which has none: "a,b"
    // loses 2 characters, then 1.
    urls.remove_prefix(std::min(urls.size(), url.size() + 1));
    while (!url.empty() && (url.front() == ' ' || url.front() == '\t')) url.remove_prefix(1);
    while (!url.empty() && (url.back() == ' ' || url.back() == '\t')) url.remove_suffix(1);
    if (!url.empty()) out.emplace_back(url);
  }
  return out;
}

std::string expected_tls_host(std::string_view urls) {
  std::string_view url = urls.substr(0, urls.find(','));
  while (!url.empty() && url.front() == ' ') url.remove_prefix(1);
  while (!url.empty() && url.back() == ' ') url.remove_suffix(1);
  if (auto p = url.find("://"); p != std::string_view::npos) url.remove_prefix(p + 3);
  if (auto p = url.find_first_of("/?"); p != std::string_view::npos) url = url.substr(0, p);
  if (auto p = url.rfind('@'); p != std::string_view::npos) url.remove_prefix(p + 1);
  // An IPv6 address holds colons itself, so it is taken from between its brackets instead of being
  // cut at the first colon. An unclosed bracket gives the empty text.
  if (!url.empty() && url.front() == '[') {
    auto close = url.find(']');
    return close == std::string_view::npos ? std::string() : std::string(url.substr(1, close - 1));
  }
  return std::string(url.substr(0, url.find(':')));
}

BusConnection::BusConnection(natsConnection* nc, std::shared_ptr<ConnectionEvents> events)
    : nc_(nc), events_(std::move(events)) {}

BusConnection::~BusConnection() {
  // Must come before the close, or the disconnect that the close causes would be shown as
  // Reconnecting.
  events_->closing = true;
  natsConnection_Close(nc_);
  {
    // The closed callback comes from the client's own thread; after it no
    // other callback of this connection runs.
    std::unique_lock g(events_->mutex);
    events_->cv.wait_for(g, std::chrono::seconds(10), [&] { return events_->closed; });
  }
  natsConnection_Destroy(nc_);
}

Result<std::unique_ptr<BusConnection>> connect_bus(const AppStateHandle& state) {
  const AppConfig& config = state->config;
  natsOptions* raw = nullptr;
  if (natsStatus s = natsOptions_Create(&raw); s != NATS_OK) return fail(nats_error_text(s));
  std::unique_ptr<natsOptions, OptionsDeleter> opts(raw);
  auto events = std::make_shared<ConnectionEvents>();
  events->state = state;

  if (config.nats_ca_file.empty())
    return fail("TLS is required: NATS_CA_FILE names no CA certificate file");
  // The client takes one address per entry of its server list (a single
  // URL option would read the whole list as one malformed address).
  std::vector<std::string> servers = bus_server_urls(config.nats_url);
  if (servers.empty()) return fail("NATS_URL names no server address");
  // These pointers borrow the text of `servers`, which must stay unchanged until the options have
  // been given the list.
  std::vector<const char*> server_ptrs;
  for (const auto& url : servers) server_ptrs.push_back(url.c_str());
  // Each later step runs only while s is still NATS_OK, so the first failure is the one reported
  // by the single check after the last option.
  natsStatus s = natsOptions_SetServers(opts.get(), server_ptrs.data(), static_cast<int>(server_ptrs.size()));
  if (s == NATS_OK) s = natsOptions_SetName(opts.get(), std::string(kBusClientName).c_str());
  if (s == NATS_OK) s = natsOptions_SetUserInfo(opts.get(), config.nats_user.c_str(), config.nats_password.c_str());
  if (s == NATS_OK) s = natsOptions_SetSecure(opts.get(), true);
  if (s == NATS_OK) s = natsOptions_LoadCATrustedCertificates(opts.get(), config.nats_ca_file.c_str());
  // The certificate of every server must name the host that was dialled:
  // the client checks each server against its own address; one address is
  // named to it explicitly as well. (Pinning the first host for a list would
  // refuse every other server of it.)
  if (servers.size() == 1) {
    std::string host = expected_tls_host(servers.front());
    if (s == NATS_OK && !host.empty()) s = natsOptions_SetExpectedHostname(opts.get(), host.c_str());
  }
  // A negative limit lets the client go on trying to reconnect without end.
  if (s == NATS_OK) s = natsOptions_SetMaxReconnect(opts.get(), -1);
  if (s == NATS_OK) s = natsOptions_SetDisconnectedCB(opts.get(), on_disconnected, events.get());
  if (s == NATS_OK) s = natsOptions_SetReconnectedCB(opts.get(), on_connected, events.get());
  if (s == NATS_OK) s = natsOptions_SetClosedCB(opts.get(), on_closed, events.get());
  // The same callback serves the first background connect and every reconnect; connection_lost
  // tells them apart.
  if (s == NATS_OK) s = natsOptions_SetRetryOnFailedConnect(opts.get(), true, on_connected, events.get());
  if (s != NATS_OK) return fail(nats_error_text(s));

  natsConnection* nc = nullptr;
  s = natsConnection_Connect(&nc, opts.get());
  // NATS_NOT_YET_CONNECTED counts as success here: the client goes on trying in the background.
  if (s != NATS_OK && s != NATS_NOT_YET_CONNECTED) {
    if (nc != nullptr) natsConnection_Destroy(nc);
    return fail(nats_error_text(s));
  }
  if (s == NATS_OK) remember_max_payload(*state, natsConnection_GetMaxPayload(nc));
  // From here on the BusConnection owns nc, so a failure to build the client below closes and
  // destroys it through the destructor.
  auto connection = std::make_unique<BusConnection>(nc, std::move(events));
  try {
    connection->client_ = std::make_shared<LiveClient>(nc);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return connection;
}

}  // namespace brovask
