/*
 * Runs blocking HTTP exchanges on pooled libcurl handles. send checks the headers, takes a handle,
 * lets on_header and on_body fill an Exchange on its stack, and gives the handle back after the
 * transfer. The headers_done flag set on the way decides whether an error belongs to the Send or
 * the Body stage. Threads share only the idle list, under idle_mutex_; a handle taken from it
 * belongs to one send.
 */
#include "auth/http_client.h"

#include <curl/curl.h>

#include <cstring>
#include <string_view>

namespace brovask {
namespace {

struct CurlGlobal {
  CURLcode code;
  CurlGlobal() : code(curl_global_init(CURL_GLOBAL_DEFAULT)) {}
};

// The local static runs curl_global_init once, even when first calls coincide, and a failure is
// reported again to each later caller.
CURLcode curl_ready() {
  static CurlGlobal global;
  return global.code;
}

// A header value may hold visible characters, blanks, tabs and bytes of
// UTF-8 text; no other control characters.
bool header_value_allowed(std::string_view value) {
  // Read as unsigned, because where char is signed the bytes of UTF-8 text would be negative and
  // fail the 0x20 test.
  for (unsigned char c : value)
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  return true;
}

// A colon is refused because send joins name and value with ": ", and a colon inside the name
// would end it early.
bool header_name_allowed(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (c <= 0x20 || c >= 0x7f || c == ':') return false;
  return true;
}

struct Exchange {
  CURL* curl = nullptr;
  bool read_body = true;
  bool headers_done = false;
  std::string body;
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  // libcurl passes one header line per call, and a blank line ends a block. A 100 answer followed
  // by a 200 gives two blank lines, and only the second sets headers_done.
  if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(ex->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200) {  // not an interim 1xx answer
      ex->headers_done = true;
      // Returning a count other than n makes libcurl stop with CURLE_WRITE_ERROR, which send
      // recognises as intended.
      if (!ex->read_body) return 0;  // stop here: the body is not wanted
    }
  }
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const size_t n = size * count;
  if (!ex->read_body) return 0;
  ex->body.append(data, n);
  return n;
}

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  bool add(const std::string& line) {
    // On failure the append returns null and leaves the old list intact, so list is replaced only
    // after the test and the destructor can still free it.
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (next == nullptr) return false;
    list = next;
    return true;
  }
};

std::string curl_text(CURLcode code, const char* detail) {
  if (detail != nullptr && detail[0] != '\0') return detail;
  return curl_easy_strerror(code);
}

}  // namespace

Result<std::shared_ptr<HttpClient>> HttpClient::create(std::chrono::milliseconds time_limit) {
  if (CURLcode code = curl_ready(); code != CURLE_OK) return fail(curl_easy_strerror(code));
  auto client = std::shared_ptr<HttpClient>(new HttpClient(time_limit));
  // One handle up front, so that a client that cannot work fails here.
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return fail("cannot initialise the HTTP client");
  client->give_back(curl);
  return client;
}

// Frees only the handles that are idle, so no send may still be running.
HttpClient::~HttpClient() {
  for (void* handle : idle_) curl_easy_cleanup(static_cast<CURL*>(handle));
}

void* HttpClient::take_handle() {
  {
    std::lock_guard guard(idle_mutex_);
    if (!idle_.empty()) {
      // The handle given back last goes out first, as its connection is the likeliest to be still
      // open.
      void* handle = idle_.back();
      idle_.pop_back();
      return handle;
    }
  }
  return curl_easy_init();
}

void HttpClient::give_back(void* handle) {
  std::lock_guard guard(idle_mutex_);
  idle_.push_back(handle);
}

std::expected<HttpResponse, HttpFailure> HttpClient::send(const HttpRequest& request) {
  auto send_failure = [](std::string text) {
    return std::unexpected(HttpFailure{HttpStage::Send, std::move(text)});
  };
  HeaderList headers;
  for (const HttpHeader& header : request.headers) {
    if (!header_name_allowed(header.name))
      return send_failure("invalid HTTP header name \"" + header.name + "\"");
    if (!header_value_allowed(header.value))
      return send_failure("invalid HTTP header value for \"" + header.name + "\"");
    if (!headers.add(header.name + ": " + header.value)) return send_failure("out of memory");
  }
  // Leave out headers that libcurl would otherwise add on its own.
  if (request.body && !headers.add("Expect:")) return send_failure("out of memory");

  // Taken only after the header checks, so their early returns have no handle to give back. Past
  // the null test, each path must reach give_back.
  CURL* curl = static_cast<CURL*>(take_handle());
  if (curl == nullptr) return send_failure("cannot initialise the HTTP client");
  // Clears the previous request's options, including pointers to its finished Exchange, but keeps
  // the open connections. That is why all options are set anew below.
  curl_easy_reset(curl);

  Exchange ex;
  ex.curl = curl;
  ex.read_body = request.read_body;
  char detail[CURL_ERROR_SIZE] = {0};

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps libcurl from using signals for timeouts, which would not suit a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // To libcurl a limit of 0 means no limit at all.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(time_limit_.count()));
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &ex);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &ex);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
  if (request.method == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else {
    if (request.method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    // The request outlives the transfer, so libcurl may read its body in place.
    const std::string_view body = request.body ? std::string_view(*request.body) : std::string_view("");
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // With the size given, a NUL byte does not cut the body short. Without a body, the size is 0
    // and the pointer still not null, so libcurl does not turn to a read callback for data.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  }

  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  // Must be read before give_back, after which another thread may take and reset the handle.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // Forget the per-request pointers before the handle goes back to the pool.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  give_back(curl);

  // With read_body false, a 200 answer ends in CURLE_WRITE_ERROR with headers_done set and is
  // returned as status 200 with an empty body. A timeout before the headers leaves the flag unset
  // and becomes a Send failure.
  const bool stopped_on_purpose = !ex.read_body && ex.headers_done && code == CURLE_WRITE_ERROR;
  if (code != CURLE_OK && !stopped_on_purpose) {
    const HttpStage stage = ex.headers_done ? HttpStage::Body : HttpStage::Send;
    return std::unexpected(HttpFailure{stage, curl_text(code, detail)});
  }
  return HttpResponse{status, std::move(ex.body)};
}

}  // namespace brovask
