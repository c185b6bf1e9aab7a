#pragma once
/// \file
/// The crawler's HTTP client: GET with redirects over HTTP/1.1 on TCP and
/// TLS, and over HTTP/2 on TLS when the server selects "h2", directly or
/// through an http, https or socks5 proxy, with a pool of
/// kept connections (an HTTP/2 one carries later fetches as new streams)
/// and gzip bodies.
///
/// Single-threaded: one fetch at a time, and a body is read on the thread
/// that fetched it. A thread of the client's own closes each kept idle
/// connection when its 90 s are up, also while a fetch runs. Nothing here
/// throws except on allocation failure.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/header_field.h"
#include "base/reader.h"
#include "base/result.h"
#include "url/url.h"

namespace http {

/// A field of a response head (see base/header_field.h).
using header_field = base::header_field;

/// A response body: a pull stream of the last hop's bytes (gzip decoded when
/// the answer's Content-Encoding was gzip in any letter case). The socket is
/// read only when `read` asks for more; the body is never held whole.
/// Reading it to its end hands its connection back to the pool.
///
/// `read` failures carry the reason only, e.g. `unexpected EOF`,
/// `malformed HTTP response: bad chunk`, `gzip: invalid header`,
/// `read tcp 127.0.0.1:8080: connection reset by peer`,
/// `http2: server reset stream 3: CANCEL`.
class body : public base::reader {
 public:
  /// Ends the body early; the connection is not reused unless already at end.
  /// After close(), read() reports eof (a deliberate choice: a closed body
  /// reads as end of input). Returns an error only if closing failed.
  virtual base::result<void> close() noexcept = 0;
};

struct response {
  int status_code = 0;
  std::string status;                 ///< e.g. "404 Not Found"; over HTTP/2 the code and its standard phrase
  std::string proto;                  ///< "HTTP/1.1", "HTTP/1.0" or "HTTP/2.0"
  /// As received, minus Content-Encoding and Content-Length when gzip was
  /// decoded, and minus Content-Length when chunked coding framed the body.
  std::vector<header_field> header;
  std::int64_t content_length = -1;   ///< -1 when unknown
  std::unique_ptr<http::body> body;   ///< never null
  url::url request_url;               ///< the final address: the last hop's request address
};

/// The defaults of `client_options`.
inline constexpr std::chrono::milliseconds k_default_read_idle_timeout{std::chrono::minutes(5)};
inline constexpr std::chrono::milliseconds k_default_connect_answer_timeout{std::chrono::minutes(1)};

/// Settings of a client. The crawler uses the defaults; tests shorten them.
struct client_options {
  /// How long a connected server may stay silent while a fetch or a body
  /// read waits on it before the wait fails with `read tcp <peer>: timed out`
  /// (or `read tls ...`, `write ...`). Zero: no limit. The default is five
  /// minutes: there is no limit on a whole fetch, a head or a body, only on
  /// a connection that has sent nothing for that long.
  std::chrono::milliseconds read_idle_timeout = k_default_read_idle_timeout;

  /// How long a proxy has to answer a CONNECT with its whole head, from the
  /// moment the request is sent; then the fetch fails with `CONNECT to
  /// <proxy host:port>: timed out`. One minute by default. (Name
  /// resolution plus the TCP connect have a limit of their own, 30 s, that
  /// is no setting.)
  std::chrono::milliseconds connect_answer_timeout = k_default_connect_answer_timeout;

  /// Reads one environment variable for the proxy settings (none when it is
  /// not set). Called for each proxy variable once, at the first fetch; the
  /// settings then stay for the client's life. Empty: the process
  /// environment.
  std::function<std::optional<std::string>(std::string_view name)> getenv = nullptr;
};

namespace detail {
struct client_access;
}

class client {
 public:
  client();
  explicit client(client_options options);
  ~client();
  client(const client&) = delete;
  client& operator=(const client&) = delete;

  /// GET `address` following redirects. On failure the message is complete:
  /// `parse "<address>": <reason>` when `address` cannot be split (nothing is
  /// sent), else `Get "<redacted text of the failing hop's address>": <reason>`
  /// (the redirect-limit failure shows the last Location as received).
  ///
  /// Reasons of its own: `unsupported protocol scheme "<scheme>"`,
  /// `http: no Host in request URL`, `stopped after 10 redirects`,
  /// `failed to parse Location header "<value>": <split failure>`,
  /// `too many 1xx responses`, `response head too large`,
  /// `connection closed before response`, `unexpected EOF`,
  /// `malformed HTTP response: <what>`; and those of the network and TLS
  /// layers: `dial tcp: address <port>: invalid port` (a port past 65535,
  /// as written; nothing is sent, whatever the route),
  /// `dial tcp: lookup <host>: <why>`, `dial tcp <ip:port>: <why>`
  /// (`timed out` after 30 s for resolution and connect together),
  /// `read tcp <host:port>: <why>` (`timed out` after the read-idle limit),
  /// `write tcp ...`, `tls: handshake timed out` (10 s), `tls: certificate verify failed: <why>`, `tls: <why>`,
  /// `http: server gave HTTP response to HTTPS client`; over HTTP/2 also
  /// `http2: server reset stream <id>: <code>`, `http2: server sent GOAWAY
  /// (<code>)`, `http2: server sent GOAWAY (NO_ERROR); stream <id> was not
  /// processed`, `http2: connection error: <code>...`, `http2: malformed
  /// response on stream <id>: <what>` (a lost connection reads as over
  /// HTTP/1.1: `connection closed before response`, `unexpected EOF`, or
  /// the transport's reason; after a GOAWAY with an error code, that
  /// GOAWAY's text however the connection then ended).
  ///
  /// A request that fails on a kept connection before its server acted on
  /// it (the server closed the idle connection as it was sent, a GOAWAY
  /// left it out, its stream was refused) is sent once more on a new
  /// connection; only that one's failure is reported. Every failure
  /// returned is of kind `base::error_kind::failure`.
  ///
  /// Proxies come from the environment, read once at the first fetch
  /// (`client_options::getenv`): HTTP_PROXY / http_proxy for "http"
  /// addresses, HTTPS_PROXY / https_proxy for "https" ones, NO_PROXY /
  /// no_proxy, and REQUEST_METHOD as the CGI flag; "localhost" and loopback
  /// addresses are always reached directly. Their reasons:
  /// `refusing to use HTTP_PROXY value in CGI environment; see
  /// https://httpoxy.org`, `proxyconnect tcp: <dial or TLS reason>` when the
  /// proxy cannot be reached, a refused CONNECT's status text (`Proxy
  /// Authentication Required`) or `unknown status code`, `CONNECT to
  /// <proxy host:port>: timed out` (`connect_answer_timeout`), and
  /// `socks connect tcp <proxy>-><host:port>: <why>` for SOCKS5.
  ///
  /// The returned body may outlive the client.
  [[nodiscard]] base::result<response> get(std::string_view address);

 private:
  // Tests make clients whose idle connections expire sooner than the
  // pool's 90 s; it is no setting of the crawler.
  friend struct detail::client_access;
  client(client_options options, std::chrono::milliseconds idle_lifetime);

  class impl;
  std::unique_ptr<impl> impl_;
};

/// The one shared client of the process (lives for the whole run; never
/// destroyed, so bodies and connections may outlast static destructors).
client& shared_client();

}  // namespace http
