#include "http/proxy/socks5.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace http::proxy {
namespace {

using namespace std::string_literals;
using status = socks5_client::status;

proxy_address proxy(std::string_view value) {
  std::optional<proxy_address> p = read_proxy_value(value);
  EXPECT_TRUE(p) << value;
  return p ? *p : proxy_address{};
}

socks5_client start(std::string_view proxy_value, std::string_view host, std::string_view port = "443") {
  base::result<socks5_client> c = socks5_client::start(proxy(proxy_value), "127.0.0.1:1080", host, port);
  if (c) return std::move(c).value();
  // Fail the test, and go on with some client so the test ends normally.
  ADD_FAILURE() << c.error().message;
  return std::move(socks5_client::start(proxy("socks5://p"), "127.0.0.1:1080", "fallback.test", "1")).value();
}

std::string start_error(std::string_view proxy_value, std::string_view host, std::string_view port = "443") {
  base::result<socks5_client> c = socks5_client::start(proxy(proxy_value), "127.0.0.1:1080", host, port);
  return c ? "started" : c.error().message;
}

// The CONNECT request our client sends for a target, after "no
// authentication" was chosen.
std::string request_for(std::string_view host, std::string_view port = "443") {
  socks5_client c = start("socks5://p", host, port);
  (void)c.take_output();
  EXPECT_EQ(*c.feed("\x05\x00"s), status::need_more);
  return c.take_output();
}

TEST(Socks5Client, GreetingOffersPasswordOnlyWithCredentials) {
  EXPECT_EQ(start("socks5://p", "example.com").take_output(), "\x05\x01\x00"s);
  EXPECT_EQ(start("socks5://u:pw@p", "example.com").take_output(), "\x05\x02\x00\x02"s);
  EXPECT_EQ(start("socks5://u@p", "example.com").take_output(), "\x05\x02\x00\x02"s);
}

TEST(Socks5Client, ConnectRequestCarriesIpAddressesAsSuchAndNamesAsDomainNames) {
  struct request_case {
    std::string host;
    std::string_view port;
    std::string expected;
  };
  const std::string longest(k_socks5_max_host, 'a');
  const request_case cases[] = {
      {"192.0.2.1", "443", "\x05\x01\x00\x01\xc0\x00\x02\x01\x01\xbb"s},
      {"::ffff:192.0.2.1", "80", "\x05\x01\x00\x01\xc0\x00\x02\x01\x00\x50"s},
      {"2001:db8::1", "8443",
       "\x05\x01\x00\x04\x20\x01\x0d\xb8\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01\x20\xfb"s},
      {"example.com", "65535", "\x05\x01\x00\x03\x0b" "example.com" "\xff\xff"s},
      {"example.com", "0", "\x05\x01\x00\x03\x0b" "example.com" "\x00\x00"s},
      // The longest name fits its one length byte.
      {longest, "443", "\x05\x01\x00\x03\xff"s + longest + "\x01\xbb"},
  };
  for (const request_case& c : cases) {
    EXPECT_EQ(request_for(c.host, c.port), c.expected) << c.host << " port " << c.port;
  }
}

// What the request could not carry is refused before anything is sent:
// start fails with the reason.
TEST(Socks5Client, StartRefusesTargetsAndCredentialsThatDoNotFit) {
  struct start_case {
    std::string proxy_value;
    std::string host;
    std::string_view port;
    std::string expected;
  };
  const std::string too_long_host(k_socks5_max_host + 1, 'a');
  const std::string longest(k_socks5_max_credential, 'u');
  const std::string too_long(k_socks5_max_credential + 1, 'u');
  const std::string_view prefix = "socks connect tcp 127.0.0.1:1080->";
  const start_case cases[] = {
      {"socks5://p", too_long_host, "443",
       std::string(prefix) + too_long_host + ":443: host name longer than 255 bytes"},
      {"socks5://p", "example.com", "65536", std::string(prefix) + "example.com:65536: invalid port"},
      {"socks5://p", "example.com", "", std::string(prefix) + "example.com:: invalid port"},
      {"socks5://p", "example.com", "4x", std::string(prefix) + "example.com:4x: invalid port"},
      // Credential lengths fit one byte each, and a user name is needed.
      {"socks5://" + longest + ":" + longest + "@p", "example.com", "443", "started"},
      {"socks5://u:@p", "example.com", "443", "started"},
      {"socks5://" + too_long + ":pw@p", "example.com", "443",
       std::string(prefix) + "example.com:443: user name must be 1 to 255 bytes"},
      {"socks5://:pw@p", "example.com", "443",
       std::string(prefix) + "example.com:443: user name must be 1 to 255 bytes"},
      {"socks5://u:" + too_long + "@p", "example.com", "443",
       std::string(prefix) + "example.com:443: password longer than 255 bytes"},
  };
  for (const start_case& c : cases) {
    EXPECT_EQ(start_error(c.proxy_value, c.host, c.port), c.expected) << c.proxy_value << " " << c.host;
  }
}

TEST(Socks5Client, PasswordSubNegotiationThenRequest) {
  socks5_client c = start("socks5://us%3Aer:p%40ss@p", "example.com", "443");
  EXPECT_EQ(c.take_output(), "\x05\x02\x00\x02"s);
  ASSERT_EQ(*c.feed("\x05\x02"s), status::need_more);
  EXPECT_EQ(c.take_output(), "\x01\x05us:er\x04p@ss"s);
  ASSERT_EQ(*c.feed("\x01\x00"s), status::need_more);
  EXPECT_EQ(c.take_output(), "\x05\x01\x00\x03\x0b" "example.com" "\x01\xbb"s);
  ASSERT_EQ(*c.feed("\x05\x00\x00\x01\x0a\x00\x00\x01\x1f\x90"s), status::done);
  EXPECT_TRUE(c.done());
  EXPECT_EQ(c.take_output(), "");
}

TEST(Socks5Client, EmptyPasswordIsSentWithLengthZero) {
  socks5_client c = start("socks5://u@p", "example.com");
  (void)c.take_output();
  ASSERT_TRUE(c.feed("\x05\x02"s));
  EXPECT_EQ(c.take_output(), "\x01\x01u\x00"s);
}

TEST(Socks5Client, ProxyMayChooseNoAuthenticationEvenWhenPasswordWasOffered) {
  socks5_client c = start("socks5://u:pw@p", "example.com");
  (void)c.take_output();
  ASSERT_EQ(*c.feed("\x05\x00"s), status::need_more);
  EXPECT_EQ(c.take_output(), "\x05\x01\x00\x03\x0b" "example.com" "\x01\xbb"s);
}

// The whole exchange against a scripted proxy whose bytes are `proxy_bytes`,
// fed in pieces of `piece` bytes (0: all at once). Returns what the client
// sent, then " -> " and "done <bound host>:<port> [tunnel]", "need more" or
// the error.
std::string exchange(std::string_view proxy_value, std::string_view host, std::string_view proxy_bytes,
                     std::size_t piece) {
  socks5_client c = start(proxy_value, host);
  std::string sent = c.take_output();
  if (piece == 0) piece = proxy_bytes.size() + 1;
  base::result<status> r = status::need_more;
  for (std::size_t at = 0; at < proxy_bytes.size() && r; at += piece) {
    r = c.feed(proxy_bytes.substr(at, piece));
    sent += c.take_output();
  }
  std::string result = testing::PrintToString(sent) + " -> ";
  if (!r) return result + r.error().message;
  if (*r == status::need_more) return result + "need more";
  return result + "done " + c.bound().host + ":" + std::to_string(c.bound().port) + " [" +
         std::string(c.tunnel_bytes()) + "]";
}

struct reply_case {
  std::string_view proxy_value;
  std::string proxy_bytes;
  std::string expected_end;  // the part after " -> "
};

void PrintTo(const reply_case& c, std::ostream* os) { *os << testing::PrintToString(c.proxy_bytes); }

class Socks5Replies : public testing::TestWithParam<reply_case> {};

TEST_P(Socks5Replies, ReadAlikeWholeAndByteByByte) {
  const reply_case& c = GetParam();
  const std::string whole = exchange(c.proxy_value, "example.com", c.proxy_bytes, 0);
  EXPECT_TRUE(whole.ends_with(" -> " + c.expected_end)) << whole;
  EXPECT_EQ(exchange(c.proxy_value, "example.com", c.proxy_bytes, 1), whole);
  EXPECT_EQ(exchange(c.proxy_value, "example.com", c.proxy_bytes, 3), whole);
}

const std::string k_prefix = "socks connect tcp 127.0.0.1:1080->example.com:443: ";

INSTANTIATE_TEST_SUITE_P(
    Replies, Socks5Replies,
    testing::Values(
        // Bound addresses of each type; bytes after the reply are the tunnel's.
        reply_case{"socks5://p", "\x05\x00\x05\x00\x00\x01\x0a\x00\x00\x01\x1f\x90"s, "done 10.0.0.1:8080 []"},
        reply_case{"socks5://p", "\x05\x00\x05\x00\x00\x01\x0a\x00\x00\x01\x1f\x90HTTP/1.1"s,
                   "done 10.0.0.1:8080 [HTTP/1.1]"},
        reply_case{"socks5://p",
                   "\x05\x00\x05\x00\x00\x04\x20\x01\x0d\xb8\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x50"s,
                   "done 2001:db8::2:80 []"},
        reply_case{"socks5://p", "\x05\x00\x05\x00\x00\x03\x04host\x01\xbbxy"s, "done host:443 [xy]"},
        reply_case{"socks5://p", "\x05\x00\x05\x00\x00\x03\x00\x00\x00"s, "done :0 []"},
        // A reserved byte that is not zero is let pass.
        reply_case{"socks5://p", "\x05\x00\x05\x00\x07\x01\x01\x02\x03\x04\x00\x01"s, "done 1.2.3.4:1 []"},
        reply_case{"socks5://u:pw@p", "\x05\x02\x01\x00\x05\x00\x00\x01\x0a\x00\x00\x01\x1f\x90"s,
                   "done 10.0.0.1:8080 []"},
        // Reply codes.
        reply_case{"socks5://p", "\x05\x00\x05\x01\x00\x01"s, k_prefix + "general socks server failure"},
        reply_case{"socks5://p", "\x05\x00\x05\x02\x00\x01"s, k_prefix + "connection not allowed by ruleset"},
        reply_case{"socks5://p", "\x05\x00\x05\x03\x00\x01"s, k_prefix + "network unreachable"},
        reply_case{"socks5://p", "\x05\x00\x05\x04\x00\x01"s, k_prefix + "host unreachable"},
        reply_case{"socks5://p", "\x05\x00\x05\x05\x00\x01"s, k_prefix + "connection refused"},
        reply_case{"socks5://p", "\x05\x00\x05\x06\x00\x01"s, k_prefix + "ttl expired"},
        reply_case{"socks5://p", "\x05\x00\x05\x07\x00\x01"s, k_prefix + "command not supported"},
        reply_case{"socks5://p", "\x05\x00\x05\x08\x00\x01"s, k_prefix + "address type not supported"},
        reply_case{"socks5://p", "\x05\x00\x05\x09\x00\x01"s, k_prefix + "unknown reply code 9"},
        reply_case{"socks5://p", "\x05\x00\x05\xff\x00\x01"s, k_prefix + "unknown reply code 255"},
        // Protocol faults.
        reply_case{"socks5://p", "\x04\x00"s, k_prefix + "unexpected protocol version 4"},
        reply_case{"socks5://p", "\x05\xff"s, k_prefix + "no acceptable authentication methods"},
        reply_case{"socks5://p", "\x05\x02"s, k_prefix + "unexpected authentication method 2"},
        reply_case{"socks5://u:pw@p", "\x05\x01"s, k_prefix + "unexpected authentication method 1"},
        reply_case{"socks5://u:pw@p", "\x05\x02\x05\x00"s, k_prefix + "unexpected username/password version 5"},
        reply_case{"socks5://u:pw@p", "\x05\x02\x01\x01"s, k_prefix + "username/password authentication failed"},
        reply_case{"socks5://p", "\x05\x00\x04\x00\x00\x01"s, k_prefix + "unexpected protocol version 4"},
        reply_case{"socks5://p", "\x05\x00\x05\x00\x00\x02"s, k_prefix + "unknown address type 2"},
        // Not all there yet.
        reply_case{"socks5://p", "\x05\x00\x05\x00\x00\x01\x0a\x00\x00\x01\x1f"s, "need more"},
        reply_case{"socks5://p", "\x05\x00\x05\x00\x00\x03\x04hos"s, "need more"}));

TEST(Socks5Client, NoRequestLeavesBeforeAuthenticationIsSettled) {
  EXPECT_EQ(exchange("socks5://u:pw@p", "example.com", "\x05\x02"s, 0),
            testing::PrintToString("\x05\x02\x00\x02\x01\x01u\x02pw"s) + " -> need more");
  // A refused password sends nothing more.
  EXPECT_EQ(exchange("socks5://u:pw@p", "example.com", "\x05\x02\x01\x01"s, 0),
            testing::PrintToString("\x05\x02\x00\x02\x01\x01u\x02pw"s) + " -> " + k_prefix +
                "username/password authentication failed");
}

TEST(Socks5Client, MessageBracketsAnIpv6Target) {
  socks5_client c = start("socks5://p", "2001:db8::1", "443");
  const base::result<status> r = c.feed("\x05\x00\x05\x05\x00\x01"s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "socks connect tcp 127.0.0.1:1080->[2001:db8::1]:443: connection refused");
}

TEST(Socks5Client, EndOfInputFailsUnlessDone) {
  socks5_client mid = start("socks5://p", "example.com");
  ASSERT_TRUE(mid.feed("\x05"s));
  EXPECT_EQ(mid.feed_eof().error().message, k_prefix + "unexpected EOF");

  socks5_client done = start("socks5://p", "example.com");
  ASSERT_EQ(*done.feed("\x05\x00\x05\x00\x00\x01\x0a\x00\x00\x01\x1f\x90"s), status::done);
  EXPECT_EQ(*done.feed_eof(), status::done);
}

TEST(Socks5Client, FailureRepeatsAndLaterInputIsIgnored) {
  socks5_client c = start("socks5://p", "example.com");
  (void)c.take_output();
  ASSERT_FALSE(c.feed("\x05\xff"s));
  const base::result<status> again = c.feed("\x05\x00"s);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, k_prefix + "no acceptable authentication methods");
  // The "no authentication" answer that came too late queues no request.
  EXPECT_EQ(c.take_output(), "");
  EXPECT_FALSE(c.done());
}

TEST(Socks5Client, InputAfterDoneJoinsTheTunnelBytes) {
  socks5_client c = start("socks5://p", "example.com");
  ASSERT_EQ(*c.feed("\x05\x00\x05\x00\x00\x01\x0a\x00\x00\x01\x1f\x90" "ab"s), status::done);
  ASSERT_EQ(*c.feed("cd"), status::done);
  EXPECT_EQ(c.tunnel_bytes(), "abcd");
  EXPECT_EQ(c.bound().type, socks5_client::bound_address::kind::ipv4);
}

}  // namespace
}  // namespace http::proxy
