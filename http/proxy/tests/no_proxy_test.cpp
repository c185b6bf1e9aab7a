#include "http/proxy/no_proxy.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace http::proxy {
namespace {

struct no_proxy_case {
  std::string_view list;
  std::string_view host;  // ASCII form, lower case, as proxy_for passes it
  std::string_view port;
  bool direct;
};

void PrintTo(const no_proxy_case& c, std::ostream* os) {
  *os << "list \"" << c.list << "\" host " << c.host << " port " << c.port;
}

class NoProxyRules : public testing::TestWithParam<no_proxy_case> {};

TEST_P(NoProxyRules, DecidesDirectOrProxied) {
  const no_proxy_case& c = GetParam();
  EXPECT_EQ(no_proxy_list::parse(c.list).matches(c.host, c.port), c.direct);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, NoProxyRules,
    testing::Values(
        // "*" alone matches every address, wherever it stands in the list.
        no_proxy_case{"*", "example.com", "80", true}, no_proxy_case{"*", "10.0.0.1", "443", true},
        no_proxy_case{"a.test, * ,b.test", "example.com", "80", true},
        // "*" only counts alone: as part of a name it is a character.
        no_proxy_case{"*example.com", "www.example.com", "80", false},
        // A domain matches itself and its subdomains, never a host that just
        // ends in the same letters.
        no_proxy_case{"example.com", "example.com", "80", true},
        no_proxy_case{"example.com", "www.example.com", "443", true},
        no_proxy_case{"example.com", "a.b.example.com", "80", true},
        no_proxy_case{"example.com", "badexample.com", "80", false},
        no_proxy_case{"example.com", "example.com.evil.test", "80", false},
        no_proxy_case{"example.com", "xample.com", "80", false},
        // A leading "." or "*." means subdomains only.
        no_proxy_case{".example.com", "example.com", "80", false},
        no_proxy_case{".example.com", "www.example.com", "80", true},
        no_proxy_case{"*.example.com", "example.com", "80", false},
        no_proxy_case{"*.example.com", "www.example.com", "80", true},
        no_proxy_case{"*.example.com", "badexample.com", "80", false},
        // Trimmed and lower-cased; empty entries skipped.
        no_proxy_case{"  EXAMPLE.Com\t", "example.com", "80", true},
        no_proxy_case{",,, ,example.com,,", "www.example.com", "80", true},
        no_proxy_case{"", "example.com", "80", false}, no_proxy_case{" , ,", "example.com", "80", false},
        // A port narrows the entry to that port; compared as a number.
        no_proxy_case{"example.com:8080", "example.com", "8080", true},
        no_proxy_case{"example.com:8080", "www.example.com", "8080", true},
        no_proxy_case{"example.com:8080", "example.com", "80", false},
        no_proxy_case{"example.com:080", "example.com", "80", true},
        no_proxy_case{"example.com:80", "example.com", "0080", true},
        no_proxy_case{"example.com:http", "example.com", "80", false},
        no_proxy_case{"example.com:", "example.com", "1234", true},
        // An entry without a host is skipped rather than matching everything.
        no_proxy_case{":80", "example.com", "80", false}, no_proxy_case{"[]:80", "example.com", "80", false},
        // CIDR networks match IP hosts inside them, on any port.
        no_proxy_case{"10.0.0.0/8", "10.200.3.4", "80", true},
        no_proxy_case{"10.0.0.0/8", "10.200.3.4", "65000", true},
        no_proxy_case{"10.0.0.0/8", "11.0.0.1", "80", false},
        no_proxy_case{"192.168.1.128/25", "192.168.1.200", "80", true},
        no_proxy_case{"192.168.1.128/25", "192.168.1.100", "80", false},
        no_proxy_case{"10.1.2.3/0", "203.0.113.9", "80", true},
        no_proxy_case{"2001:db8::/32", "2001:db8:ffff::1", "443", true},
        no_proxy_case{"2001:db8::/32", "2001:db9::1", "443", false},
        no_proxy_case{"::ffff:10.0.0.0/104", "10.9.9.9", "80", true},
        // A network holds addresses of its own family only.
        no_proxy_case{"::/0", "10.0.0.1", "80", false}, no_proxy_case{"0.0.0.0/0", "2001:db8::1", "80", false},
        // A network never matches a name, even one that looks like an address.
        no_proxy_case{"10.0.0.0/8", "10.0.0.1.example.com", "80", false},
        // IP addresses, with or without a port; IPv6 with a port in brackets.
        no_proxy_case{"192.0.2.7", "192.0.2.7", "8080", true},
        no_proxy_case{"192.0.2.7", "192.0.2.8", "80", false},
        no_proxy_case{"192.0.2.7:8080", "192.0.2.7", "8080", true},
        no_proxy_case{"192.0.2.7:8080", "192.0.2.7", "80", false},
        no_proxy_case{"2001:db8::7", "2001:db8:0:0::7", "80", true},
        no_proxy_case{"[2001:db8::7]", "2001:db8::7", "80", true},
        no_proxy_case{"[2001:db8::7]:8443", "2001:db8::7", "8443", true},
        no_proxy_case{"[2001:db8::7]:8443", "2001:db8::7", "443", false},
        // Without brackets the last group is part of the address, not a port.
        no_proxy_case{"2001:db8::7:8443", "2001:db8::7", "8443", false},
        no_proxy_case{"2001:db8::7:8443", "2001:db8::7:8443", "80", true},
        // An IPv4 address and its IPv4-mapped IPv6 form are one address.
        no_proxy_case{"::ffff:192.0.2.7", "192.0.2.7", "80", true},
        no_proxy_case{"192.0.2.7", "::ffff:192.0.2.7", "80", true},
        // IP hosts meet the domain entries too, after the IP entries: a
        // domain entry matches an IP host by the same suffix rule.
        no_proxy_case{"0.2.7", "192.0.2.7", "80", true},
        no_proxy_case{"192.0.2.70, 2.7", "192.0.2.7", "80", true},
        no_proxy_case{"10.0.0.1", "x10.0.0.1", "80", false},
        // A domain is put in its IDNA ASCII form, the host arrives in it.
        no_proxy_case{"bücher.de", "xn--bcher-kva.de", "80", true},
        no_proxy_case{"bücher.de", "www.xn--bcher-kva.de", "80", true},
        no_proxy_case{"BÜCHER.de", "xn--bcher-kva.de", "80", true},
        no_proxy_case{"*.bücher.de", "xn--bcher-kva.de", "80", false},
        no_proxy_case{"*.bücher.de", "shop.xn--bcher-kva.de", "80", true},
        no_proxy_case{"bücher.de:8080", "xn--bcher-kva.de", "8080", true},
        no_proxy_case{"bücher.de:8080", "xn--bcher-kva.de", "80", false},
        // Non-transitional: "ß" stays a letter of its own.
        no_proxy_case{"faß.de", "xn--fa-hia.de", "80", true}, no_proxy_case{"faß.de", "fass.de", "80", false},
        // No STD3 rules: "_" is kept, not deleted.
        no_proxy_case{"a_b.bücher.de", "a_b.xn--bcher-kva.de", "80", true},
        no_proxy_case{"a_b.bücher.de", "ab.xn--bcher-kva.de", "80", false},
        // A name that cannot be converted is compared as written.
        no_proxy_case{"bücher.xn--a-.de", "bücher.xn--a-.de", "80", true},
        // "." alone matches fully qualified names written with their root dot.
        no_proxy_case{".", "example.com.", "80", true}, no_proxy_case{".", "example.com", "80", false}));

TEST(NoProxyList, StarIsRememberedAsMatchingEverything) {
  EXPECT_TRUE(no_proxy_list::parse("a.test,*").matches_everything());
  EXPECT_FALSE(no_proxy_list::parse("a.test,*.b.test").matches_everything());
  EXPECT_FALSE(no_proxy_list{}.matches_everything());
  EXPECT_FALSE(no_proxy_list{}.matches("example.com", "80"));
}

TEST(NoProxyList, BytesThatAreNoTextDoNotBreakTheParse) {
  // NUL and bytes outside UTF-8 end up in a domain entry that matches only
  // itself; the entries around them still work.
  using namespace std::string_view_literals;
  const no_proxy_list parsed = no_proxy_list::parse("a.test,\0bad\xff,b.test"sv);
  EXPECT_TRUE(parsed.matches("a.test", "80"));
  EXPECT_TRUE(parsed.matches("b.test", "80"));
  EXPECT_TRUE(parsed.matches("\0bad\xff"sv, "80"));
  EXPECT_FALSE(parsed.matches("bad", "80"));
}

}  // namespace
}  // namespace http::proxy
