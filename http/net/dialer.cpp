/*
 * Turns a host and port into a connected, non-blocking TCP socket. `dial_tcp` fixes one absolute
 * deadline, `resolve` looks the name up asynchronously so that the wait can be cut short, and
 * `connect_in_order` tries the addresses one at a time. Time spent on the lookup is therefore
 * taken from the connects. Failures come back as complete "dial tcp" messages.
 */
#include "net/dialer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "net/limits.h"

namespace http::net {

namespace {

// A colon in the host marks an IPv6 literal, which needs brackets to keep the port apart: "::1"
// and "80" give "[::1]:80".
std::string host_port(std::string_view host, std::string_view port) {
  std::string text;
  bool v6 = host.find(':') != std::string_view::npos;
  if (v6) text += '[';
  text += host;
  if (v6) text += ']';
  text += ':';
  text += port;
  return text;
}

std::string lower_first(std::string text) {
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

/// A pending asynchronous lookup. On a timeout whose cancel fails, the
/// resolver thread still owns the request, so it is leaked on purpose rather
/// than freed under that thread.
struct lookup {
  // `cb` points at these strings and at `hints` while the resolver thread works, so they live
  // together on the heap and must not change until the lookup is over.
  std::string host;
  std::string port;
  addrinfo hints{};
  gaicb cb{};
};

}  // namespace

std::string endpoint::text() const {
  char ip[INET6_ADDRSTRLEN] = {};
  unsigned port = 0;
  std::string out;
  if (addr.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
    ::inet_ntop(AF_INET6, &a->sin6_addr, ip, sizeof ip);
    port = ntohs(a->sin6_port);
    out.append("[").append(ip).append("]");
  } else {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
    ::inet_ntop(AF_INET, &a->sin_addr, ip, sizeof ip);
    port = ntohs(a->sin_port);
    out.append(ip);
  }
  out.append(":").append(std::to_string(port));
  return out;
}

base::result<std::vector<endpoint>> resolve(std::string_view host, std::string_view port,
                                            const deadline& limit) {
  auto job = std::make_unique<lookup>();
  job->host.assign(host);
  job->port.assign(port);
  job->hints.ai_family = AF_UNSPEC;
  // Fixing type and protocol stops the resolver from listing each address once per socket type.
  job->hints.ai_socktype = SOCK_STREAM;
  job->hints.ai_protocol = IPPROTO_TCP;
  job->cb.ar_name = job->host.c_str();
  job->cb.ar_service = job->port.c_str();
  job->cb.ar_request = &job->hints;

  gaicb* list[1] = {&job->cb};
  if (int rc = ::getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr); rc != 0) {
    return base::error("dial tcp: lookup " + job->host + ": " + lower_first(::gai_strerror(rc)));
  }
  // The state is read again after every wake-up, since gai_suspend can also return on a signal or
  // timeout; its own result is not needed. Without a limit the hour-long wait simply repeats.
  for (;;) {
    int state = ::gai_error(&job->cb);
    if (state != EAI_INPROGRESS) break;
    timespec wait{};
    if (limit) {
      auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(*limit - clock::now()).count();
      if (left <= 0) {
        if (::gai_cancel(&job->cb) != EAI_CANCELED) (void)job.release();  // see `lookup`
        return base::error("dial tcp " + host_port(host, port) + ": timed out");
      }
      // tv_nsec must stay below one billion: 1,500,000,000 ns left becomes 1 s and 500,000,000 ns.
      wait.tv_sec = static_cast<time_t>(left / 1'000'000'000);
      wait.tv_nsec = static_cast<long>(left % 1'000'000'000);
    } else {
      wait.tv_sec = 3600;
    }
    const gaicb* waiting[1] = {&job->cb};
    (void)::gai_suspend(waiting, 1, &wait);
  }
  int rc = ::gai_error(&job->cb);
  if (rc != 0) {
    std::string reason = rc == EAI_NONAME ? std::string("no such host") : lower_first(::gai_strerror(rc));
    return base::error("dial tcp: lookup " + job->host + ": " + reason);
  }
  std::vector<endpoint> found;
  for (addrinfo* ai = job->cb.ar_result; ai != nullptr; ai = ai->ai_next) {
    // Keeps the copy below within `e.addr`.
    if (ai->ai_addrlen > sizeof(sockaddr_storage)) continue;
    endpoint e;
    std::memcpy(&e.addr, ai->ai_addr, ai->ai_addrlen);
    e.len = ai->ai_addrlen;
    found.push_back(e);
  }
  ::freeaddrinfo(job->cb.ar_result);
  // A successful result thus holds at least one endpoint.
  if (found.empty()) return base::error("dial tcp: lookup " + job->host + ": no such host");
  return found;
}

namespace {

base::result<socket_fd> connect_one(const endpoint& e, const deadline& limit) {
  // Non-blocking, so connect returns at once and the deadline, not the kernel's own timeout,
  // bounds the wait.
  socket_fd fd(::socket(e.addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP));
  if (!fd.valid()) return base::error("dial tcp " + e.text() + ": " + errno_text(errno));
  if (!set_connection_options(fd.get())) return base::error("dial tcp " + e.text() + ": " + errno_text(errno));
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&e.addr), e.len) == 0) return fd;
  // After EINTR the connection attempt goes on in the background, just as with EINPROGRESS, so
  // both wait for the outcome instead of calling connect again.
  if (errno != EINPROGRESS && errno != EINTR) return base::error("dial tcp " + e.text() + ": " + errno_text(errno));
  switch (wait_ready(fd.get(), readiness::writable, limit)) {
    case wait_status::ready: break;
    case wait_status::timed_out: return base::error("dial tcp " + e.text() + ": timed out");
    case wait_status::failed: return base::error("dial tcp " + e.text() + ": " + errno_text(errno));
  }
  int err = 0;
  socklen_t len = sizeof err;
  // A socket also turns writable when its connect fails; SO_ERROR tells the two apart.
  if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  if (err != 0) return base::error("dial tcp " + e.text() + ": " + errno_text(err));
  return fd;
}

}  // namespace

base::result<socket_fd> connect_in_order(const std::vector<endpoint>& endpoints, const deadline& limit) {
  // Reported as it stands when `endpoints` is empty.
  base::error last("dial tcp: no address to try");
  for (const endpoint& e : endpoints) {
    auto fd = connect_one(e, limit);
    if (fd) return std::move(fd).value();
    last = std::move(fd).error();
    // Past the deadline a further attempt would have no time left, so the reason already in `last`
    // is kept.
    if (limit && clock::now() >= *limit) break;
  }
  return last;
}

base::result<socket_fd> dial_tcp(std::string_view host, std::string_view port) {
  const deadline limit = clock::now() + k_dial_timeout;
  auto endpoints = resolve(host, port, limit);
  if (!endpoints) return std::move(endpoints).error();
  return connect_in_order(*endpoints, limit);
}

}  // namespace http::net
