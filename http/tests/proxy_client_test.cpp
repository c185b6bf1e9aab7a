// The client through proxies of the test's own on loopback: what reaches
// the proxy byte for byte (absolute-form requests, CONNECT, SOCKS5), the
// refusals and limits, and which proxy the environment chooses. The
// addresses fetched through them name hosts nobody resolves: a proxy of
// this kind never connects anywhere, it answers itself.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "http/client.h"
#include "http/tests/support/client_env.h"
#include "tests/support/server/replies.h"
#include "tests/support/server/test_server.h"
#include "http/tests/support/read_all.h"

namespace {

using testsupport::reply;
using testsupport::server_connection;
using testsupport::test_server;

using environment = std::map<std::string, std::string>;

using http_test::with_env;

std::string proxy_url(const test_server& proxy, std::string_view scheme = "http", std::string_view user = "") {
  std::string u(scheme);
  u += "://";
  u += user;
  if (!user.empty()) u += '@';
  return u + "127.0.0.1:" + std::to_string(proxy.port());
}

/// "ok <body>" or the failure's message.
std::string fetch(http::client& c, const std::string& address) {
  auto r = c.get(address);
  if (!r) return r.error().message;
  std::string error;
  std::string body = http_test::read_all(*r->body, &error);
  return error.empty() ? "ok " + body : "read failed: " + error;
}

/// Bytes a test proxy received, kept apart from its thread.
class transcript {
 public:
  void add(std::string bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    parts_.push_back(std::move(bytes));
  }
  std::vector<std::string> parts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return parts_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> parts_;
};

/// Reads from a connection in exact amounts.
class exact_reader {
 public:
  explicit exact_reader(server_connection& c) : c_(c) {}
  /// The next `n` bytes; none when the client closed or went silent first.
  std::optional<std::string> take(std::size_t n) {
    while (in_.size() < n) {
      std::string more = c_.read_some();
      if (more.empty()) return std::nullopt;
      in_ += more;
    }
    std::string out = in_.substr(0, n);
    in_.erase(0, n);
    return out;
  }
  /// Up to and including the next empty line.
  std::optional<std::string> head() {
    for (std::size_t end; (end = in_.find("\r\n\r\n")) == std::string::npos;) {
      std::string more = c_.read_some();
      if (more.empty()) return std::nullopt;
      in_ += more;
    }
    return take(in_.find("\r\n\r\n") + 4);
  }

 private:
  server_connection& c_;
  std::string in_;
};

/// A proxy that answers every GET itself with `body`, and refuses every
/// CONNECT with status 403 and the text `body`.
test_server::handler answering_proxy(const std::string& body) {
  return [body](server_connection& c, int) {
    while (auto head = c.read_head()) {
      if (head->starts_with("CONNECT ")) {
        c.write("HTTP/1.1 403 " + body + "\r\n\r\n");
        return;
      }
      if (!c.write(reply(200, "OK", body))) return;
    }
  };
}

TEST(ForwardProxy, RequestCarriesTheAbsoluteTargetAndProxyAuthorizationLast) {
  test_server proxy(test_server::answering([](const std::string&, int, int) { return reply(200, "OK", "proxied"); }));
  http::client c(with_env({{"HTTP_PROXY", proxy_url(proxy, "http", "al%20ice:s3cret")}}));

  EXPECT_EQ(fetch(c, "http://user:pw@origin.test:8080/a/b?c#frag"), "ok proxied");
  EXPECT_EQ(fetch(c, "http://origin.test/"), "ok proxied");
  auto heads = proxy.requests();
  ASSERT_EQ(heads.size(), 2u);
  EXPECT_EQ(heads[0],
            "GET http://origin.test:8080/a/b?c HTTP/1.1\r\n"
            "Host: origin.test:8080\r\n"
            "User-Agent: crawler/1.1\r\n"
            "Authorization: Basic dXNlcjpwdw==\r\n"
            "Accept-Encoding: gzip\r\n"
            "Proxy-Authorization: Basic YWwgaWNlOnMzY3JldA==\r\n"
            "\r\n");
  EXPECT_EQ(heads[1],
            "GET http://origin.test/ HTTP/1.1\r\nHost: origin.test\r\nUser-Agent: crawler/1.1\r\n"
            "Accept-Encoding: gzip\r\nProxy-Authorization: Basic YWwgaWNlOnMzY3JldA==\r\n\r\n");
  // A destination is the origin and the proxy together: the same origin
  // again reuses its connection to the proxy, another origin opens its own.
  EXPECT_EQ(proxy.connections(), 2);
  EXPECT_EQ(fetch(c, "http://origin.test/"), "ok proxied");
  EXPECT_EQ(proxy.connections(), 2);
}

TEST(ForwardProxy, UnreachableProxyIsAProxyconnectFailure) {
  int port = 0;
  { test_server gone(answering_proxy("")); port = gone.port(); }
  const std::string p = std::to_string(port);
  http::client c(with_env({{"HTTP_PROXY", "http://127.0.0.1:" + p}, {"HTTPS_PROXY", "socks5://127.0.0.1:" + p}}));
  EXPECT_EQ(fetch(c, "http://origin.test/"),
            "Get \"http://origin.test/\": proxyconnect tcp: dial tcp 127.0.0.1:" + p + ": connection refused");
  EXPECT_EQ(fetch(c, "https://origin.test/"),
            "Get \"https://origin.test/\": proxyconnect tcp: dial tcp 127.0.0.1:" + p + ": connection refused");
}

TEST(ConnectTunnel, HeadAndRefusalReasons) {
  struct row {
    const char* answer;
    const char* reason;
  };
  const row rows[] = {
      {"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"t\"\r\n\r\n",
       "Proxy Authentication Required"},
      {"HTTP/1.1 407\r\n\r\n", "unknown status code"},  // no blank after the code
      {"HTTP/1.0 502 Bad Gateway\r\n\r\n", "Bad Gateway"},
      {"HTTP/1.1 200 Connection est", "unexpected EOF"},  // closed inside the head
  };
  for (const row& r : rows) {
    const std::string answer = r.answer;
    test_server proxy([answer](server_connection& c, int) {
      if (c.read_head()) c.write(answer);
    });
    http::client c(with_env({{"HTTPS_PROXY", proxy_url(proxy, "http", "u:p")}}));
    EXPECT_EQ(fetch(c, "https://origin.test:8443/x"), std::string("Get \"https://origin.test:8443/x\": ") + r.reason);
    auto heads = proxy.requests();
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(heads[0],
              "CONNECT origin.test:8443 HTTP/1.1\r\nHost: origin.test:8443\r\nUser-Agent: crawler/1.1\r\n"
              "Proxy-Authorization: Basic dTpw\r\n\r\n");
  }
}

TEST(ConnectTunnel, DefaultPortIsWrittenAndNoCredentialsMeansNoProxyAuthorization) {
  test_server proxy(answering_proxy("Forbidden"));
  http::client c(with_env({{"HTTPS_PROXY", proxy_url(proxy)}}));
  EXPECT_EQ(fetch(c, "https://origin.test/"), "Get \"https://origin.test/\": Forbidden");
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0], "CONNECT origin.test:443 HTTP/1.1\r\nHost: origin.test:443\r\nUser-Agent: crawler/1.1\r\n\r\n");
}

TEST(ConnectTunnel, ProxyThatNeverAnswersFailsAtTheConnectLimit) {
  // The proxy takes the CONNECT and then waits for the client to go away.
  test_server proxy([](server_connection& c, int) {
    if (c.read_head()) (void)c.read_some();
  });
  http::client_options o = with_env({{"HTTPS_PROXY", proxy_url(proxy)}});
  o.connect_answer_timeout = std::chrono::milliseconds(200);
  http::client c(o);
  EXPECT_EQ(fetch(c, "https://origin.test/"),
            "Get \"https://origin.test/\": CONNECT to 127.0.0.1:" + std::to_string(proxy.port()) + ": timed out");
}

TEST(ConnectTunnel, BytesSentWithTheAnswerReachTheTlsHandshakeFirst) {
  // What follows the 200 belongs to the tunnel: here a plain HTTP answer,
  // which the handshake must see as such.
  test_server proxy([](server_connection& c, int) {
    if (c.read_head()) {
      c.write("HTTP/1.1 200 Connection established\r\n\r\nHTTP/1.1 400 Bad Request\r\n\r\n");
      (void)c.read_some();
    }
  });
  http::client c(with_env({{"HTTPS_PROXY", proxy_url(proxy)}}));
  EXPECT_EQ(fetch(c, "https://origin.test/"),
            "Get \"https://origin.test/\": http: server gave HTTP response to HTTPS client");
}

/// A SOCKS5 proxy that records the greeting, the username/password
/// sub-negotiation (when it picks it) and the CONNECT request, grants it,
/// and then answers one HTTP request itself with `body`. With
/// `answer_early`, the HTTP answer goes out with the grant, before any
/// request.
test_server::handler socks5_proxy(const std::shared_ptr<transcript>& seen, const std::string& body,
                                  bool answer_early = false) {
  return [seen, body, answer_early](server_connection& c, int) {
    exact_reader in(c);
    auto greeting = in.take(2);
    if (!greeting) return;
    auto methods = in.take(static_cast<unsigned char>((*greeting)[1]));
    if (!methods) return;
    seen->add(*greeting + *methods);
    const bool password = methods->find('\x02') != std::string::npos;
    c.write(password ? std::string("\x05\x02", 2) : std::string("\x05\x00", 2));
    if (password) {
      auto ver_len = in.take(2);
      if (!ver_len) return;
      auto user = in.take(static_cast<unsigned char>((*ver_len)[1]));
      auto pass_len = in.take(1);
      if (!user || !pass_len) return;
      auto pass = in.take(static_cast<unsigned char>((*pass_len)[0]));
      if (!pass) return;
      seen->add(*ver_len + *user + *pass_len + *pass);
      c.write(std::string("\x01\x00", 2));
    }
    auto head = in.take(4);
    if (!head) return;
    std::size_t rest = 0;
    switch ((*head)[3]) {
      case 1: rest = 4 + 2; break;
      case 4: rest = 16 + 2; break;
      case 3: {
        auto len = in.take(1);
        if (!len) return;
        *head += *len;
        rest = static_cast<unsigned char>((*len)[0]) + 2u;
        break;
      }
      default: return;
    }
    auto tail = in.take(rest);
    if (!tail) return;
    seen->add(*head + *tail);
    const std::string granted("\x05\x00\x00\x01\x7f\x00\x00\x01\x04\x38", 10);
    if (answer_early) {
      c.write(granted + reply(200, "OK", body));
      (void)in.head();
      return;
    }
    c.write(granted);
    if (auto request = in.head()) {
      seen->add(*request);
      c.write(reply(200, "OK", body));
    }
  };
}

std::string bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out += static_cast<char>(b);
  return out;
}

TEST(Socks5Proxy, GreetingAndRequestBytes) {
  const std::string label(63, 'a');
  const std::string name255 = label + "." + label + "." + label + "." + label;  // 4 * 63 + 3 = 255
  ASSERT_EQ(name255.size(), 255u);
  struct row {
    std::string address;
    std::string user;  // proxy user information, "" for none
    std::vector<std::string> seen;
  };
  const std::string no_auth = bytes({5, 1, 0});
  const std::vector<row> rows = {
      {"http://10.1.2.3:8080/", "", {no_auth, bytes({5, 1, 0, 1, 10, 1, 2, 3, 0x1f, 0x90})}},
      {"http://[2001:db8::1]/", "",
       {no_auth, bytes({5, 1, 0, 4, 0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 80})}},
      {"http://origin.test/", "", {no_auth, bytes({5, 1, 0, 3, 11}) + "origin.test" + bytes({0, 80})}},
      {"http://origin.test/", "u:pw",
       {bytes({5, 2, 0, 2}), bytes({1, 1}) + "u" + bytes({2}) + "pw",
        bytes({5, 1, 0, 3, 11}) + "origin.test" + bytes({0, 80})}},
      {"http://" + name255 + "/", "", {no_auth, bytes({5, 1, 0, 3, 255}) + name255 + bytes({0, 80})}},
  };
  for (const row& r : rows) {
    auto seen = std::make_shared<transcript>();
    test_server proxy(socks5_proxy(seen, "via socks"));
    http::client c(with_env({{"HTTP_PROXY", proxy_url(proxy, "socks5", r.user)}}));
    EXPECT_EQ(fetch(c, r.address), "ok via socks") << r.address;
    auto parts = seen->parts();
    ASSERT_EQ(parts.size(), r.seen.size() + 1) << r.address;
    for (std::size_t i = 0; i < r.seen.size(); ++i) EXPECT_EQ(parts[i], r.seen[i]) << r.address << " part " << i;
    // Then the request goes as over a direct connection: origin form.
    EXPECT_TRUE(parts.back().starts_with("GET / HTTP/1.1\r\n")) << parts.back();
  }
}

TEST(Socks5Proxy, NameOverTheLimitIsRefusedBeforeAnythingIsSent) {
  const std::string label(63, 'a');
  const std::string name256 = label + "." + label + "." + label + "." + label + "a";
  auto seen = std::make_shared<transcript>();
  test_server proxy(socks5_proxy(seen, "never"));
  http::client c(with_env({{"HTTP_PROXY", proxy_url(proxy, "socks5")}}));
  const std::string p = std::to_string(proxy.port());
  EXPECT_EQ(fetch(c, "http://" + name256 + "/"), "Get \"http://" + name256 + "/\": socks connect tcp 127.0.0.1:" +
                                                     p + "->" + name256 + ":80: host name longer than 255 bytes");
  EXPECT_TRUE(seen->parts().empty());
}

TEST(Socks5Proxy, AnswerBytesThatCameWithTheGrantAreReadFirst) {
  auto seen = std::make_shared<transcript>();
  test_server proxy(socks5_proxy(seen, "early", /*answer_early=*/true));
  http::client c(with_env({{"HTTP_PROXY", proxy_url(proxy, "socks5")}}));
  EXPECT_EQ(fetch(c, "http://origin.test/"), "ok early");
}

TEST(ProxiedHostNames, ProxiesAreToldTheAsciiFormOrTheHostUnchanged) {
  const std::string zwj2 = "a\xe2\x80\x8d\xe2\x80\x8d.example";  // joiners out of context: conversion fails
  test_server forward(answering_proxy("F"));
  auto socks_seen = std::make_shared<transcript>();
  test_server socks(socks5_proxy(socks_seen, "S"));
  {
    http::client c(with_env({{"HTTP_PROXY", proxy_url(forward)}, {"HTTPS_PROXY", proxy_url(forward)}}));
    EXPECT_EQ(fetch(c, "http://B\xc3\xbc" "cher.example:81/"), "ok F");
    EXPECT_EQ(fetch(c, "http://" + zwj2 + "/"), "ok F");
    EXPECT_EQ(fetch(c, "https://b\xc3\xbc" "cher.example/"), "Get \"https://b%C3%BCcher.example/\": F");
    auto heads = forward.requests();
    ASSERT_EQ(heads.size(), 3u);
    EXPECT_TRUE(heads[0].starts_with("GET http://xn--bcher-kva.example:81/ HTTP/1.1\r\nHost: xn--bcher-kva.example:81\r\n"))
        << heads[0];
    EXPECT_TRUE(heads[1].starts_with("GET http://" + zwj2 + "/ HTTP/1.1\r\nHost: " + zwj2 + "\r\n")) << heads[1];
    EXPECT_TRUE(heads[2].starts_with("CONNECT xn--bcher-kva.example:443 HTTP/1.1\r\nHost: xn--bcher-kva.example:443\r\n"))
        << heads[2];
  }
  http::client c(with_env({{"HTTP_PROXY", proxy_url(socks, "socks5")}}));
  EXPECT_EQ(fetch(c, "http://b\xc3\xbc" "cher.example/"), "ok S");
  auto parts = socks_seen->parts();
  ASSERT_GE(parts.size(), 2u);
  EXPECT_EQ(parts[1], bytes({5, 1, 0, 3, 21}) + "xn--bcher-kva.example" + bytes({0, 80}));
}

TEST(ProxySettings, EnvironmentPrecedence) {
  test_server a(answering_proxy("A"));
  test_server b(answering_proxy("B"));
  const std::string pa = proxy_url(a), pb = proxy_url(b);
  struct row {
    environment env;
    const char* address;
    const char* expected;
  };
  const std::vector<row> rows = {
      {{{"HTTP_PROXY", pa}, {"http_proxy", pb}}, "http://origin.test/", "ok A"},
      {{{"http_proxy", pb}}, "http://origin.test/", "ok B"},
      {{{"HTTP_PROXY", ""}, {"http_proxy", pb}}, "http://origin.test/", "ok B"},  // set but empty falls through
      {{{"HTTP_PROXY", "127.0.0.1:" + std::to_string(a.port())}}, "http://origin.test/", "ok A"},  // no scheme
      {{{"HTTPS_PROXY", pa}, {"https_proxy", pb}}, "https://origin.test/", "Get \"https://origin.test/\": A"},
      {{{"https_proxy", pb}}, "https://origin.test/", "Get \"https://origin.test/\": B"},
      {{{"HTTP_PROXY", pa}, {"HTTPS_PROXY", pb}}, "http://origin.test/", "ok A"},
      {{{"HTTP_PROXY", pa}, {"HTTPS_PROXY", pb}}, "https://origin.test/", "Get \"https://origin.test/\": B"},
      {{{"HTTP_PROXY", pa}, {"NO_PROXY", "est, .origin.test.example"}}, "http://origin.test/", "ok A"},
      {{{"HTTP_PROXY", pa}, {"NO_PROXY", ""}, {"no_proxy", "other.test"}}, "http://origin.test/", "ok A"},
      // Not a CGI run: the variable is set but empty.
      {{{"HTTP_PROXY", pa}, {"REQUEST_METHOD", ""}}, "http://origin.test/", "ok A"},
  };
  for (const row& r : rows) {
    http::client c(with_env(r.env));
    EXPECT_EQ(fetch(c, r.address), r.expected) << r.address << " " << r.env.size();
  }
}

TEST(ProxySettings, CgiRunRefusesTheHttpProxyButNotTheHttpsOne) {
  test_server a(answering_proxy("A"));
  http::client c(with_env({{"REQUEST_METHOD", "GET"}, {"HTTP_PROXY", proxy_url(a)}, {"HTTPS_PROXY", proxy_url(a)}}));
  EXPECT_EQ(fetch(c, "http://origin.test/"),
            "Get \"http://origin.test/\": refusing to use HTTP_PROXY value in CGI environment; see "
            "https://httpoxy.org");
  EXPECT_EQ(a.connections(), 0);
  EXPECT_EQ(fetch(c, "https://origin.test/"), "Get \"https://origin.test/\": A");
  EXPECT_EQ(a.connections(), 1);
}

TEST(ProxySettings, ReadOnceAtTheFirstFetch) {
  test_server a(answering_proxy("A"));
  test_server b(answering_proxy("B"));
  auto env = std::make_shared<environment>(environment{{"HTTP_PROXY", proxy_url(a)}});
  int reads = 0;
  http::client_options o;
  o.getenv = [env, &reads](std::string_view name) -> std::optional<std::string> {
    ++reads;
    auto it = env->find(std::string(name));
    if (it == env->end()) return std::nullopt;
    return it->second;
  };
  http::client c(o);
  EXPECT_EQ(reads, 0);  // nothing is read before the first fetch
  EXPECT_EQ(fetch(c, "http://origin.test/"), "ok A");
  const int after_first = reads;
  EXPECT_GT(after_first, 0);
  (*env)["HTTP_PROXY"] = proxy_url(b);
  EXPECT_EQ(fetch(c, "http://origin.test/"), "ok A");
  EXPECT_EQ(reads, after_first);
}

TEST(ProxySettings, LocalhostAndLoopbackAreNeverProxied) {
  test_server proxy(answering_proxy("proxied"));
  test_server direct(test_server::answering([](const std::string&, int, int) { return reply(200, "OK", "direct"); }));
  test_server direct6(test_server::answering([](const std::string&, int, int) { return reply(200, "OK", "direct6"); }),
                      nullptr, /*ipv6=*/true);
  const std::string p = proxy_url(proxy);
  http::client c(with_env({{"HTTP_PROXY", p}, {"HTTPS_PROXY", p}, {"NO_PROXY", "nothing.test"}}));
  const std::string port = std::to_string(direct.port());
  EXPECT_EQ(fetch(c, "http://localhost:" + port + "/"), "ok direct");
  EXPECT_EQ(fetch(c, "http://127.0.0.1:" + port + "/"), "ok direct");
  EXPECT_EQ(fetch(c, "http://[::1]:" + std::to_string(direct6.port()) + "/"), "ok direct6");
  EXPECT_EQ(proxy.connections(), 0);
}

}  // namespace
