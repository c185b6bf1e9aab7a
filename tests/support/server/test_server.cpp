#include "test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace testsupport {

namespace {

// A client that says nothing for this long has gone wrong: the test fails
// rather than hangs.
constexpr int k_silence_limit_s = 10;
// A head larger than this is read as bytes without looking for its end.
constexpr std::size_t k_max_test_head = std::size_t{64} * 1024;
// How long the acceptor waits between looks at the stop flag.
constexpr int k_accept_poll_ms = 20;

}  // namespace

server_connection::~server_connection() {
  if (ssl_ != nullptr) {
    if (!write_closed_) SSL_shutdown(ssl_);
    SSL_free(ssl_);
  }
  if (fd_ >= 0) owner_.close_fd(fd_);
}

bool server_connection::accept_tls(SSL_CTX* ctx) {
  ssl_ = SSL_new(ctx);
  SSL_set_fd(ssl_, fd_);
  if (SSL_accept(ssl_) == 1) return true;
  SSL_free(ssl_);
  ssl_ = nullptr;
  return false;
}

long server_connection::raw_read(char* buf, std::size_t cap) {
  if (ssl_ != nullptr) {
    int n = SSL_read(ssl_, buf, static_cast<int>(cap));
    return n > 0 ? n : 0;
  }
  for (;;) {
    ssize_t n = ::recv(fd_, buf, cap, 0);
    if (n < 0 && errno == EINTR) continue;
    return n > 0 ? n : 0;
  }
}

std::optional<std::string> server_connection::read_head() {
  for (;;) {
    auto end = pending_.find("\r\n\r\n");
    if (end != std::string::npos) {
      std::string head = pending_.substr(0, end + 4);
      pending_.erase(0, end + 4);
      owner_.record(head);
      return head;
    }
    if (pending_.size() > k_max_test_head) return std::nullopt;
    char buf[4096];
    long n = raw_read(buf, sizeof buf);
    if (n <= 0) return std::nullopt;
    pending_.append(buf, static_cast<std::size_t>(n));
  }
}

std::string server_connection::read_some() {
  if (!pending_.empty()) return take_unread();
  char buf[4096];
  long n = raw_read(buf, sizeof buf);
  return std::string(buf, static_cast<std::size_t>(n > 0 ? n : 0));
}

std::string server_connection::take_unread() { return std::exchange(pending_, {}); }

bool server_connection::write(std::string_view bytes) {
  while (!bytes.empty()) {
    long n = 0;
    if (ssl_ != nullptr) {
      n = SSL_write(ssl_, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)));
    } else {
      n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
    }
    if (n <= 0) return false;
    written_ += static_cast<std::size_t>(n);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void server_connection::close_write() {
  write_closed_ = true;
  ::shutdown(fd_, SHUT_WR);
}

void server_connection::reset() {
  linger l{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  if (ssl_ != nullptr) {
    SSL_free(ssl_);
    ssl_ = nullptr;
  }
  owner_.close_fd(fd_);
  fd_ = -1;
}

test_server::test_server(handler h, listen_options where) : handler_(std::move(h)), where_(where) {
  listen_fd_ = ::socket(where.ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error(std::string("test server: socket: ") + std::strerror(errno));
  if (where.port != 0) {
    // A fixed port serves test after test: connections of the last one in
    // TIME_WAIT must not keep the next from binding it.
    int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  }
  int rc = 0;
  if (where.ipv6) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    a.sin6_port = htons(where.port);
    rc = ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  } else {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(where.port);
    rc = ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  if (rc != 0 || ::listen(listen_fd_, 64) != 0) {
    const std::string why = std::strerror(errno);
    ::close(listen_fd_);
    throw std::runtime_error(std::string("test server: cannot listen on ") + (where.ipv6 ? "[::1]:" : "127.0.0.1:") +
                             std::to_string(where.port) + ": " + why);
  }
  sockaddr_storage got{};
  socklen_t len = sizeof got;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&got), &len);
  port_ = ntohs(where.ipv6 ? reinterpret_cast<sockaddr_in6*>(&got)->sin6_port
                           : reinterpret_cast<sockaddr_in*>(&got)->sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

test_server::~test_server() {
  stop_ = true;
  acceptor_.join();
  {
    std::lock_guard lock(connections_mutex_);
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  for (auto& t : workers_) t.join();
  ::close(listen_fd_);
}

void test_server::accept_loop() {
  // A write to a client that has gone, or on a connection the destructor
  // cut, must fail rather than end the test process: SIGPIPE stays blocked
  // in the acceptor and the connection threads it starts, and one pending
  // there is dropped with its thread.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  while (!stop_) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (::poll(&p, 1, k_accept_poll_ms) <= 0) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    timeval tv{k_silence_limit_s, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    {
      std::lock_guard lock(connections_mutex_);
      open_fds_.push_back(fd);
    }
    int index = accepted_++;
    workers_.emplace_back([this, fd, index] { serve(fd, index); });
  }
}

void test_server::serve(int fd, int index) {
  server_connection c(*this, fd);
  if (where_.tls != nullptr && !c.accept_tls(where_.tls)) return;
  handler_(c, index);
}

void test_server::close_fd(int fd) {
  // Under the lock, so that the destructor never cuts a number the kernel
  // has handed out again.
  std::lock_guard lock(connections_mutex_);
  std::erase(open_fds_, fd);
  ::close(fd);
}

test_server::handler test_server::answering(responder r) {
  return [r = std::move(r)](server_connection& c, int index) {
    for (int request = 0;; ++request) {
      auto head = c.read_head();
      if (!head) return;
      std::string answer = r(*head, index, request);
      if (answer.empty() || !c.write(answer)) return;
    }
  };
}

std::string test_server::base(std::string_view scheme) const {
  return std::string(scheme) + (where_.ipv6 ? "://[::1]:" : "://127.0.0.1:") + std::to_string(port_);
}

std::vector<std::string> test_server::requests() const {
  std::lock_guard lock(requests_mutex_);
  return requests_;
}

void test_server::record(std::string head) {
  std::lock_guard lock(requests_mutex_);
  requests_.push_back(std::move(head));
}

}  // namespace testsupport
