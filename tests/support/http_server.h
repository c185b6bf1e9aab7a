#pragma once
/// \file
/// A small HTTP/1.1 server for end-to-end tests: serves scripted answers on
/// 127.0.0.1, keeps connections alive, and records every request head.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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
  /// Listens on 127.0.0.1:`port` and serves in a thread of its own.
  explicit http_server(std::uint16_t port);
  ~http_server();
  http_server(const http_server&) = delete;
  http_server& operator=(const http_server&) = delete;

  /// Serves `reply` for the exact request target `target`.
  void on(const std::string& target, http_route reply);
  void on(const std::string& target, http_reply reply);
  /// Every other target: 404 with a small HTML body unless set.
  void otherwise(http_route reply);

  [[nodiscard]] std::vector<http_request> requests() const;
  [[nodiscard]] int connections() const { return connections_.load(); }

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
  void accept_loop();
  void serve(int fd);
  void close_connection(int fd);
  http_reply answer(const http_request& req);

  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mu_;
  std::map<std::string, http_route> routes_;
  http_route otherwise_;
  std::vector<http_request> requests_;
  std::vector<int> open_fds_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace testsupport
