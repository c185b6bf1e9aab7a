/*
 * Accepts loopback connections on one thread and gives each its own worker, which does the
 * optional TLS handshake, wraps the socket in a server_connection and runs the test's handler.
 * Reads go through a buffer, so bytes that arrive behind a request head are kept for the next
 * read. Heads from all workers are recorded in one list under a mutex. The helpers at the end
 * build answers, pick apart request heads, drain client bodies and compress test data.
 */
#include "tests/support/test_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <zlib.h>

namespace http_test {

namespace {

// A client that says nothing for this long has gone wrong: the test fails
// rather than hangs.
constexpr int k_silence_limit_s = 10;
// A head larger than this is read as bytes without looking for its end.
constexpr std::size_t k_max_test_head = std::size_t{64} * 1024;

}  // namespace

// After reset() both members are cleared and nothing is left to do here. Otherwise TLS says
// goodbye while the socket is still open; SSL_free does not close a descriptor set with
// SSL_set_fd, so that is closed separately.
server_connection::~server_connection() {
  if (ssl_ != nullptr) {
    SSL_shutdown(ssl_);
    SSL_free(ssl_);
  }
  if (fd_ >= 0) ::close(fd_);
}

// Orderly end, error and receive timeout all come back as 0, so callers need only one check for
// "no more bytes".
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

// One read may bring more than a head. With "GET /a ...", an empty line and then "GET /b", the
// first head is returned and "GET /b" stays in pending_ for the next call.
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
  // Body bytes that arrived together with the head are handed out first, or they would be lost.
  if (!pending_.empty()) return std::exchange(pending_, {});
  char buf[4096];
  long n = raw_read(buf, sizeof buf);
  return std::string(buf, static_cast<std::size_t>(n > 0 ? n : 0));
}

bool server_connection::write(std::string_view bytes) {
  while (!bytes.empty()) {
    long n = 0;
    if (ssl_ != nullptr) {
      // The length parameter is an int, so each call is capped at 1 MiB and the loop sends the
      // rest.
      n = SSL_write(ssl_, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)));
    } else {
      // MSG_NOSIGNAL makes a vanished client an error return instead of a SIGPIPE that would kill
      // the test process.
      n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
    }
    if (n <= 0) return false;
    // Under TLS this counts bytes before encryption.
    written_ += static_cast<std::size_t>(n);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void server_connection::reset() {
  // Lingering with a zero timeout makes close() drop unsent data and send RST. The TLS state is
  // freed without SSL_shutdown, so no closing alert precedes it.
  linger l{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  if (ssl_ != nullptr) {
    SSL_free(ssl_);
    ssl_ = nullptr;
  }
  ::close(fd_);
  fd_ = -1;
}

// The address leaves the port at 0, so the kernel chooses one and getsockname reads it back. The
// socket already listens when the constructor returns, so clients may connect at once. The thread
// starts last because it uses the members set before it.
test_server::test_server(handler h, SSL_CTX* tls_ctx, bool ipv6) : handler_(std::move(h)), tls_(tls_ctx), ipv6_(ipv6) {
  listen_fd_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("socket failed");
  int rc = 0;
  if (ipv6) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    rc = ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  } else {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    rc = ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  if (rc != 0 || ::listen(listen_fd_, 64) != 0) throw std::runtime_error("bind/listen failed");
  sockaddr_storage got{};
  socklen_t len = sizeof got;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&got), &len);
  port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&got)->sin6_port : reinterpret_cast<sockaddr_in*>(&got)->sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

// The acceptor is joined first, so no worker can be added while the others are joined. This waits
// until every handler has returned.
test_server::~test_server() {
  stop_ = true;
  acceptor_.join();
  ::close(listen_fd_);
  std::lock_guard lock(workers_mutex_);
  for (auto& t : workers_) t.join();
}

void test_server::accept_loop() {
  while (!stop_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // The 20 ms timeout is what lets the loop notice stop_ when no client connects.
    if (::poll(&p, 1, 20) <= 0) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    timeval tv{k_silence_limit_s, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    // Numbered in order of acceptance, before the handshake, so a connection whose handshake fails
    // still uses up an index.
    int index = accepted_++;
    std::lock_guard lock(workers_mutex_);
    workers_.emplace_back([this, fd, index] {
      SSL* ssl = nullptr;
      if (tls_ != nullptr) {
        ssl = SSL_new(tls_);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) != 1) {
          SSL_free(ssl);
          ::close(fd);
          return;
        }
      }
      // Destroyed when the handler returns, which closes the connection.
      server_connection c(*this, fd, ssl);
      handler_(c, index);
    });
  }
}

// `request` restarts at 0 on each connection. Only heads are read, so bytes of a request body
// would be taken as the start of the next head.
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
  return std::string(scheme) + (ipv6_ ? "://[::1]:" : "://127.0.0.1:") + std::to_string(port_);
}

std::vector<std::string> test_server::requests() const {
  std::lock_guard lock(requests_mutex_);
  return requests_;
}

void test_server::record(std::string head) {
  std::lock_guard lock(requests_mutex_);
  requests_.push_back(std::move(head));
}

// reply(200, "OK", "hi") gives the status line, "Content-Length: 2", an empty line and "hi". A
// line in `fields` without its CR LF would run into the empty line.
std::string reply(int code, std::string_view reason, std::string_view body, std::string_view fields) {
  std::string out = "HTTP/1.1 " + std::to_string(code) + " " + std::string(reason) + "\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += fields;
  out += "\r\n";
  out += body;
  return out;
}

std::string target_of(const std::string& head) {
  // For "GET /x HTTP/1.1" the spaces are at 3 and 6, so two characters from position 4 are taken:
  // "/x".
  auto first = head.find(' ');
  auto second = head.find(' ', first + 1);
  return head.substr(first + 1, second - first - 1);
}

std::string read_all(http::body& b, std::string* error, std::size_t piece) {
  std::string out;
  std::string buf(piece, '\0');
  // Bounded: a body in these tests is far smaller than this many pieces.
  for (int calls = 0; calls < 1'000'000; ++calls) {
    auto r = b.read(buf.data(), buf.size());
    // Appended before the status is looked at, so bytes delivered together with the end or a
    // failure are kept.
    out.append(buf.data(), r.n);
    if (r.st == base::read_result::status::eof) return out;
    if (r.st == base::read_result::status::failed) {
      if (error != nullptr) *error = r.err.message;
      return out;
    }
  }
  if (error != nullptr) *error = "read_all: no end";
  return out;
}

std::string gzip(std::string_view data) {
  z_stream z{};
  // 15 is the largest window; adding 16 asks zlib for a gzip wrapper instead of its own.
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // Room for the worst case, so a single deflate call with Z_FINISH can complete; the string is
  // then cut to total_out.
  std::string out(deflateBound(&z, data.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace http_test
