#pragma once
/// \file
/// A route table over a test_server for end-to-end tests and the demo's
/// site server: scripted answers by request target on 127.0.0.1, kept-alive
/// connections, and every request head recorded.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "test_server.h"

namespace testsupport {

struct http_request {
  std::string head;    ///< the raw bytes, request line to the blank line included
  std::string method;
  std::string target;  ///< as on the request line
  /// The value of the first field named `name` (ASCII case-insensitive);
  /// empty when there is none.
  [[nodiscard]] std::string field(std::string_view name) const;
};

/// The raw bytes of one answer, and whether to close the connection after it.
struct http_reply {
  std::string bytes;
  bool close = false;
};

using http_route = std::function<http_reply(const http_request&)>;

class http_server {
 public:
  /// Listens on 127.0.0.1:`port` (0: a port the kernel picks); throws
  /// std::runtime_error when it cannot.
  explicit http_server(std::uint16_t port);

  /// Serves `reply` for the exact request target `target`.
  void on(const std::string& target, http_route reply);
  void on(const std::string& target, http_reply reply);
  /// Every other target: 404 with a small HTML body unless set.
  void otherwise(http_route reply);

  [[nodiscard]] std::uint16_t port() const { return server_.port(); }
  [[nodiscard]] std::vector<http_request> requests() const;
  [[nodiscard]] int connections() const { return server_.connections(); }

  // Answers for the common cases. `extra` holds whole header lines, each
  // ending in CR LF.
  [[nodiscard]] static http_reply page(std::string_view html, int status = 200,
                                       std::string_view extra = {});
  [[nodiscard]] static http_reply redirect(int status, std::string_view location);
  /// The body gzip-compressed, sent with "Content-Encoding: <encoding>".
  [[nodiscard]] static http_reply gzip_page(std::string_view html, std::string_view encoding = "gzip");
  /// The body in chunks of at most `chunk` bytes.
  [[nodiscard]] static http_reply chunked_page(std::string_view html, std::size_t chunk = 7);

 private:
  void serve(server_connection& c);
  http_reply answer(const http_request& req) const;

  mutable std::mutex routes_mutex_;
  std::map<std::string, http_route> routes_;
  http_route otherwise_;
  test_server server_;  // last: its threads use the members above
};

}  // namespace testsupport
