/*
 * Takes commands off the bus and publishes facts in reply, while state_ gathers what those facts
 * say. start must succeed first, because it alone fills link_ and store_, which the other methods
 * use unchecked. After that run repeats step, step passes each delivery to handle, and handle
 * applies a fact to state_ or gives a command to answer. The store keeps the ids of answered
 * commands and the progress of the seeding, so a restart repeats neither.
 */
#include "standin.h"

#include <charconv>
#include <thread>

#include "base/log.h"
#include "envelope/envelope_decode.h"
#include "envelope/schema_registry.h"
#include "standin_envelope.h"

namespace brovask::standin {
namespace {

constexpr std::string_view kLog = "firm_standin";
constexpr std::string_view kCoreStream = "BROVASK_EVENTS";
constexpr std::string_view kTenantStreamPrefix = "BROVASK_T_";
constexpr std::string_view kSeedMark = "seeded-core-stream";
constexpr auto kStreamCheckEvery = std::chrono::seconds(2);

// The first stream of the topology counts as the core one; kCoreStream serves only when the
// topology lists none.
std::string core_stream(const BusTopology& topology) {
  return topology.streams.empty() ? std::string(kCoreStream) : topology.streams.front().name;
}

}  // namespace

// The order matters: follow needs the link, and the streams to follow come from the topology. A
// failure at any step returns its error, and the half-built object goes with its unique_ptr.
Result<std::unique_ptr<FirmStandin>> FirmStandin::start(const StandinOptions& options) {
  std::unique_ptr<FirmStandin> standin(new FirmStandin());
  standin->options_ = options;
  auto topology = load_topology(options.topology);
  if (!topology) return fail(topology.error().text());
  standin->topology_ = std::move(*topology);
  auto store = AnsweredStore::open(options.store.string());
  if (!store) return std::unexpected(store.error());
  standin->store_.emplace(std::move(*store));
  auto link = BusLink::connect(options.bus, "firm-standin");
  if (!link) return std::unexpected(link.error());
  standin->link_ = std::move(*link);
  for (const StreamDecl& stream : standin->topology_.streams)
    if (auto followed = standin->follow(stream.name); !followed) return std::unexpected(followed.error());
  if (auto tenants = standin->follow_tenant_streams(); !tenants) return std::unexpected(tenants.error());
  return standin;
}

Result<void> FirmStandin::follow(const std::string& stream) {
  auto floor = link_->follow(stream, options_.durable);
  if (!floor) return std::unexpected(floor.error());
  // What came before the consumer's position is known already: learn it.
  auto earlier = link_->read_stream(stream, *floor);
  if (!earlier) return std::unexpected(earlier.error());
  for (const Delivery& d : *earlier) {
    auto envelope = decode_envelope(d.payload);
    // Only facts change the state, so old commands are passed over here, as are messages that do
    // not decode; neither stops the stream from being followed.
    if (!envelope || answers_topic(envelope->type)) continue;
    state_.apply(envelope->id, envelope->type, envelope->data, message_tenant(d.subject, envelope->tags));
  }
  log::info(kLog, "following " + stream, {{"from", *floor + 1}, {"learnt", earlier->size()}});
  return {};
}

Result<void> FirmStandin::follow_tenant_streams() {
  // Set before the lookup, so that a failing one is also tried again only after kStreamCheckEvery
  // and not at every step.
  next_stream_check_ = std::chrono::steady_clock::now() + kStreamCheckEvery;
  auto names = link_->stream_names(std::string(kTenantStreamPrefix));
  if (!names) return std::unexpected(names.error());
  for (const std::string& name : *names)
    if (!link_->follows(name))
      if (auto followed = follow(name); !followed) return followed;
  return {};
}

Result<std::size_t> FirmStandin::seed(const std::vector<FactLine>& facts) {
  const std::string core = core_stream(topology_);
  auto created = link_->stream_created(core);
  if (!created) return std::unexpected(created.error());
  if (!*created) return fail("the stream " + core + " does not exist");
  // The mark names the stream (by its creation time) and how many facts it
  // has had, so that a seeding cut short goes on where it stopped.
  const std::string stamp = std::to_string(**created);
  auto mark = store_->mark(kSeedMark);
  if (!mark) return std::unexpected(mark.error());
  std::size_t done = 0;
  // With the stamp 1700, the mark "1700:3" gives done = 3, and publishing goes on at facts[3], the
  // fourth. A mark with another stamp belongs to a stream created at another time, so done stays 0
  // and everything is published.
  if (*mark && (*mark)->starts_with(stamp + ":")) {
    const std::string count = (*mark)->substr(stamp.size() + 1);
    if (count == "all") return std::size_t{0};
    std::from_chars(count.data(), count.data() + count.size(), done);
  }

  // Every fact is checked before the first is sent, so a bad line stops the seeding with nothing
  // published by this call. The loop below relies on this when it dereferences topic_from_name
  // unchecked.
  for (const FactLine& fact : facts) {
    auto topic = topic_from_name(fact.topic);
    if (!topic) return fail("line " + std::to_string(fact.line) + ": unknown topic " + fact.topic);
    if (auto valid = schema_registry().validate(fact.topic, fact.version, fact.data); !valid)
      return fail("line " + std::to_string(fact.line) + ": " + valid.error().text());
    if (fact.tenant)
      if (auto made = link_->ensure_stream(tenant_stream_name(*fact.tenant), {"brovask.t." + *fact.tenant + ".events.>"}); !made)
        return std::unexpected(made.error());
  }
  std::size_t published = 0;
  for (std::size_t i = done; i < facts.size(); ++i) {
    const FactLine& fact = facts[i];
    const Topic topic = *topic_from_name(fact.topic);
    auto subject = subject_for(topic, fact.tenant);
    if (!subject) return std::unexpected(subject.error());
    auto envelope = standin_envelope(kStandinSource, topic, fact.version, fact.data, nullptr, fact.tenant);
    if (!envelope) return std::unexpected(envelope.error());
    // The message id depends only on the stream and the line, so a fact sent again after a stop
    // between publish and set_mark can be recognised as a duplicate.
    auto sent = link_->publish(*subject, *envelope, "seed:" + stamp + ":" + std::to_string(fact.line));
    if (!sent) return std::unexpected(sent.error());
    // On a duplicate the bus keeps the earlier message, which has another event id; applying this
    // envelope too could take the same fact in twice.
    if (!sent->duplicate) state_.apply(envelope->id, envelope->type, envelope->data, fact.tenant);
    ++published;
    if (auto marked = store_->set_mark(kSeedMark, stamp + ":" + std::to_string(i + 1)); !marked)
      return std::unexpected(marked.error());
  }
  // From here on this stream counts as seeded, so facts added to the file later are not published
  // to it.
  if (auto marked = store_->set_mark(kSeedMark, stamp + ":all"); !marked) return std::unexpected(marked.error());
  log::info(kLog, "sample data published", {{"facts", published}});
  return published;
}

// A tenant alone is not enough: a topic that declares no tenant subject goes to its plain subject,
// without an error.
Result<std::string> FirmStandin::subject_for(Topic topic, const std::optional<std::string>& tenant) const {
  auto decl = topology_.topics.find(topic_name(topic));
  if (decl == topology_.topics.end()) return fail(TopologyError{TopologyError::Kind::UnknownTopic, std::string(topic_name(topic)), {}}.text());
  if (tenant && decl->second.tenant_subject) {
    auto resolved = resolve_subject(topology_, topic_name(topic), *tenant);
    if (!resolved) return fail(resolved.error().text());
    return resolved->subject;
  }
  return decl->second.subject;
}

// The command is recorded only after all its facts are out. An error on the way leaves it
// unrecorded, so its next delivery goes through the whole answer again.
Result<void> FirmStandin::answer(const EventEnvelope& command, const std::optional<std::string>& tenant) {
  auto done = store_->answered(command.id);
  if (!done) return std::unexpected(done.error());
  if (*done) {
    log::debug(kLog, "answered before: " + command.type, {{"command", command.id}});
    return {};
  }
  // The whole reply is worked out before any of its facts is applied to state_.
  Answer reply = answer_command(state_, Command{command.id, command.type, command.data, tenant});
  for (std::size_t i = 0; i < reply.facts.size(); ++i) {
    const AnswerFact& fact = reply.facts[i];
    auto subject = subject_for(fact.topic, tenant);
    if (!subject) return std::unexpected(subject.error());
    auto envelope = standin_envelope(kStandinSource, fact.topic, topic_version(fact.topic), fact.data, &command, tenant);
    if (!envelope) return std::unexpected(envelope.error());
    // A message id of its own per answer, so that publishing it again after
    // a failure half-way is taken as the same message.
    auto sent = link_->publish(*subject, *envelope, command.id + ":" + std::to_string(i));
    if (!sent) return std::unexpected(sent.error());
    if (!sent->duplicate) state_.apply(envelope->id, envelope->type, envelope->data, tenant);
    log::info(kLog, "answered " + command.type + " with " + envelope->type, {{"command", command.id}, {"subject", *subject}});
  }
  if (reply.facts.empty()) log::warn(kLog, "no answer to " + command.type + ": " + reply.note, {{"command", command.id}});
  // A command that got no facts is recorded too, so a repeat of it ends at the check above.
  return store_->record(command.id, command.type);
}

Result<void> FirmStandin::handle(const Delivery& delivery) {
  auto envelope = decode_envelope(delivery.payload);
  if (!envelope) {
    log::warn(kLog, "not an event: " + envelope.error().text(), {{"subject", delivery.subject}, {"seq", delivery.sequence}});
    // Success, so that step acknowledges the message; an error would only bring back something
    // that can never be decoded.
    return {};
  }
  const std::optional<std::string> tenant = message_tenant(delivery.subject, envelope->tags);
  if (answers_topic(envelope->type)) {
    if (envelope->source == kStandinSource) return {};
    return answer(*envelope, tenant);
  }
  state_.apply(envelope->id, envelope->type, envelope->data, tenant);
  // A new tenant may bring a new stream; clearing the time makes the check at the end of this step
  // due at once.
  if (envelope->type == "iam.tenant.provisioned" || envelope->type == "iam.tenant.created")
    next_stream_check_ = std::chrono::steady_clock::time_point{};
  return {};
}

// The first failure ends the handling of the batch: if the third of five deliveries fails, two are
// acknowledged and three released.
Result<void> FirmStandin::step(std::chrono::milliseconds wait) {
  std::vector<Delivery> deliveries = link_->next(wait);
  Result<void> outcome;
  for (Delivery& d : deliveries) {
    if (outcome) outcome = handle(d);
    // A message not handled comes again once its acknowledgement is overdue.
    if (outcome) link_->ack(d);
    else BusLink::release(d);
  }
  if (!outcome) return outcome;
  if (std::chrono::steady_clock::now() >= next_stream_check_) return follow_tenant_streams();
  return {};
}

// An error does not end the loop. The flag is read only between steps, so a stop waits for the
// current step and any pause after an error.
void FirmStandin::run(const std::atomic<bool>& stop) {
  while (!stop.load()) {
    if (auto stepped = step(std::chrono::milliseconds(100)); !stepped) {
      log::error(kLog, stepped.error().message);
      // Keeps a lasting failure from filling the log and spinning the loop.
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  }
}

}  // namespace brovask::standin
