#pragma once
// HttpClient: the identity service's HTTP client over libcurl. A handle is
// shared between threads; each request takes one of its idle connections (or
// opens a new one) and gives it back, so keep-alive connections are reused.
//
// Every request: one total time limit from its start to the last byte of the
// body, no cookie store, no redirects followed, http and https only, proxy
// taken from the environment (http_proxy, https_proxy, no_proxy).
#include <chrono>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace brovask {

inline constexpr std::chrono::milliseconds kRequestTimeLimit{10'000};

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpRequest {
  std::string method;  // "GET" or "POST"
  std::string url;
  std::vector<HttpHeader> headers;  // sent in this order
  std::optional<std::string> body;
  // False: the exchange ends once the answer's headers are in; its body is
  // not read.
  bool read_body = true;
};

struct HttpResponse {
  long status = 0;
  std::string body;  // the raw bytes
};

// Where a request failed: before an answer's headers arrived (not sent,
// refused, timed out waiting), or while its body was being read.
enum class HttpStage { Send, Body };

struct HttpFailure {
  HttpStage stage;
  std::string text;  // the client's own error text
};

class HttpClient {
 public:
  // Fails with libcurl's text when it cannot be initialised.
  static Result<std::shared_ptr<HttpClient>> create(
      std::chrono::milliseconds time_limit = kRequestTimeLimit);

  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // A request whose header values hold a control character (CR, LF, NUL ...)
  // fails at the Send stage before anything goes out.
  std::expected<HttpResponse, HttpFailure> send(const HttpRequest& request);

  std::chrono::milliseconds time_limit() const { return time_limit_; }

 private:
  explicit HttpClient(std::chrono::milliseconds time_limit) : time_limit_(time_limit) {}
  void* take_handle();
  void give_back(void* handle);

  std::chrono::milliseconds time_limit_;
  std::mutex idle_mutex_;
  std::vector<void*> idle_;  // CURL easy handles, each with its connection cache
};

}  // namespace brovask
