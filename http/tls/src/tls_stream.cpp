#include "http/tls/tls_stream.h"

#include <arpa/inet.h>
#include <cerrno>
#include <sys/socket.h>
#include <utility>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "base/stream_errors.h"
#include "http/net/tcp_stream.h"
#include "src/limits.h"
#include "src/openssl_errors.h"

namespace http::tls {

namespace {

constexpr std::size_t k_record_header_size = 5;

/// What one read from the socket may take in: four full records.
constexpr std::size_t k_read_ahead_bytes = std::size_t{64} * 1024;

/// Keeps the first bytes read from the socket: a TLS record header, or the
/// start of a plain HTTP answer from a server that does not speak TLS.
long record_first_bytes(BIO* bio, int oper, const char* argp, std::size_t, int, long, int ret,
                        std::size_t* processed) {
  if (oper == (BIO_CB_READ | BIO_CB_RETURN) && ret > 0 && processed != nullptr) {
    auto* seen = static_cast<std::string*>(static_cast<void*>(BIO_get_callback_arg(bio)));
    if (seen->size() < k_record_header_size) {
      std::size_t take = std::min(k_record_header_size - seen->size(), *processed);
      seen->append(argp, take);
    }
  }
  return ret;
}

/// Writes with send(MSG_NOSIGNAL): a peer that has gone away fails the
/// write with "broken pipe" instead of raising SIGPIPE in the process.
int send_without_signal(BIO* bio, const char* buf, std::size_t n, std::size_t* put) {
  BIO_clear_retry_flags(bio);
  ssize_t sent = ::send(BIO_get_fd(bio, nullptr), buf, n, MSG_NOSIGNAL);
  if (sent <= 0) {
    if (BIO_sock_should_retry(static_cast<int>(sent))) BIO_set_retry_write(bio);
    return 0;
  }
  *put = static_cast<std::size_t>(sent);
  return 1;
}

/// The system's socket BIO with its write replaced by `send_without_signal`
/// (reads, descriptor handling and controls are the system's own; kernel
/// TLS, which would write through other paths, is never turned on).
BIO_METHOD* socket_method() {
  static BIO_METHOD* const method = [] {
    const BIO_METHOD* base = BIO_s_socket();
    const int type = BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR;
    BIO_METHOD* m = BIO_meth_new(type, "socket without SIGPIPE");
    if (m == nullptr) return m;
    if (BIO_meth_set_write_ex(m, send_without_signal) != 1 ||
        BIO_meth_set_read(m, BIO_meth_get_read(base)) != 1 ||
        BIO_meth_set_ctrl(m, BIO_meth_get_ctrl(base)) != 1 ||
        BIO_meth_set_create(m, BIO_meth_get_create(base)) != 1 ||
        BIO_meth_set_destroy(m, BIO_meth_get_destroy(base)) != 1) {
      BIO_meth_free(m);
      return static_cast<BIO_METHOD*>(nullptr);
    }
    return m;
  }();
  return method;
}

/// The name SNI carries and the certificate is checked for: a host written
/// in absolute form ("h.example.") is the same name, and SNI never carries
/// the trailing dot, so one is dropped.
std::string_view checked_name(std::string_view server_name) {
  if (server_name.size() > 1 && server_name.back() == '.') server_name.remove_suffix(1);
  return server_name;
}

/// The cache key of a connection: the destination and the name the
/// certificate is checked for, so that a session is never offered to
/// another host, not even one on the same address and port.
std::string session_key_of(std::string_view destination, std::string_view server_name) {
  if (destination.empty()) return {};
  std::string key(destination);
  key += '\n';
  key.append(server_name);
  return key;
}

}  // namespace

void tls_stream::ssl_free::operator()(SSL* ssl) const noexcept { SSL_free(ssl); }

bool is_ip_literal(std::string_view host) {
  std::string text(host);
  in6_addr v6{};
  in_addr v4{};
  return ::inet_pton(AF_INET, text.c_str(), &v4) == 1 || ::inet_pton(AF_INET6, text.c_str(), &v6) == 1;
}

base::result<std::unique_ptr<tls_stream>> tls_stream::handshake(const tls_context& ctx, net::socket_fd fd,
                                                                std::string peer, std::string_view server_name,
                                                                std::chrono::milliseconds idle_limit,
                                                                bool offer_h2, std::string_view session_key) {
  const net::deadline limit = net::clock::now() + k_handshake_timeout;
  ERR_clear_error();
  std::unique_ptr<tls_stream> s(new tls_stream(std::move(fd), std::move(peer), idle_limit));
  s->ssl_.reset(SSL_new(ctx.get()));
  if (!s->ssl_) return setup_failure("cannot create connection");
  SSL* ssl = s->ssl_.get();

  BIO_METHOD* method = socket_method();
  BIO* bio = method != nullptr ? BIO_new(method) : nullptr;
  if (bio == nullptr) return setup_failure("cannot create socket BIO");
  BIO_set_fd(bio, s->fd_.get(), BIO_NOCLOSE);
  BIO_set_callback_arg(bio, static_cast<char*>(static_cast<void*>(&s->first_bytes_)));
  BIO_set_callback_ex(bio, record_first_bytes);
  SSL_set_bio(ssl, bio, bio);  // the SSL owns the BIO from here
  // Records are taken from the socket as many at a time as have arrived,
  // not header and body in two reads each. What OpenSSL holds then is never
  // waited on: it asks to wait only when no whole record is held, and the
  // waits here check what it holds first (see `wait_to_retry`,
  // `idle_unusable`).
  SSL_set_read_ahead(ssl, 1);
  SSL_set_default_read_buffer_len(ssl, k_read_ahead_bytes);

  server_name = checked_name(server_name);
  if (auto set = s->configure(server_name, offer_h2); !set) return std::move(set).error();
  ctx.offer_session(ssl, s->session_, session_key_of(session_key, server_name));

  for (;;) {
    errno = 0;
    int rc = SSL_connect(ssl);
    if (rc == 1) break;
    int err = SSL_get_error(ssl, rc);
    int saved_errno = errno;
    net::readiness what;
    if (err == SSL_ERROR_WANT_READ) {
      what = net::readiness::readable;
    } else if (err == SSL_ERROR_WANT_WRITE) {
      what = net::readiness::writable;
    } else {
      return handshake_failure(err, saved_errno, SSL_get_verify_result(ssl), s->first_bytes_);
    }
    if (net::wait_ready(s->fd_.get(), what, limit) != net::wait_status::ready) return handshake_timeout();
  }
  ctx.handshake_done(ssl, s->session_);
  return s;
}

base::result<void> tls_stream::configure(std::string_view server_name, bool offer_h2) {
  SSL* ssl = ssl_.get();
  std::string name(server_name);
  if (auto zone = name.find('%'); zone != std::string::npos && name.find(':') != std::string::npos) {
    name.resize(zone);  // an IPv6 zone is not part of the address a certificate names
  }
  if (is_ip_literal(name)) {
    if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), name.c_str()) != 1) {
      return setup_failure("cannot set the address to verify");
    }
  } else {
    if (SSL_set_tlsext_host_name(ssl, name.c_str()) != 1) return setup_failure("cannot set server name");
    if (SSL_set1_host(ssl, name.c_str()) != 1) return setup_failure("cannot set the host name to verify");
    // A wildcard stands only for a whole left-most label: "f*.example.test"
    // is a name no CA may issue, and is matched by nothing.
    SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  }
  // "h2" first: the server picks HTTP/2 when it speaks it.
  static constexpr unsigned char k_alpn[] = {2, 'h', '2', 8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
  const unsigned char* offer = offer_h2 ? k_alpn : k_alpn + 3;
  const unsigned int offer_len = offer_h2 ? sizeof k_alpn : sizeof k_alpn - 3;
  if (SSL_set_alpn_protos(ssl, offer, offer_len) != 0) return setup_failure("cannot set ALPN");

  return {};
}

namespace {

/// The BIO kind that carries TLS records over another stream.
BIO_METHOD* transport_method() {
  static BIO_METHOD* const method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "http stream");
    if (m == nullptr) return m;
    BIO_meth_set_create(m, [](BIO* b) {
      BIO_set_init(b, 1);
      return 1;
    });
    BIO_meth_set_ctrl(m, [](BIO*, int cmd, long, void*) -> long { return cmd == BIO_CTRL_FLUSH ? 1 : 0; });
    return m;
  }();
  return method;
}

}  // namespace

int tls_stream::transport_read(BIO* bio, char* buf, std::size_t cap, std::size_t* got) {
  auto* self = static_cast<tls_stream*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  auto n = self->transport_->read_some(buf, cap);
  if (!n) {
    self->transport_error_ = std::move(n).error();
    return 0;
  }
  if (*n == 0) return 0;
  if (self->first_bytes_.size() < k_record_header_size) {
    self->first_bytes_.append(buf, std::min(k_record_header_size - self->first_bytes_.size(), *n));
  }
  *got = *n;
  return 1;
}

int tls_stream::transport_write(BIO* bio, const char* buf, std::size_t n, std::size_t* put) {
  auto* self = static_cast<tls_stream*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  if (auto w = self->transport_->write_all(std::string_view(buf, n)); !w) {
    self->transport_error_ = std::move(w).error();
    return 0;
  }
  *put = n;
  return 1;
}

base::result<std::unique_ptr<tls_stream>> tls_stream::handshake_over(const tls_context& ctx,
                                                                     std::unique_ptr<net::stream> transport,
                                                                     std::string peer, std::string_view server_name,
                                                                     std::chrono::milliseconds idle_limit,
                                                                     std::string_view session_key) {
  ERR_clear_error();
  std::unique_ptr<tls_stream> s(new tls_stream(net::socket_fd(), std::move(peer), idle_limit));
  s->transport_ = std::move(transport);
  s->ssl_.reset(SSL_new(ctx.get()));
  if (!s->ssl_) return setup_failure("cannot create connection");
  BIO_METHOD* method = transport_method();
  if (method == nullptr) return setup_failure("cannot create stream BIO");
  static const bool callbacks_set = [method] {
    return BIO_meth_set_read_ex(method, &tls_stream::transport_read) == 1 &&
           BIO_meth_set_write_ex(method, &tls_stream::transport_write) == 1;
  }();
  if (!callbacks_set) return setup_failure("cannot create stream BIO");
  BIO* bio = BIO_new(method);
  if (bio == nullptr) return setup_failure("cannot create stream BIO");
  BIO_set_data(bio, s.get());
  SSL_set_bio(s->ssl_.get(), bio, bio);
  server_name = checked_name(server_name);
  if (auto set = s->configure(server_name, true); !set) return std::move(set).error();
  ctx.offer_session(s->ssl_.get(), s->session_, session_key_of(session_key, server_name));

  // The transport blocks, so SSL_connect returns only when done or failed.
  s->transport_->set_idle_limit(k_handshake_timeout);
  const int rc = SSL_connect(s->ssl_.get());
  s->transport_->set_idle_limit(idle_limit);
  if (rc == 1) {
    ctx.handshake_done(s->ssl_.get(), s->session_);
    return s;
  }
  if (s->transport_error_) {
    if (s->transport_error_->cause == base::error_cause::timed_out) return handshake_timeout();
    return base::error("tls: handshake: " + s->transport_error_->message);
  }
  return handshake_failure(SSL_get_error(s->ssl_.get(), rc), 0, SSL_get_verify_result(s->ssl_.get()),
                           s->first_bytes_);
}

void tls_stream::set_idle_limit(std::chrono::milliseconds limit) noexcept {
  idle_limit_ = limit;
  if (transport_) transport_->set_idle_limit(limit);
}

tls_stream::~tls_stream() {
  // One non-blocking close_notify; the peer's answer is not awaited.
  if (ssl_ && SSL_is_init_finished(ssl_.get())) (void)SSL_shutdown(ssl_.get());
  ERR_clear_error();
}

base::result<void> tls_stream::wait_to_retry(std::string_view op, int ssl_error, int saved_errno,
                                             net::deadline limit) noexcept {
  net::readiness what;
  if (ssl_error == SSL_ERROR_WANT_READ) {
    what = net::readiness::readable;
  } else if (ssl_error == SSL_ERROR_WANT_WRITE) {
    what = net::readiness::writable;
  } else {
    if (transport_error_) return *std::exchange(transport_error_, std::nullopt);
    return io_failure(op, peer_, ssl_error, saved_errno);
  }
  // A blocking transport never asks to wait.
  if (transport_) return io_failure(op, peer_, ssl_error, saved_errno);
  // Data taken in already is never waited for on the socket.
  if (what == net::readiness::readable && SSL_pending(ssl_.get()) > 0) return {};
  if (net::wait_ready(fd_.get(), what, limit) != net::wait_status::ready) {
    return base::timed_out(std::string(op) + " tls " + peer_);
  }
  return {};
}

base::result<std::size_t> tls_stream::read_some(char* buf, std::size_t cap) noexcept {
  // One deadline for the whole call, however many records OpenSSL takes
  // in before application data comes.
  const net::deadline limit = net::read_deadline(idle_limit_);
  ERR_clear_error();
  for (;;) {
    std::size_t n = 0;
    errno = 0;
    const int rc = SSL_read_ex(ssl_.get(), buf, cap, &n);
    if (rc == 1) return n;
    const int err = SSL_get_error(ssl_.get(), rc);
    const int saved_errno = errno;
    if (err == SSL_ERROR_ZERO_RETURN) return std::size_t{0};
    if (auto waited = wait_to_retry("read", err, saved_errno, limit); !waited) return std::move(waited).error();
  }
}

base::result<void> tls_stream::write_all(std::string_view bytes) noexcept {
  ERR_clear_error();
  while (!bytes.empty()) {
    std::size_t n = 0;
    errno = 0;
    const int rc = SSL_write_ex(ssl_.get(), bytes.data(), bytes.size(), &n);
    if (rc == 1) {
      bytes.remove_prefix(n);
      continue;
    }
    const int err = SSL_get_error(ssl_.get(), rc);
    const int saved_errno = errno;
    // Each wait has an idle limit of its own: a large write that the peer
    // keeps taking is not cut short.
    if (auto waited = wait_to_retry("write", err, saved_errno, net::read_deadline(idle_limit_)); !waited) {
      return std::move(waited).error();
    }
  }
  return {};
}

bool tls_stream::idle_unusable() noexcept {
  // Over a stream a peek could block; input below on an idle connection is
  // taken as unusable (at worst a reuse is lost to session tickets).
  if (transport_) return transport_->idle_unusable();
  // Bytes read ahead are input too, though the socket shows none.
  if (SSL_has_pending(ssl_.get()) != 1 && !net::has_pending_input(fd_.get())) return false;
  // Input on an idle TLS connection may be only session tickets; let OpenSSL
  // take those in and see whether application data or an end is left.
  ERR_clear_error();
  char byte = 0;
  std::size_t n = 0;
  int rc = SSL_peek_ex(ssl_.get(), &byte, 1, &n);
  if (rc == 1) return true;
  int err = SSL_get_error(ssl_.get(), rc);
  ERR_clear_error();
  return err != SSL_ERROR_WANT_READ;
}

std::string_view tls_stream::alpn() const noexcept {
  const unsigned char* data = nullptr;
  unsigned int len = 0;
  SSL_get0_alpn_selected(ssl_.get(), &data, &len);
  if (data == nullptr) return {};
  return {reinterpret_cast<const char*>(data), len};
}

}  // namespace http::tls
