/*
 * Turns the raw text of a received message into a checked EventEnvelope, or into an IngestError
 * that says why it was refused. decode_envelope makes one pass over the top-level object and sorts
 * the known members into a Members record, dropping the rest; envelope_of then checks that record
 * in a fixed order and moves the values out. Broken JSON is therefore reported ahead of a failed
 * envelope check, wherever in the text it stands. The checks for event type names and date-times
 * keep no state and can be called on their own.
 */
#include "envelope/envelope_decode.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "base/json_read.h"
#include "base/unicode.h"
#include "base/uuid.h"

namespace brovask {

using nlohmann::json;

IngestError IngestError::invalid_json(std::string reader_error) {
  return {Kind::InvalidJson, std::move(reader_error), {}, 0, 0};
}
IngestError IngestError::envelope(std::string check) {
  return {Kind::Envelope, std::move(check), {}, 0, 0};
}
IngestError IngestError::no_upcaster(std::string type, std::uint32_t version, std::uint32_t next) {
  return {Kind::NoUpcaster, {}, std::move(type), version, next};
}
IngestError IngestError::schema(PayloadSchemaError error) {
  return {Kind::Schema, std::move(error.message), std::move(error.topic), error.version, 0};
}

std::string IngestError::text() const {
  switch (kind) {
    case Kind::InvalidJson: return "payload is not valid JSON: " + detail;
    case Kind::Envelope: return "envelope validation failed: " + detail;
    case Kind::NoUpcaster:
      return "no upcaster for " + type + " v" + std::to_string(version) + " -> v" +
             std::to_string(next_version);
    // Rebuilds the schema error so that its own text() decides the wording; the braces take topic,
    // message and version in that order.
    case Kind::Schema: return PayloadSchemaError{type, detail, version}.text();
  }
  return detail;
}

// The length test comes first because front() and back() need a non-empty text; it also refuses
// single letters. "order.v2" passes, "2order" and "order." fail on their ends, and "a..b" passes
// because neighbouring dots are not compared.
bool is_event_type_name(std::string_view text) {
  auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (text.size() < 2 || !lower(text.front())) return false;
  if (!lower(text.back()) && !digit(text.back())) return false;
  return std::all_of(text.begin(), text.end(),
                     [&](char c) { return lower(c) || digit(c) || c == '.'; });
}

namespace {

// Reads exactly `count` digits; for "2024" value grows 2, 20, 202, 2024. The bounds test lets
// callers ask for positions past the end. After a failure value may be unset or hold part of the
// number, so it must not be used.
bool digits_at(std::string_view s, std::size_t pos, std::size_t count, int& value) {
  if (pos + count > s.size()) return false;
  value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    value = value * 10 + (s[i] - '0');
  }
  return true;
}

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must already be known to be 1 to 12, as it indexes the table directly.
int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

std::unexpected<IngestError> bad(std::string text) {
  return std::unexpected(IngestError::envelope(std::move(text)));
}

}  // namespace

bool is_rfc3339_date_time(std::string_view s) {
  // YYYY-MM-DDTHH:MM:SS[.frac](Z|+HH:MM|-HH:MM); "t", "z" and a space for
  // the "T" are admitted as RFC 3339 allows; a leap second is 60.
  int year, month, day, hour, minute, second;
  // The shortest accepted text, such as "2024-02-29T10:00:00Z", has 20 characters. The length is
  // tested before the first direct index, so each fixed position up to s[19] exists.
  if (!digits_at(s, 0, 4, year) || s.size() < 20 || s[4] != '-' || !digits_at(s, 5, 2, month) ||
      s[7] != '-' || !digits_at(s, 8, 2, day))
    return false;
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return false;
  if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return false;
  if (!digits_at(s, 11, 2, hour) || s[13] != ':' || !digits_at(s, 14, 2, minute) || s[16] != ':' ||
      !digits_at(s, 17, 2, second))
    return false;
  // Second 60 is accepted at any hour and minute, not just at the end of a day.
  if (hour > 23 || minute > 59 || second > 60) return false;
  std::size_t pos = 19;
  if (pos < s.size() && s[pos] == '.') {
    // A dot needs at least one digit after it, with no upper limit on their number: "10:00:00.Z"
    // leaves pos equal to start and fails.
    std::size_t start = ++pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    if (pos == start) return false;
  }
  if (pos >= s.size()) return false;
  if (s[pos] == 'Z' || s[pos] == 'z') return pos + 1 == s.size();
  if (s[pos] != '+' && s[pos] != '-') return false;
  int offset_hour, offset_minute;
  // The offset must be the last six characters, as in "+05:30", so pos + 6 has to hit the end
  // exactly. That test also keeps s[pos + 3] in range.
  if (pos + 6 != s.size() || !digits_at(s, pos + 1, 2, offset_hour) || s[pos + 3] != ':' ||
      !digits_at(s, pos + 4, 2, offset_minute))
    return false;
  return offset_hour <= 23 && offset_minute <= 59;
}

namespace {

// The members of the envelope object, read from the top level of the
// message as they come; the rest of the object is read and dropped.
enum Member : std::size_t { kId, kType, kVersion, kOccurredAt, kSource, kCorrelationId, kCausationId, kTags, kData };
// The order must be that of the Member enumerators, since decode_envelope turns a name's position
// here into the member's index.
constexpr std::array<std::string_view, 9> kMemberNames = {"id",     "type",          "version",     "occurredAt", "source",
                                                           "correlationId", "causationId", "tags",       "data"};

// The text members (id, type, occurredAt, source and the two ids) are read
// straight into a string when they hold one; any other value of theirs, and
// every other member, is kept as JSON.
constexpr bool is_text_member(std::size_t m) { return m != kVersion && m != kTags && m != kData; }

// Parallel arrays indexed by Member. When is_text is true the value lies in text and the JSON slot
// is null; otherwise it lies in value, and text may hold a leftover from an earlier duplicate, so
// is_text must be asked first.
struct Members {
  std::array<json, kMemberNames.size()> value;
  std::array<std::string, kMemberNames.size()> text;
  std::array<bool, kMemberNames.size()> is_text{};
  std::array<bool, kMemberNames.size()> present{};

  // "missing field `{name}`" unless the member is there.
  std::expected<void, IngestError> required(Member m) const {
    if (!present[m])
      return std::unexpected(IngestError::envelope("missing field `" + std::string(kMemberNames[m]) + "`"));
    return {};
  }
};

// The checks of the envelope's members, in their order; the first failed
// one decides.
std::expected<EventEnvelope, IngestError> envelope_of(Members& members) {
  // Filled step by step with strings moved out of members, so that record must be treated as used
  // up after this call.
  EventEnvelope envelope;

  if (auto r = members.required(kId); !r) return std::unexpected(r.error());
  if (!members.is_text[kId]) return bad("`id` must be a string");
  // The parsed UUID serves only as a yes or no; the envelope keeps the text as the sender wrote
  // it, letter case included.
  if (!Uuid::parse(members.text[kId])) return bad("`id` is not a valid UUID");
  envelope.id = std::move(members.text[kId]);

  if (auto r = members.required(kType); !r) return std::unexpected(r.error());
  if (!members.is_text[kType]) return bad("`type` must be a string");
  if (!is_event_type_name(members.text[kType])) return bad("`type` must be lowercase dotted alphanumeric");
  envelope.type = std::move(members.text[kType]);

  if (auto r = members.required(kVersion); !r) return std::unexpected(r.error());
  const json& v = members.value[kVersion];
  bool version_ok = false;
  // The library stores whole numbers as signed or unsigned, so both are handled. 0, -1 and
  // 4294967296 are out of range, and 2.0 is refused because it is stored as a float.
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    version_ok = n >= 1 && n <= 4294967295u;
  } else if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    version_ok = n >= 1 && n <= 4294967295;
  }
  if (!version_ok) return bad("`version` must be a positive integer");
  envelope.version = static_cast<std::uint32_t>(v.get<std::uint64_t>());

  if (auto r = members.required(kOccurredAt); !r) return std::unexpected(r.error());
  if (!members.is_text[kOccurredAt]) return bad("`occurredAt` must be a string");
  if (!is_rfc3339_date_time(members.text[kOccurredAt])) return bad("`occurredAt` must be RFC 3339");
  envelope.occurred_at = std::move(members.text[kOccurredAt]);

  if (auto r = members.required(kSource); !r) return std::unexpected(r.error());
  if (!members.is_text[kSource]) return bad("`source` must be a string");
  if (members.text[kSource].empty()) return bad("`source` must not be empty");
  envelope.source = std::move(members.text[kSource]);

  // These two may be absent, but once present they must hold non-empty text: an explicit null is
  // not text and is refused.
  for (auto [member, slot] : {std::pair{kCorrelationId, &envelope.correlation_id},
                              std::pair{kCausationId, &envelope.causation_id}}) {
    if (!members.present[member]) continue;
    const std::string key(kMemberNames[member]);
    if (!members.is_text[member]) return bad("`" + key + "` must be a string");
    if (members.text[member].empty()) return bad("`" + key + "` must not be empty");
    *slot = std::move(members.text[member]);
  }

  if (auto r = members.required(kTags); !r) return std::unexpected(r.error());
  const json& tags = members.value[kTags];
  if (!tags.is_array()) return bad("`tags` must be an array");
  // Tested before the loop, so the linear search for duplicates below runs over at most 15 earlier
  // tags.
  if (tags.size() > 16) return bad("`tags` accepts at most 16 entries");
  for (const auto& tag : tags) {
    if (!tag.is_string()) return bad("`tags` entries must be strings");
    const auto& text = tag.get_ref<const std::string&>();
    std::size_t length = scalar_count(text);
    if (length < 1 || length > 64) return bad("`tags` entries must be 1-64 characters");
    if (std::find(envelope.tags.begin(), envelope.tags.end(), text) != envelope.tags.end())
      return bad("`tags` entries must be unique");
    envelope.tags.push_back(text);
  }

  if (members.present[kData]) envelope.data = std::move(members.value[kData]);
  return envelope;
}

}  // namespace

std::expected<EventEnvelope, IngestError> decode_envelope(std::string_view payload) {
  JsonReader reader(payload);
  if (reader.peek() != JsonReader::Kind::Object) {
    // Not an object, or no JSON: the whole text is read as any value.
    auto parsed = parse_json(payload);
    if (!parsed) return std::unexpected(IngestError::invalid_json(parsed.error().message));
    // The text is valid JSON of another kind, such as an array or a number, so this is an envelope
    // failure and not a JSON one.
    return bad("envelope must be a JSON object");
  }
  // The object is read as parse_json reads it (a name given twice keeps the
  // later value, the same faults in the same places), with the envelope's
  // members kept apart instead of in an object of their own.
  Members members;
  std::string_view key;
  if (reader.begin_object()) {
    for (bool more; reader.next_key(more, key) && more;) {
      const auto named = std::find(kMemberNames.begin(), kMemberNames.end(), key);
      if (named == kMemberNames.end()) {
        // Checked as strictly as a kept value, and dropped.
        if (!reader.skip_value()) break;
        continue;
      }
      const auto m = static_cast<std::size_t>(named - kMemberNames.begin());
      members.present[m] = true;
      // Clears what an earlier member of the same name left, so after {"id": 5, "id": "x"} no
      // number remains beside the text.
      members.value[m] = nullptr;
      members.is_text[m] = is_text_member(m) && reader.peek() == JsonReader::Kind::String;
      if (!(members.is_text[m] ? reader.read_string(members.text[m]) : reader.read_value(members.value[m]))) break;
    }
  }
  if (reader.failed() || !reader.finish()) return std::unexpected(IngestError::invalid_json(reader.error()));
  return envelope_of(members);
}

}  // namespace brovask
