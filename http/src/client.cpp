#include "http/client.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>

#include "base/ascii.h"
#include "http/h1/request_head.h"
#include "http/proxy/choice.h"
#include "http/proxy/connect.h"
#include "http/proxy/forward.h"
#include "http/net/dialer.h"
#include "http/net/limits.h"
#include "src/dial.h"
#include "src/exchange.h"
#include "src/gzip_body.h"
#include "src/h2_exchange.h"
#include "src/pool.h"
#include "src/redirect.h"
#include "src/request_fields.h"
#include "http/tls/tls_context.h"

namespace http {

namespace {

/// The first value of field `name` (any letter case), or none.
std::optional<std::string_view> field_value(const std::vector<header_field>& header, std::string_view name) {
  for (const auto& f : header) {
    if (base::equals_ignoring_case(f.name, name)) return std::string_view(f.value);
  }
  return std::nullopt;
}

base::error fetch_error(const url::url& address, const base::error& reason) {
  return base::error("Get " + url::quote(address.redacted()) + ": " + reason.message);
}

/// The response of an HTTP/1.1 answer (its request address is left unset).
response h1_response(detail::answer a) {
  response r;
  r.status_code = a.head.status_code;
  r.status = std::to_string(a.head.status_code);
  if (!a.head.reason.empty()) r.status += " " + a.head.reason;
  r.proto = a.head.version == 10 ? "HTTP/1.0" : "HTTP/1.1";
  r.header = std::move(a.head.fields);
  if (a.head.content_length) r.content_length = static_cast<std::int64_t>(*a.head.content_length);
  r.body = std::move(a.body);
  return r;
}

/// The request on `conn` and the head of its answer: `h2` as a stream when
/// the connection speaks HTTP/2, else the HTTP/1.1 `h1` head. A failure
/// keeps the exchange's kind.
base::result<response> exchange_on(std::unique_ptr<detail::connection> conn, const detail::h2_request& h2,
                                   std::string_view h1, const std::shared_ptr<detail::pool>& idle) {
  if (conn->h2) return detail::h2_exchange(std::move(conn), h2, idle);
  auto a = detail::exchange(std::move(conn), h1, idle);
  if (!a) return std::move(a).error();
  return h1_response(std::move(a).value());
}

/// Reads and throws away at most the drain limit, then closes: a small
/// redirect body is read to its end so that its connection can be reused.
/// Both the choice and the count go by the body as it came off the wire,
/// never decoded: a gzip body's announced length is what decides, and a
/// stream that decodes to nothing still runs out of its bytes.
void drain_and_close(response& r) {
  const detail::wire_body wire = detail::wire_of(r);
  if (detail::should_drain(wire.length)) {
    char sink[1024];
    std::size_t left = detail::k_redirect_drain_limit;
    // Bounded by bytes, and by calls for a body that keeps yielding nothing.
    for (std::size_t calls = 0; left > 0 && calls < detail::k_redirect_drain_limit; ++calls) {
      auto got = wire.body.read(sink, std::min(left, sizeof sink));
      left -= got.n;
      if (got.st != base::read_result::status::ok) break;
    }
  }
  (void)r.body->close();  // errors here cannot change the next hop
}

}  // namespace

static_assert(k_default_read_idle_timeout == net::k_read_idle_timeout,
              "the public default is the transport's limit");
static_assert(k_default_connect_answer_timeout == proxy::k_connect_answer_timeout,
              "the public default is the proxy layer's limit");

class client::impl {
 public:
  impl(client_options options, std::chrono::milliseconds idle_lifetime)
      : options_(std::move(options)), idle_(std::make_shared<detail::pool>(idle_lifetime)) {}

  base::result<response> get(std::string_view address);

 private:
  /// One request and its answer's head, with one resend on a new connection
  /// when a reused one failed before any answer byte.
  base::result<response> hop(const url::url& address, const std::string& referer);
  base::result<const tls::tls_context*> tls();
  /// Read at the first fetch, then kept: later changes of the environment
  /// have no effect on the run.
  const proxy::proxy_settings& proxies();

  client_options options_;
  std::optional<proxy::proxy_settings> proxies_;
  std::optional<tls::tls_context> tls_;
  // After the TLS context: the pool, its thread and its connections go
  // first, while the context they were made with still stands.
  std::shared_ptr<detail::pool> idle_;
};

base::result<const tls::tls_context*> client::impl::tls() {
  if (!tls_) {
    auto made = tls::tls_context::create();
    if (!made) return std::move(made).error();
    tls_.emplace(std::move(made).value());
  }
  return &*tls_;
}

const proxy::proxy_settings& client::impl::proxies() {
  if (!proxies_) {
    if (options_.getenv) {
      proxies_ = proxy::read_proxy_settings(options_.getenv);
    } else {
      proxies_ = proxy::read_proxy_settings([](std::string_view name) -> std::optional<std::string> {
        const char* value = std::getenv(std::string(name).c_str());
        if (value == nullptr) return std::nullopt;
        return std::string(value);
      });
    }
  }
  return *proxies_;
}

base::result<response> client::impl::hop(const url::url& address, const std::string& referer) {
  auto target = detail::target_of(address);
  if (!target) return std::move(target).error();
  // Before any route is chosen: a proxy or a SOCKS request would carry the
  // port on, and either way a port past 65535 would reach another one.
  if (auto port = net::check_port(target->destination.port()); !port) return std::move(port).error();
  auto via = proxy::proxy_for(proxies(), address);
  if (!via) return std::move(via).error();
  // A destination is also the proxy that reaches it: a connection through
  // one proxy never carries a request meant for another way.
  if (via->proxy != nullptr) target->destination.reach_through(via->proxy->key);
  const std::string target_text = address.request_target();
  const std::string authorization = detail::authorization_of(address);
  std::string request;
  if (via->route == proxy::route::forward) {
    const proxy::forward_request f =
        proxy::forward_request_of(*via->proxy, address.scheme(), target->host_field, target_text);
    request = h1::request_head({f.target, target->host_field, authorization, referer, f.extra_lines});
  } else {
    request = h1::request_head({target_text, target->host_field, authorization, referer, {}});
  }

  const tls::tls_context* ctx = nullptr;
  if (target->tls || (via->proxy != nullptr && via->proxy->scheme == proxy::proxy_scheme::https)) {
    auto c = tls();
    if (!c) return std::move(c).error();
    ctx = *c;
  }

  const detail::h2_request h2_req{target->host_field, target_text, address.scheme(), authorization, referer};
  std::unique_ptr<detail::connection> conn = idle_->take(target->destination.key());
  for (;;) {
    if (!conn) {
      auto fresh = detail::dial(*target, *via, ctx, {options_.read_idle_timeout, options_.connect_answer_timeout});
      if (!fresh) return std::move(fresh).error();
      conn = std::move(fresh).value();
    }
    const bool reused = conn->reused;
    auto got = exchange_on(std::move(conn), h2_req, request, idle_);
    conn.reset();  // handed on; a resend dials a new one
    // A reused connection may have gone away as we sent (a server closing
    // it idle, a GOAWAY, a refused stream): a request its server never acted
    // on is sent once more, on a new connection. A fresh one is not retried.
    if (!got && reused && base::is_unanswered(got.error())) continue;
    if (!got) return got;
    response& r = *got;
    r.request_url = address;

    auto encoding = field_value(r.header, "Content-Encoding");
    if (encoding && base::equals_ignoring_case(*encoding, "gzip") && r.content_length != 0) {
      std::erase_if(r.header, [](const header_field& f) {
        return base::equals_ignoring_case(f.name, "Content-Encoding") ||
               base::equals_ignoring_case(f.name, "Content-Length");
      });
      r.body = detail::make_gzip_body(std::move(r.body), r.content_length);
      r.content_length = -1;
    }
    return got;
  }
}

base::result<response> client::impl::get(std::string_view address) {
  auto first = url::split(address);
  if (!first) return std::move(first).error();  // already "parse ...: reason"
  url::url current = std::move(first).value();
  std::string referer;
  for (int sent = 1;; ++sent) {
    auto answer = hop(current, referer);
    if (!answer) return fetch_error(current, answer.error());
    response& r = *answer;
    if (!detail::is_redirect(r.status_code)) return answer;

    auto location = field_value(r.header, "Location");
    if (!location || location->empty()) return answer;  // a redirect without target is the answer
    const std::string loc(*location);
    auto ref = url::split(loc);
    if (!ref) {
      (void)r.body->close();
      return fetch_error(current, base::error("failed to parse Location header " + url::quote(loc) + ": " +
                                              ref.error().message));
    }
    url::url next = url::resolve(current, *ref);
    std::string next_referer = detail::referer_for(current, next);
    const bool at_limit = sent >= detail::k_max_requests;
    drain_and_close(r);
    if (at_limit) return base::error("Get " + url::quote(loc) + ": " + detail::redirect_limit_reason());
    current = std::move(next);
    referer = std::move(next_referer);
  }
}

client::client() : impl_(std::make_unique<impl>(client_options{}, detail::k_idle_lifetime)) {}
client::client(client_options options) : impl_(std::make_unique<impl>(std::move(options), detail::k_idle_lifetime)) {}
client::client(client_options options, std::chrono::milliseconds idle_lifetime)
    : impl_(std::make_unique<impl>(std::move(options), idle_lifetime)) {}
client::~client() = default;

base::result<response> client::get(std::string_view address) { return impl_->get(address); }

client& shared_client() {
  // Never destroyed: bodies and pooled connections may be in use until the
  // process ends.
  static client* const shared = new client();
  return *shared;
}

}  // namespace http
