#include "support/identity_standin_bus.h"

#include <iostream>
#include <set>

#include "base/uuid.h"
#include "envelope/envelope_decode.h"
#include "envelope/schema_registry.h"
#include "standin_envelope.h"

namespace brovask::testing {
namespace {

using nlohmann::json;
// handle() passes over messages that bear this source, so the facts sent from here are not taken
// for commands.
constexpr std::string_view kSource = "identity-standin";

std::string text_of(const json& data, std::string_view key) {
  auto it = data.find(key);
  return it != data.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A tenant id from a display name: lower-case ASCII letters and digits,
// runs of anything else as one "-".
std::string tenant_slug(std::string_view name) {
  // "Site 12 / North" becomes "site-12-north": the blank after 12 gives the dash, and the slash
  // and the blank after it find one already there. A name that leaves fewer than two characters
  // gives "site".
  std::string slug;
  for (char c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) slug += c;
    else if (!slug.empty() && slug.back() != '-') slug += '-';
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  return slug.size() >= 2 ? slug : "site";
}

void note(const std::string& text) { std::cerr << "identity-standin: " << text << std::endl; }

// A command answered by no fact: said on the log, and done with.
Result<void> skipped(const std::string& why) {
  // Success makes run() acknowledge the command; an error would bring it back again and again.
  note(why);
  return {};
}

}  // namespace

Result<std::unique_ptr<IdentityBus>> IdentityBus::start(IdentityStandin& standin, const standin::BusSettings& bus,
                                                        const std::filesystem::path& topology, const std::string& durable) {
  std::unique_ptr<IdentityBus> side(new IdentityBus(standin));
  auto loaded = load_topology(topology);
  if (!loaded) return fail(loaded.error().text());
  side->topology_ = std::move(*loaded);
  auto link = standin::BusLink::connect(bus, "identity-standin");
  if (!link) return std::unexpected(link.error());
  side->link_ = std::move(*link);
  // Later calls take streams.front() without a test, so an empty list has to end here.
  if (side->topology_.streams.empty()) return fail("the topology names no stream");
  if (auto announced = side->announce_tenants(); !announced) return std::unexpected(announced.error());
  auto followed = side->link_->follow(side->topology_.streams.front().name, durable, "brovask.events.iam.>");
  if (!followed) return std::unexpected(followed.error());
  standin.on_setup([raw = side.get()](const StandinUser& admin) {
    auto correlation = new_uuid_text();
    std::lock_guard guard(raw->set_ups_mutex_);
    raw->set_ups_.push_back({admin, correlation ? *correlation : "setup-" + admin.userId});
  });
  side->thread_ = std::thread([raw = side.get()] { raw->run(); });
  return side;
}

IdentityBus::~IdentityBus() {
  standin_.on_setup(nullptr);
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
}

Result<void> IdentityBus::announce_tenants() {
  json tenants;
  {
    std::lock_guard guard(standin_.mutex_);
    tenants = standin_.tenants_;
  }
  if (tenants.empty()) return {};
  const std::string core = topology_.streams.front().name;
  auto decl = topology_.topics.find(topic_name(Topic::IamTenantCreated));
  if (decl == topology_.topics.end()) return fail("topic iam.tenant.created is not declared");
  auto earlier = link_->read_subject(core, decl->second.subject);
  if (!earlier) return std::unexpected(earlier.error());
  // Each start makes new correlation ids and thus new message ids, so the facts already stored are
  // what tells a known tenant from a new one.
  std::set<std::string> known;
  for (const standin::Delivery& d : *earlier)
    if (auto fact = decode_envelope(d.payload)) known.insert(text_of(fact->data, "tenantId"));
  for (const json& tenant : tenants) {
    const std::string id = text_of(tenant, "id");
    if (id.empty() || known.contains(id)) continue;
    auto correlation = new_uuid_text();
    if (!correlation) return std::unexpected(correlation.error());
    const std::string stream = standin::tenant_stream_name(id);
    if (auto made = link_->ensure_stream(stream, {"brovask.t." + id + ".events.>"}); !made) return made;
    if (auto r = publish(Topic::IamTenantCreated,
                         {{"tenantId", id}, {"name", text_of(tenant, "name")}, {"type", text_of(tenant, "type")}},
                         *correlation);
        !r)
      return r;
    if (auto r = publish(Topic::IamTenantProvisioned, {{"tenantId", id}, {"stream", stream}, {"database", "brovask_" + id}},
                         *correlation);
        !r)
      return r;
    note("tenant " + id + " published");
  }
  return {};
}

void IdentityBus::publish_set_ups() {
  std::vector<SetUp> waiting;
  {
    std::lock_guard guard(set_ups_mutex_);
    // Swapping the queue out lets new set-ups come in while these are sent.
    waiting.swap(set_ups_);
  }
  std::vector<SetUp> failed;
  for (SetUp& set_up : waiting) {
    if (auto done = publish_set_up(set_up); !done) {
      note("set-up of " + set_up.admin.username + " not yet published: " + done.error().message);
      failed.push_back(std::move(set_up));
    }
  }
  if (failed.empty()) return;
  std::lock_guard guard(set_ups_mutex_);
  // Failed ones go back in front of those queued meanwhile, which keeps their order for the next
  // round.
  set_ups_.insert(set_ups_.begin(), std::make_move_iterator(failed.begin()), std::make_move_iterator(failed.end()));
}

Result<void> IdentityBus::publish_set_up(const SetUp& set_up) {
  const StandinUser& admin = set_up.admin;
  json tenants;
  std::string active;
  {
    std::lock_guard guard(standin_.mutex_);
    tenants = standin_.tenants_;
    active = standin_.active_tenant_.value_or("");
  }
  // The message ids come from the set-up's correlation id, so that a round
  // tried again stores nothing twice.
  if (auto r = publish(Topic::IamUserCreated,
                       {{"userId", admin.userId}, {"email", admin.email}, {"name", admin.name}, {"role", admin.role},
                        {"tenantId", active}, {"username", admin.username}},
                       set_up.correlation);
      !r)
    return r;
  for (const json& tenant : tenants) {
    const std::string id = text_of(tenant, "id");
    if (id.empty()) continue;
    if (auto r = publish(Topic::IamTenantAssigned,
                         {{"tenantId", id}, {"userId", admin.userId}, {"email", admin.email}, {"role", admin.role}},
                         set_up.correlation);
        !r)
      return r;
  }
  return {};
}

// stop_ is looked at between rounds only, so a batch already fetched is handled to its end.
void IdentityBus::run() {
  while (!stop_.load()) {
    publish_set_ups();
    for (standin::Delivery& d : link_->next(std::chrono::milliseconds(100))) {
      if (auto handled = handle(d); !handled) {
        note(handled.error().message);
        standin::BusLink::release(d);  // comes again later
      } else {
        link_->ack(d);
      }
    }
  }
}

// The command's id is the key, so a command delivered again yields the same message id for the
// same fact.
Result<void> IdentityBus::publish(Topic topic, json data, const EventEnvelope& command) {
  return publish_envelope(topic, std::move(data), &command, command.id);
}

Result<void> IdentityBus::publish(Topic topic, json data, const std::string& correlation) {
  return publish_envelope(topic, std::move(data), nullptr, correlation);
}

Result<void> IdentityBus::publish_envelope(Topic topic, json data, const EventEnvelope* command,
                                          const std::string& key) {
  // One message id per key, topic and tenant: the bus keeps one copy of a fact sent again.
  const std::string message_id = key + ":" + std::string(topic_name(topic)) + ":" + text_of(data, "tenantId");
  // A payload that fails validation would fail again on each try, so it is logged and counted as
  // done. The message id above has to be built before data is moved away below.
  if (auto valid = validate_command_payload(topic, topic_version(topic), data); !valid) {
    note("not published: " + valid.error().text());
    return {};
  }
  auto decl = topology_.topics.find(topic_name(topic));
  if (decl == topology_.topics.end()) return fail("topic " + std::string(topic_name(topic)) + " is not declared");
  auto envelope = standin::standin_envelope(kSource, topic, topic_version(topic), std::move(data), command, std::nullopt);
  if (!envelope) return std::unexpected(envelope.error());
  if (!command) envelope->correlation_id = key;
  auto sent = link_->publish(decl->second.subject, *envelope, message_id);
  if (!sent) return std::unexpected(sent.error());
  return {};
}

// Returns success also for what it does not act on, such as an unreadable payload or a fact, so
// that only a failed attempt comes back.
Result<void> IdentityBus::handle(const standin::Delivery& delivery) {
  auto decoded = decode_envelope(delivery.payload);
  if (!decoded || decoded->source == kSource) return {};
  const EventEnvelope& command = *decoded;
  const json& d = command.data;
  const std::string& type = command.type;
  IdentityStandin& s = standin_;

  if (type == "iam.tenant.create") {
    const std::string name = text_of(d, "name");
    const int qty = d.value("qty", 1);
    // A quantity of 3 for "North" makes "North 1" to "North 3", with the ids north-1 to north-3 if
    // those are free; 0 or less makes none.
    for (int i = 1; i <= qty; ++i) {
      const std::string display = qty > 1 ? name + " " + std::to_string(i) : name;
      std::string id;
      {
        // The id is chosen and its tenant added under one lock, so nobody can take the id in
        // between; the bus calls come after it is released.
        std::lock_guard guard(s.mutex_);
        const std::string base = tenant_slug(display);
        id = base;
        // For the base north this tries north, then north-2, then north-3, until one is free.
        for (int n = 2;; ++n) {
          bool taken = false;
          for (const json& t : s.tenants_) taken = taken || text_of(t, "id") == id;
          if (!taken) break;
          id = base + "-" + std::to_string(n);
        }
        s.tenants_.push_back({{"id", id}, {"name", display}, {"type", text_of(d, "type")}, {"status", "provisioned"},
                              {"role", "admin"}, {"switchable", true}});
      }
      // The stream first, so that the tenant's first fact finds it.
      const std::string stream = standin::tenant_stream_name(id);
      if (auto made = link_->ensure_stream(stream, {"brovask.t." + id + ".events.>"}); !made) return made;
      if (auto r = publish(Topic::IamTenantCreated, {{"tenantId", id}, {"name", display}, {"type", text_of(d, "type")}}, command); !r)
        return r;
      if (auto r = publish(Topic::IamTenantProvisioned, {{"tenantId", id}, {"stream", stream}, {"database", "brovask_" + id}}, command);
          !r)
        return r;
    }
    return {};
  }

  // Held to the end of the method, publishing included, so the pointers into users_ that follow
  // stay good; publish() does not take this lock.
  std::lock_guard guard(s.mutex_);
  auto tenant_known = [&](const std::string& id) {
    for (const json& t : s.tenants_)
      if (text_of(t, "id") == id) return true;
    return false;
  };
  auto user = [&](const std::string& id) -> StandinUser* {
    for (StandinUser& u : s.users_)
      if (u.userId == id) return &u;
    return nullptr;
  };
  auto drop_tokens = [&](const std::string& username) { std::erase_if(s.tokens_, [&](const auto& t) { return t.second == username; }); };
  const std::string tenant = text_of(d, "tenantId");
  const std::string user_id = text_of(d, "userId");

  if (type == "iam.tenant.delete") {
    if (!tenant_known(tenant)) return skipped("no tenant " + tenant);
    json kept = json::array();
    for (const json& t : s.tenants_)
      if (text_of(t, "id") != tenant) kept.push_back(t);
    s.tenants_ = std::move(kept);
    // my-tenants then leaves the active id out instead of naming a tenant that is gone.
    if (s.active_tenant_ == tenant) s.active_tenant_.reset();
    return publish(Topic::IamTenantDeleted, {{"tenantId", tenant}}, command);
  }
  if (type == "iam.tenant.switch") {
    if (!tenant_known(tenant)) return skipped("no tenant " + tenant);
    s.active_tenant_ = tenant;
    // Drops a switch still waiting for its polls, which would undo this one.
    s.next_active_.reset();
    const std::string actor = text_of(d, "actorUserId");
    return publish(Topic::IamTenantSwitched, {{"userId", actor.empty() ? "unknown" : actor}, {"tenantId", tenant}}, command);
  }
  if (type == "iam.tenant.assign" || type == "iam.tenant.unassign") {
    StandinUser* u = user(user_id);
    if (!u || !tenant_known(tenant)) return skipped("no user " + user_id + " or no tenant " + tenant);
    if (type == "iam.tenant.unassign") return publish(Topic::IamTenantUnassigned, {{"tenantId", tenant}, {"userId", user_id}}, command);
    return publish(Topic::IamTenantAssigned,
                   {{"tenantId", tenant}, {"userId", user_id}, {"email", u->email}, {"role", text_of(d, "role")}}, command);
  }
  if (type == "iam.account.create") {
    StandinUser created;
    created.email = text_of(d, "email");
    // Without a user name, the part of the e-mail address before the "@" serves, or the whole text
    // if it has none.
    created.username = text_of(d, "username").empty() ? created.email.substr(0, created.email.find('@')) : text_of(d, "username");
    for (const StandinUser& u : s.users_)
      if (u.username == created.username || u.email == created.email)
        return skipped("account " + created.username + " exists already");
    created.pin = text_of(d, "pin");
    created.name = text_of(d, "name");
    created.role = text_of(d, "role");
    created.userId = "user-" + std::to_string(next_user_++);
    created.permissions = s.permissions_of_role(created.role);
    s.users_.push_back(created);
    s.needs_setup_ = false;
    return publish(Topic::IamUserCreated,
                   {{"userId", created.userId}, {"email", created.email}, {"name", created.name}, {"role", created.role},
                    {"tenantId", tenant.empty() ? s.active_tenant_.value_or("") : tenant}, {"username", created.username}},
                   command);
  }
  StandinUser* u = user(user_id);
  // The branches below use u without a test; a null one ends here, since all of them are
  // iam.account types.
  if (type.starts_with("iam.account.") && !u) return skipped("no user " + user_id);
  if (type == "iam.account.role") {
    u->role = text_of(d, "role");
    // Without a role table the account keeps the permissions it had.
    if (s.role_permissions_) u->permissions = s.permissions_of_role(u->role);
    return publish(Topic::IamUserRoleChanged, {{"userId", user_id}, {"email", u->email}, {"role", u->role}}, command);
  }
  if (type == "iam.account.ban") {
    // The flag refuses the next sign-in, and dropping the tokens makes my-access answer 401 to
    // sessions already open.
    u->banned = true;
    drop_tokens(u->username);
    return publish(Topic::IamUserBanned, {{"userId", user_id}, {"email", u->email}}, command);
  }
  if (type == "iam.account.unban") {
    u->banned = false;
    return publish(Topic::IamUserUnbanned, {{"userId", user_id}, {"email", u->email}}, command);
  }
  if (type == "iam.account.revoke") {
    // Ends the open sessions but leaves the ban flag alone, so an account that is not banned can
    // sign in again.
    drop_tokens(u->username);
    return publish(Topic::IamSessionRevoked, {{"userId", user_id}, {"sessionId", "all"}}, command);
  }
  if (type == "iam.account.remove") {
    drop_tokens(u->username);
    // Copied first, since the erase below leaves u pointing at another account or past the end.
    const std::string email = u->email;
    std::erase_if(s.users_, [&](const StandinUser& x) { return x.userId == user_id; });
    return publish(Topic::IamUserDeleted, {{"userId", user_id}, {"email", email}}, command);
  }
  return {};  // a fact, or a command of no one here
}

}  // namespace brovask::testing
