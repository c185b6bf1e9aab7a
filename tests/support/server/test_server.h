#pragma once
/// \file
/// A loopback server for tests: one thread accepting, one thread per
/// connection running the test's handler. Every socket read and write is
/// bounded in time, so a test that goes wrong fails instead of hanging. The
/// destructor stops accepting, cuts the connections still open and waits for
/// their handlers.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using SSL = struct ssl_st;
using SSL_CTX = struct ssl_ctx_st;

namespace testsupport {

class test_server;

/// One accepted connection, seen from the server side; owned by the thread
/// that runs the handler.
class server_connection {
 public:
  server_connection(test_server& owner, int fd) : owner_(owner), fd_(fd) {}
  ~server_connection();
  server_connection(const server_connection&) = delete;
  server_connection& operator=(const server_connection&) = delete;

  /// The next request head (up to and including the empty line), recorded
  /// with the server; none when the client closed or went silent, or the
  /// head grew past 64 KiB.
  std::optional<std::string> read_head();
  /// Whatever bytes arrive next (at most 4 KiB); empty at the end.
  std::string read_some();
  /// The bytes read past the last head and not handed out yet; reads nothing.
  std::string take_unread();
  /// Writes all of `bytes`; false once the client has gone.
  bool write(std::string_view bytes);
  /// Ends the sending side (FIN) and nothing else: the client reads to the
  /// end, reads here go on. No TLS close alert follows it.
  void close_write();
  /// Ends the connection with a TCP reset instead of an orderly close.
  void reset();
  /// Bytes handed to the kernel so far.
  std::size_t bytes_written() const { return written_; }

 private:
  friend class test_server;
  /// The server side of a TLS handshake; false when it failed.
  bool accept_tls(SSL_CTX* ctx);
  long raw_read(char* buf, std::size_t cap);

  test_server& owner_;
  int fd_;
  SSL* ssl_ = nullptr;
  bool write_closed_ = false;
  std::string pending_;
  std::size_t written_ = 0;
};

/// Where a test_server listens and how it greets each connection.
struct listen_options {
  std::uint16_t port = 0;  ///< 0: one the kernel picks
  bool ipv6 = false;       ///< ::1 instead of 127.0.0.1
  /// With a context, each connection runs a TLS handshake before the handler
  /// (a failed handshake just closes it). Not owned.
  SSL_CTX* tls = nullptr;
};

class test_server {
 public:
  /// Runs on its own thread per connection; `index` counts connections from 0.
  using handler = std::function<void(server_connection&, int index)>;
  /// Answers one request: the bytes to send back; empty closes the
  /// connection without an answer.
  using responder = std::function<std::string(const std::string& head, int connection, int request)>;

  /// Listens as `where` says; throws std::runtime_error when it cannot.
  test_server(handler h, listen_options where);
  /// On a port the kernel picks.
  explicit test_server(handler h, SSL_CTX* tls_ctx = nullptr, bool ipv6 = false)
      : test_server(std::move(h), listen_options{.port = 0, .ipv6 = ipv6, .tls = tls_ctx}) {}
  ~test_server();
  test_server(const test_server&) = delete;
  test_server& operator=(const test_server&) = delete;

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
  void close_fd(int fd);
  void accept_loop();
  void serve(int fd, int index);

  handler handler_;
  listen_options where_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::thread acceptor_;
  std::mutex connections_mutex_;
  std::vector<int> open_fds_;         // cut at destruction
  std::vector<std::thread> workers_;  // touched by the acceptor only, until it is joined
  mutable std::mutex requests_mutex_;
  std::vector<std::string> requests_;
};

}  // namespace testsupport
