#pragma once
// A loopback HTTP server for the client tests: one thread accepting, one
// thread per connection running the test's handler. Every socket read is
// bounded in time, so a test that goes wrong fails instead of hanging.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "http/client.h"

using SSL = struct ssl_st;
using SSL_CTX = struct ssl_ctx_st;

namespace http_test {

class test_server;

/// One accepted connection, seen from the server side.
class server_connection {
 public:
  server_connection(test_server& owner, int fd, SSL* ssl) : owner_(owner), fd_(fd), ssl_(ssl) {}
  ~server_connection();
  server_connection(const server_connection&) = delete;
  server_connection& operator=(const server_connection&) = delete;

  /// The next request head (up to and including the empty line), recorded
  /// with the server; none when the client closed or went silent.
  std::optional<std::string> read_head();
  /// Whatever bytes arrive next (at most 4 KiB); empty at the end.
  std::string read_some();
  /// Writes all of `bytes`; false once the client has gone.
  bool write(std::string_view bytes);
  /// Ends the connection with a TCP reset instead of an orderly close.
  void reset();
  /// Bytes handed to the kernel so far.
  std::size_t bytes_written() const { return written_; }

 private:
  long raw_read(char* buf, std::size_t cap);
  test_server& owner_;
  int fd_;
  SSL* ssl_;
  std::string pending_;
  std::size_t written_ = 0;
};

class test_server {
 public:
  /// Runs on its own thread per connection; `index` counts connections from 0.
  using handler = std::function<void(server_connection&, int index)>;
  /// Answers one request: the bytes to send back; empty closes the
  /// connection without an answer.
  using responder = std::function<std::string(const std::string& head, int connection, int request)>;

  /// Listens on 127.0.0.1 (or ::1) at a port the kernel picks. With
  /// `tls_ctx`, each connection runs a TLS handshake before the handler
  /// (a failed handshake just closes it).
  explicit test_server(handler h, SSL_CTX* tls_ctx = nullptr, bool ipv6 = false);
  ~test_server();

  /// A handler that reads requests until the client closes and answers each.
  static handler answering(responder r);

  std::uint16_t port() const { return port_; }
  /// "http://127.0.0.1:PORT" (or another scheme; "[::1]" for IPv6).
  std::string base(std::string_view scheme = "http") const;
  int connections() const { return accepted_.load(); }
  /// Every request head received, in order of arrival.
  std::vector<std::string> requests() const;

 private:
  friend class server_connection;
  void record(std::string head);
  void accept_loop();

  handler handler_;
  SSL_CTX* tls_;
  bool ipv6_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::thread acceptor_;
  std::mutex workers_mutex_;
  std::vector<std::thread> workers_;
  mutable std::mutex requests_mutex_;
  std::vector<std::string> requests_;
};

/// An HTTP/1.1 answer framed by Content-Length; `fields` are extra lines,
/// each ending in CR LF.
std::string reply(int code, std::string_view reason, std::string_view body, std::string_view fields = {});

/// The request target of a request head ("GET /x HTTP/1.1..." gives "/x").
std::string target_of(const std::string& head);

/// Reads `b` to its end in small pieces (bounded by call count). On a read
/// failure its text goes to `error` (which stays empty otherwise).
std::string read_all(http::body& b, std::string* error = nullptr, std::size_t piece = 100);

/// gzip-compresses `data` (for bodies sent with Content-Encoding gzip).
std::string gzip(std::string_view data);

}  // namespace http_test
