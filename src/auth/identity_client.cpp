/*
 * Builds HTTP requests to the identity service, sends them and turns what goes wrong into one
 * error text. Apart from sign-out, the calls go through exchange, which separates an unreachable
 * service, an unreadable body and a refusal; answers that carry data then go to a decode function.
 * Sign-in makes two requests in a fixed order, because the token from the first authorizes the
 * second, and stores the client it used in the session. The tenant list and sign-out reuse that
 * client, while the two set-up calls each create their own.
 */
#include "auth/identity_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <charconv>
#include <functional>
#include <utility>

#include <nlohmann/json.hpp>

#include "auth/answer_reader.h"
#include "base/path_case.h"
#include "base/unicode.h"

namespace brovask {
namespace {

using nlohmann::json;

constexpr std::string_view kJson = "application/json";
// Limits how much of a body without a usable JSON text ends up in an error, so that a long error
// page is not passed on whole.
constexpr std::size_t kErrorExcerptChars = 200;

HttpHeader origin_header() { return {"origin", std::string(kIdentityOrigin)}; }
HttpHeader bearer_header(const std::string& token) { return {"authorization", "Bearer " + token}; }
HttpHeader content_type_header() { return {"content-type", std::string(kJson)}; }
HttpHeader accept_header() { return {"accept", std::string(kJson)}; }

// Sends `request` and reads the answer: the body as text when the status is
// 2xx; otherwise the call's transport text (nothing answered), the client's
// own text (body unreadable) or the refusal's text.
Result<std::string> exchange(HttpClient& client, const HttpRequest& request,
                             const std::function<std::string(const std::string&)>& transport_text) {
  // Only a failure in the Send stage gets the caller's wording, since only then is "cannot reach"
  // or "cannot load" the right prefix; a failure at a later stage passes on the client's text as
  // it is.
  auto answer = client.send(request);
  if (!answer) {
    if (answer.error().stage == HttpStage::Send) return fail(transport_text(answer.error().text));
    return fail(answer.error().text);
  }
  // Decoding comes before the status check because both outcomes use the text: a 2xx status
  // returns it, and a refusal searches it for a message.
  std::string body = decode_utf8_lossy(answer->body);
  if (answer->status < 200 || answer->status > 299) return fail(iam_error_body(answer->status, body));
  return body;
}

// The lambda holds its own copy of the URL, so the returned function stays valid after the
// argument is gone.
std::function<std::string(const std::string&)> cannot_reach(const std::string& url) {
  return [url](const std::string& text) { return "cannot reach the auth service at " + url + ": " + text; };
}

std::string compact(const json& value) { return value.dump(); }

Result<std::shared_ptr<HttpClient>> new_client(std::chrono::milliseconds time_limit) {
  return HttpClient::create(time_limit);
}

// The sign-in answer's user, as a fallback for texts that my-access leaves empty.
std::string user_text(const json& user, const char* key) {
  // A user that is not an object, a missing key and a value that is not a string all give an empty
  // text, so a sparse answer does not fail the sign-in.
  if (!user.is_object()) return {};
  auto it = user.find(key);
  if (it == user.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

// This machine: "localhost", an IPv4 address in 127.0.0.0/8 or the IPv6
// loopback address.
bool is_this_machine(std::string_view host) {
  if (equal_ignoring_ascii_case(host, "localhost")) return true;
  const std::string text(host);
  in_addr v4{};
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return ::inet_pton(AF_INET6, text.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

}  // namespace

std::optional<std::string> identity_address_in_clear(std::string_view base) {
  constexpr std::string_view kScheme = "http://";
  if (base.size() < kScheme.size() || !equal_ignoring_ascii_case(base.substr(0, kScheme.size()), kScheme))
    return std::nullopt;
  const std::size_t start = kScheme.size();
  // find_first_of gives npos when nothing follows the authority; min turns that into the length,
  // so that substr(end) below yields an empty tail instead of throwing.
  const std::size_t end = std::min(base.find_first_of("/?#", start), base.size());
  std::string_view authority = base.substr(start, end - start);
  // The last "@" ends the user-info, so an "@" inside a password is cut away with it. For the
  // authority "u:p@q@box:80" this leaves "box:80", and the host taken from it is "box".
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  // An IPv6 host contains colons itself, so it is read between its brackets; cutting at the first
  // colon would break it. Without a closing bracket, the rest of the authority is taken as the
  // host.
  if (host.starts_with('[')) {
    const std::size_t close = host.find(']');
    host = host.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  if (is_this_machine(host)) return std::nullopt;
  // The shown URL is put together from the scheme as written, the authority without user-info but
  // with its port, and the untouched remainder, so credentials in the user-info stay out of the
  // warning.
  std::string shown(base.substr(0, start));
  shown.append(authority).append(base.substr(end));
  return shown;
}

std::string identity_url(std::string_view base, std::string_view path) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  // No separator is added here, so `path` must bring its own leading slash. A base ending in "//"
  // joined with "/sign-out" has exactly one slash at the joint.
  std::string url(base);
  url += path;
  return url;
}

std::string http_status_text(long status) {
  static constexpr std::pair<long, std::string_view> kPhrases[] = {
      {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"},
      {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {203, "Non-Authoritative Information"},
      {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"}, {207, "Multi-Status"},
      {208, "Already Reported"}, {226, "IM Used"},
      {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"},
      {304, "Not Modified"}, {305, "Use Proxy"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"},
      {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"},
      {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"}, {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"},
      {411, "Length Required"}, {412, "Precondition Failed"}, {413, "Payload Too Large"},
      {414, "URI Too Long"}, {415, "Unsupported Media Type"}, {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"}, {418, "I'm a teapot"}, {421, "Misdirected Request"},
      {422, "Unprocessable Entity"}, {423, "Locked"}, {424, "Failed Dependency"},
      {426, "Upgrade Required"}, {428, "Precondition Required"}, {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"}, {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
      {503, "Service Unavailable"}, {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"}, {508, "Loop Detected"},
      {510, "Not Extended"}, {511, "Network Authentication Required"},
  };
  // 24 characters hold any 64-bit number with its sign, which is at most 20, so the conversion
  // result needs no check.
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, status);
  std::string text(digits, end);
  std::string_view phrase = "<unknown status code>";
  for (const auto& [code, name] : kPhrases)
    if (code == status) phrase = name;
  text += ' ';
  text += phrase;
  return text;
}

std::string iam_error_body(long status, std::string_view body) {
  std::string candidate;
  bool chosen = false;
  // With exceptions off, a body that is not JSON gives a discarded value, which is not an object,
  // so it drops to the plain excerpt below.
  json value = json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (value.is_object()) {
    if (auto it = value.find("message"); it != value.end() && it->is_string()) {
      candidate = it->get<std::string>();
      // `chosen` is kept apart from the text because a string "message" wins even when empty:
      // {"message":"","code":"X"} with status 401 gives "authentication failed (401
      // Unauthorized)", not "X" and not the raw body.
      chosen = true;
    } else if (auto code = value.find("code"); code != value.end() && code->is_string()) {
      candidate = code->get<std::string>();
      chosen = true;
    }
  }
  if (!chosen) candidate = std::string(cut_to_scalars(body, kErrorExcerptChars));
  if (candidate.empty()) return "authentication failed (" + http_status_text(status) + ")";
  return candidate;
}

Result<AuthSession> iam_sign_in(std::string_view base, std::string_view username, std::string_view pin,
                                std::chrono::milliseconds time_limit) {
  auto client = new_client(time_limit);
  if (!client) return std::unexpected(client.error());

  const std::string sign_in_url = identity_url(base, "/iam/sign-in-pin");
  json sign_in_body = {{"pin", pin}, {"username", username}};
  auto sign_in = exchange(**client,
                          {"POST", sign_in_url, {origin_header(), content_type_header(), accept_header()},
                           compact(sign_in_body)},
                          cannot_reach(sign_in_url));
  if (!sign_in) return std::unexpected(sign_in.error());
  auto signed_in = decode_sign_in(*sign_in);
  if (!signed_in) return fail("unexpected sign-in response: " + signed_in.error().message);
  // Checked apart from decoding, since a well-formed answer may still lack a token, and the next
  // request dereferences it.
  if (!signed_in->token) return fail("sign-in returned no session token");

  auto access_text = exchange(
      **client,
      {"POST", identity_url(base, "/iam/my-access"),
       {origin_header(), bearer_header(*signed_in->token), content_type_header(), accept_header()},
       std::string("{}")},
      [](const std::string& text) { return "cannot load the permission set: " + text; });
  // Without the permission set there is no session at all: the token is discarded and the caller
  // sees a failed sign-in.
  if (!access_text) return std::unexpected(access_text.error());
  auto access = decode_my_access(*access_text);
  if (!access) return fail("unexpected my-access response: " + access.error().message);

  const json& user = signed_in->user;
  // Prefers the my-access text and falls back to the sign-in answer's user. The chosen access
  // field is moved from, so each field may be picked only once.
  auto pick = [&](std::string& from_access, const char* key) {
    return from_access.empty() ? user_text(user, key) : std::move(from_access);
  };
  AuthSession session;
  // Moving the token is possible only now that the bearer header has been built; `user` refers to
  // another member of the same answer and stays valid.
  session.token = std::move(*signed_in->token);
  session.user.userId = std::move(access->userId);
  session.user.email = pick(access->email, "email");
  session.user.username = pick(access->username, "username");
  session.user.name = pick(access->name, "name");
  session.user.role = std::move(access->role);
  session.permissions = std::move(access->permissions);
  // The client goes last, after both exchanges have used it, and lives on in the session for the
  // later calls.
  session.client = std::move(*client);
  return session;
}

Result<bool> iam_needs_setup(std::string_view base, std::chrono::milliseconds time_limit) {
  auto client = new_client(time_limit);
  if (!client) return std::unexpected(client.error());
  const std::string url = identity_url(base, "/iam/needs-setup");
  // A GET carries no body, hence nullopt and no content-type header.
  auto body = exchange(**client, {"GET", url, {origin_header(), accept_header()}, std::nullopt}, cannot_reach(url));
  if (!body) return std::unexpected(body.error());
  auto needed = decode_needs_setup(*body);
  if (!needed) return fail("unexpected needs-setup response: " + needed.error().message);
  return *needed;
}

Result<void> iam_setup_super_admin(std::string_view base, std::string_view username, std::string_view name,
                                   std::string_view password, std::string_view pin,
                                   std::chrono::milliseconds time_limit) {
  auto client = new_client(time_limit);
  if (!client) return std::unexpected(client.error());
  const std::string url = identity_url(base, "/iam/setup-super-admin");
  json body = {{"name", name}, {"password", password}, {"pin", pin}, {"username", username}};
  auto answer = exchange(**client, {"POST", url, {origin_header(), content_type_header(), accept_header()}, compact(body)},
                         cannot_reach(url));
  // Any 2xx status counts as success; the text of the answer is not looked at.
  if (!answer) return std::unexpected(answer.error());
  return {};
}

void iam_sign_out(std::string_view base, const AuthSession& session) {
  // Without a client there is no connection to use, and since failures are dropped here anyway,
  // the call simply ends.
  if (!session.client) return;
  HttpRequest request{"POST", identity_url(base, "/sign-out"),
                      {origin_header(), bearer_header(session.token), content_type_header()}, std::string("{}")};
  // Nothing uses the answer, so the request asks for its body not to be read, and the result of
  // send is discarded.
  request.read_body = false;
  (void)session.client->send(request);
}

Result<MyTenants> iam_fetch_my_tenants(std::string_view base, const AuthSession& session) {
  // Here the caller expects data, so a missing client is an error rather than a silent return as
  // in sign-out.
  if (!session.client) return fail("cannot load tenants: the session has no HTTP client");
  auto body = exchange(*session.client,
                       {"GET", identity_url(base, "/iam/my-tenants"),
                        {origin_header(), bearer_header(session.token), accept_header()}, std::nullopt},
                       [](const std::string& text) { return "cannot load tenants: " + text; });
  if (!body) return std::unexpected(body.error());
  auto tenants = decode_my_tenants(*body);
  if (!tenants) return fail("unexpected my-tenants response: " + tenants.error().message);
  return tenants;
}

}  // namespace brovask
