#include "http/proxy/ip_address.h"

#include <gtest/gtest.h>

#include <string>

namespace http::proxy {
namespace {

TEST(ParseIp, ReadsPlainIpv4AndIpv6TextOnly) {
  struct ip_case {
    std::string_view text;
    bool ok;
    bool v4;
  };
  using namespace std::string_view_literals;
  const ip_case cases[] = {
      {"192.0.2.1", true, true},        {"0.0.0.0", true, true},
      {"255.255.255.255", true, true},  {"::ffff:192.0.2.1", true, true},
      {"::1", true, false},             {"2001:db8::1", true, false},
      {"::", true, false},              {"192.0.2.01", false, false},
      {"192.0.2", false, false},        {"192.0.2.1.5", false, false},
      {"256.0.0.1", false, false},      {"[::1]", false, false},
      {"fe80::1%eth0", false, false},   {"example.com", false, false},
      {"", false, false},               {"192.0.2.1\0junk"sv, false, false},
      {"1:2:3:4:5:6:7:8:9", false, false},
      {"0000:0000:0000:0000:0000:ffff:255.255.255.255:1", false, false},
  };
  for (const ip_case& c : cases) {
    const std::optional<ip_address> ip = parse_ip(c.text);
    EXPECT_EQ(ip.has_value(), c.ok) << c.text;
    if (ip) {
      EXPECT_EQ(ip->v4, c.v4) << c.text;
    }
  }
}

TEST(ParseIp, Ipv4AndItsMappedFormAreEqual) {
  EXPECT_EQ(parse_ip("192.0.2.1"), parse_ip("::ffff:192.0.2.1"));
  EXPECT_EQ(parse_ip("2001:db8::1"), parse_ip("2001:0db8:0:0:0:0:0:1"));
  EXPECT_NE(parse_ip("192.0.2.1"), parse_ip("192.0.2.2"));
}

TEST(IsLoopback, Whole127BlockAndIpv6One) {
  for (std::string_view text : {"127.0.0.1", "127.255.255.254", "::ffff:127.0.0.1", "::1", "0:0:0:0:0:0:0:1"}) {
    EXPECT_TRUE(is_loopback(*parse_ip(text))) << text;
  }
  for (std::string_view text : {"126.255.255.255", "128.0.0.1", "::", "::2", "::127.0.0.1", "fe80::1"}) {
    EXPECT_FALSE(is_loopback(*parse_ip(text))) << text;
  }
}

TEST(ParseCidr, PrefixLengthBoundedByFamily) {
  EXPECT_TRUE(parse_cidr("10.0.0.0/0"));
  EXPECT_TRUE(parse_cidr("10.0.0.0/32"));
  EXPECT_FALSE(parse_cidr("10.0.0.0/33"));
  EXPECT_TRUE(parse_cidr("2001:db8::/128"));
  EXPECT_FALSE(parse_cidr("2001:db8::/129"));
  for (std::string_view bad : {"10.0.0.0", "10.0.0.0/", "10.0.0.0/1000", "10.0.0.0/-1", "10.0.0.0/8x", "/8",
                               "example.com/8", "[::1]/128"}) {
    EXPECT_FALSE(parse_cidr(bad)) << bad;
  }
}

TEST(ParseCidr, NetworkIsMaskedAndFamilyBound) {
  // Host bits in the written address do not matter.
  const ip_network net = *parse_cidr("10.1.2.3/8");
  EXPECT_TRUE(net.contains(*parse_ip("10.255.0.1")));
  EXPECT_FALSE(net.contains(*parse_ip("11.0.0.0")));
  EXPECT_EQ(net.base, *parse_ip("10.0.0.0"));

  // Prefix bits that end inside a byte.
  const ip_network odd = *parse_cidr("192.168.1.129/25");
  EXPECT_TRUE(odd.contains(*parse_ip("192.168.1.255")));
  EXPECT_FALSE(odd.contains(*parse_ip("192.168.1.127")));

  // A mapped network of at least 96 bits is IPv4; a wider one is IPv6.
  EXPECT_TRUE(parse_cidr("::ffff:10.0.0.0/104")->contains(*parse_ip("10.1.1.1")));
  EXPECT_FALSE(parse_cidr("::ffff:0.0.0.0/95")->contains(*parse_ip("10.1.1.1")));
  EXPECT_FALSE(parse_cidr("::/0")->contains(*parse_ip("10.1.1.1")));
  EXPECT_TRUE(parse_cidr("::/0")->contains(*parse_ip("2001:db8::1")));
}

}  // namespace
}  // namespace http::proxy
