/*
 * Turns a host and port into a connected TCP socket. `dial_tcp` fixes one deadline, resolves the
 * name with glibc's asynchronous lookup, then hands the addresses to `connect_racing`; time spent
 * resolving is therefore taken from the time left to connect. Failures are returned as errors
 * whose text starts with "dial tcp".
 */
#include "http/net/dialer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "base/stream_errors.h"
#include "http/net/destination.h"
#include "http/net/limits.h"

namespace http::net {

namespace {

constexpr std::uint32_t k_max_port = 65535;

/// A pending asynchronous lookup. On a timeout whose cancel fails, the
/// resolver thread still owns the request, so it is leaked on purpose rather
/// than freed under that thread.
struct lookup {
  // `cb` is given pointers into `host`, `port` and `hints`, so all four must stay in place while a
  // lookup runs; `resolve` keeps them together on the heap.
  std::string host;
  std::string port;
  addrinfo hints{};
  gaicb cb{};
};

}  // namespace

std::string endpoint::text() const {
  // Long enough for either family. inet_ntop sees only the address bytes, so an IPv6 zone does not
  // appear in the text.
  char ip[INET6_ADDRSTRLEN] = {};
  unsigned port = 0;
  if (addr.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
    ::inet_ntop(AF_INET6, &a->sin6_addr, ip, sizeof ip);
    port = ntohs(a->sin6_port);
  } else {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
    ::inet_ntop(AF_INET, &a->sin_addr, ip, sizeof ip);
    port = ntohs(a->sin_port);
  }
  return host_port_text(ip, std::to_string(port));
}

base::result<void> check_port(std::string_view port) {
  std::uint32_t value = 0;
  bool fits = !port.empty();
  for (char c : port) {
    if (c < '0' || c > '9') {
      fits = false;
      break;
    }
    // The limit is checked after each digit, so `value` is at most 65535 before the multiplication
    // and cannot wrap. "65536" goes from 6553 to 65536 and is refused; "0080" passes as 80.
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > k_max_port) {
      fits = false;
      break;
    }
  }
  if (fits) return {};
  return base::error("dial tcp: address " + std::string(port) + ": invalid port");
}

base::result<std::vector<endpoint>> resolve(std::string_view host, std::string_view port,
                                            const deadline& limit) {
  if (auto valid = check_port(port); !valid) return std::move(valid).error();
  auto job = std::make_unique<lookup>();
  job->host.assign(host);
  job->port.assign(port);
  job->hints.ai_family = AF_UNSPEC;
  // Without a type and protocol, the lookup could list one address several times, once for each
  // socket type, and each copy would be dialed.
  job->hints.ai_socktype = SOCK_STREAM;
  job->hints.ai_protocol = IPPROTO_TCP;
  job->cb.ar_name = job->host.c_str();
  job->cb.ar_service = job->port.c_str();
  job->cb.ar_request = &job->hints;

  gaicb* list[1] = {&job->cb};
  if (int rc = ::getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr); rc != 0) {
    return base::error("dial tcp: lookup " + job->host + ": " + lower_initial(::gai_strerror(rc)));
  }
  for (;;) {
    // The request's own state ends the loop, not the result of gai_suspend, which may also return
    // on a signal or when its wait runs out.
    int state = ::gai_error(&job->cb);
    if (state != EAI_INPROGRESS) break;
    timespec wait{};
    if (limit) {
      auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(*limit - clock::now()).count();
      if (left <= 0) {
        if (::gai_cancel(&job->cb) != EAI_CANCELED) (void)job.release();  // see `lookup`
        return base::timed_out("dial tcp " + host_port_text(host, port));
      }
      wait.tv_sec = static_cast<time_t>(left / 1'000'000'000);
      wait.tv_nsec = static_cast<long>(left % 1'000'000'000);
    } else {
      // With no deadline, an hour bounds just one suspend; the loop then looks at the state and
      // waits again.
      wait.tv_sec = 3600;
    }
    const gaicb* waiting[1] = {&job->cb};
    (void)::gai_suspend(waiting, 1, &wait);
  }
  int rc = ::gai_error(&job->cb);
  if (rc != 0) {
    std::string reason = rc == EAI_NONAME ? std::string("no such host") : lower_initial(::gai_strerror(rc));
    return base::error("dial tcp: lookup " + job->host + ": " + reason);
  }
  std::vector<endpoint> found;
  for (addrinfo* ai = job->cb.ar_result; ai != nullptr; ai = ai->ai_next) {
    // A longer address would overrun `e.addr` in the copy below.
    if (ai->ai_addrlen > sizeof(sockaddr_storage)) continue;
    endpoint e;
    std::memcpy(&e.addr, ai->ai_addr, ai->ai_addrlen);
    e.len = ai->ai_addrlen;
    found.push_back(e);
  }
  ::freeaddrinfo(job->cb.ar_result);
  if (found.empty()) return base::error("dial tcp: lookup " + job->host + ": no such host");
  return found;
}

base::result<socket_fd> dial_tcp(std::string_view host, std::string_view port) {
  const deadline limit = clock::now() + k_dial_timeout;
  auto endpoints = resolve(host, port, limit);
  if (!endpoints) return std::move(endpoints).error();
  return connect_racing(*endpoints, limit);
}

}  // namespace http::net
