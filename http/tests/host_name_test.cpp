// Host names with characters outside ASCII, resolved through a hosts file
// that only a child process sees: the name is looked up, sent in "Host"
// and compared with the no-proxy list in its IDNA ASCII form.

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <string>

#include "http/client.h"
#include "http/tests/support/hosts_file.h"
#include "tests/support/server/test_certs.h"
#include "tests/support/server/replies.h"
#include "tests/support/server/test_server.h"
#include "http/tests/support/read_all.h"

namespace {

using testsupport::reply;
using testsupport::test_server;
using http_test::with_hosts_file;

constexpr const char* k_hosts = "127.0.0.1 localhost\n127.0.0.1 xn--bcher-kva.test www.xn--bcher-kva.test\n";
const std::string k_buecher = "b\xc3\xbc" "cher.test";      // "bücher.test"
const std::string k_buecher_upper = "B\xc3\x9c" "CHER.test";  // "BÜCHER.test"

/// "ok <body> | <Host value>" or the failure's message.
std::string fetch(http::client& c, const std::string& address, const test_server& srv) {
  auto r = c.get(address);
  if (!r) return r.error().message;
  std::string body = http_test::read_all(*r->body);
  auto heads = srv.requests();
  if (heads.empty()) return "ok " + body + " | (no request)";
  const std::string& head = heads.back();
  std::size_t at = head.find("\r\nHost: ");
  if (at == std::string::npos) return "ok " + body + " | (no Host)";
  at += 8;
  return "ok " + body + " | " + head.substr(at, head.find("\r\n", at) - at);
}

test_server::handler answer(const std::string& text) {
  return test_server::answering([text](const std::string&, int, int) { return reply(200, "OK", text); });
}

TEST(HostNames, NonAsciiHostIsLookedUpAndSentInItsAsciiForm) {
  std::string got = with_hosts_file(k_hosts, [] {
    test_server srv(answer("books"));
    http::client c;
    const std::string port = std::to_string(srv.port());
    std::string r = fetch(c, "http://" + k_buecher + ":" + port + "/", srv);
    return r == "ok books | xn--bcher-kva.test:" + port ? std::string("converted") : r;
  });
  EXPECT_EQ(got, "converted");
}

TEST(HostNames, TlsServerNameIsTheAsciiFormWithoutThePort) {
  (void)testsupport::test_certs::make();  // before the child: it trusts the test CA
  std::string got = with_hosts_file(k_hosts, [] {
    SSL_CTX* ctx = testsupport::server_context("idn");
    std::string r;
    {
      test_server srv(answer("secure"), ctx);
      http::client c;
      const std::string port = std::to_string(srv.port());
      r = fetch(c, "https://" + k_buecher + ":" + port + "/", srv);
      if (r == "ok secure | xn--bcher-kva.test:" + port) r = "verified, SNI " + testsupport::last_sni();
    }
    SSL_CTX_free(ctx);
    return r;
  });
  EXPECT_EQ(got, "verified, SNI xn--bcher-kva.test");
}

/// "verified, SNI <name> | Host <value>" for a fetch of `address` (PORT is
/// replaced by the server's) from a server with certificate `cert`, or the
/// failure's message with the port written as PORT.
std::string tls_fetch_in_hosts_file(const std::string& cert, const std::string& address) {
  (void)testsupport::test_certs::make();  // before the child: it trusts the test CA
  // The resolver's hosts file matches names as written: the absolute forms
  // are listed too.
  constexpr const char* hosts =
      "127.0.0.1 localhost\n"
      "127.0.0.1 foo.partial.test h.crawl.test h.crawl.test. xn--bcher-kva.test xn--bcher-kva.test.\n";
  return with_hosts_file(hosts, [&cert, &address] {
    SSL_CTX* ctx = testsupport::server_context(cert);
    std::string r;
    {
      test_server srv(answer("secure"), ctx);
      http::client c;
      const std::string port = std::to_string(srv.port());
      std::string a = address;
      a.replace(a.find("PORT"), 4, port);
      r = fetch(c, a, srv);
      if (r.starts_with("ok secure | ")) {
        r = "verified, SNI " + testsupport::last_sni() + " | Host " + r.substr(12);
      }
      for (std::size_t at; (at = r.find(port)) != std::string::npos;) r.replace(at, port.size(), "PORT");
    }
    SSL_CTX_free(ctx);
    return r;
  });
}

TEST(HostNames, CertificateNamesAreMatchedAsTheWebPkiMatchesThem) {
  struct row {
    const char* cert;
    const char* address;
    const char* expected;
  };
  const row rows[] = {
      // A wildcard stands for one whole left-most label, never for part of one.
      {"crawl", "https://h.crawl.test:PORT/", "verified, SNI h.crawl.test | Host h.crawl.test:PORT"},
      {"partial", "https://foo.partial.test:PORT/",
       "Get \"https://foo.partial.test:PORT/\": tls: certificate verify failed: hostname mismatch"},
      // The absolute form of a name is that name: SNI and the check drop the
      // trailing dot, "Host" keeps the address as written.
      {"idn", "https://xn--bcher-kva.test.:PORT/",
       "verified, SNI xn--bcher-kva.test | Host xn--bcher-kva.test.:PORT"},
      {"crawl", "https://h.crawl.test.:PORT/", "verified, SNI h.crawl.test | Host h.crawl.test.:PORT"},
      {"other", "https://xn--bcher-kva.test.:PORT/",
       "Get \"https://xn--bcher-kva.test.:PORT/\": tls: certificate verify failed: hostname mismatch"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(tls_fetch_in_hosts_file(r.cert, r.address), r.expected) << r.cert << " " << r.address;
  }
}

TEST(HostNames, NoProxyEntriesAndHostsCompareInTheirAsciiForm) {
  // The proxy is a port nobody listens on: a fetch that used it would fail
  // with "proxyconnect tcp: ...".
  struct row {
    std::string no_proxy;
    std::string host;
  };
  const row rows[] = {
      {k_buecher_upper, k_buecher},
      {"xn--bcher-kva.test", k_buecher},
      {"*." + k_buecher, "www." + k_buecher},  // "*." is "."
  };
  for (const row& w : rows) {
    std::string got = with_hosts_file(k_hosts, [&w] {
      int dead = 0;
      { test_server gone(answer("")); dead = gone.port(); }
      test_server srv(answer("direct"));
      http::client_options o;
      o.getenv = [&w, dead](std::string_view name) -> std::optional<std::string> {
        if (name == "HTTP_PROXY") return "http://127.0.0.1:" + std::to_string(dead);
        if (name == "NO_PROXY") return w.no_proxy;
        return std::nullopt;
      };
      http::client c(o);
      std::string r = fetch(c, "http://" + w.host + ":" + std::to_string(srv.port()) + "/", srv);
      return r.starts_with("ok direct | ") ? std::string("direct") : r;
    });
    EXPECT_EQ(got, "direct") << w.no_proxy << " / " << w.host;
  }
}

}  // namespace
