// Which port texts the dialer accepts: decimal digits naming 0 to 65535.

#include <gtest/gtest.h>

#include <string>

#include "http/net/dialer.h"

namespace {

TEST(PortCheck, AcceptsOnlyDecimalPortsUpTo65535) {
  struct row {
    std::string port;
    bool valid;
  };
  // The value counts, not the length: "0000065535" has ten digits and is still 65535. The last row
  // would pass as port 80 if the sum wrapped at 32 bits.
  const row rows[] = {
      {"80", true},      {"0", true},        {"65535", true},  {"0000065535", true}, {"065535", true},
      {"65536", false},  {"100000", false},  {"", false},      {"8a", false},        {"+80", false},
      {"-1", false},     {" 80", false},     {"http", false},  {"4294967376", false},  // 2^32 + 80
  };
  for (const row& r : rows) {
    SCOPED_TRACE("\"" + r.port + "\"");
    auto got = http::net::check_port(r.port);
    EXPECT_EQ(got.ok(), r.valid);
    // The text is compared only after an expected refusal, so a port wrongly accepted is reported
    // once, by the check above.
    if (!r.valid && !got.ok()) {
      EXPECT_EQ(got.error().message, "dial tcp: address " + r.port + ": invalid port");
    }
  }
}

TEST(PortCheck, ResolveRefusesThePortBeforeAnyLookup) {
  // A name nobody resolves: the port alone decides the answer.
  auto got = http::net::resolve("no-such-host.invalid", "92825", std::nullopt);
  ASSERT_FALSE(got.ok());
  // A failed lookup would name the host after "dial tcp: lookup", so this text shows that the port
  // check answered.
  EXPECT_EQ(got.error().message, "dial tcp: address 92825: invalid port");
}

}  // namespace
