/*
 * Pushes fifty growing appends through a byte queue against uneven takes and checks that the bytes
 * come out unchanged and in order.
 */
#include "src/byte_queue.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Interleaved appends and uneven takes across the compaction point keep order.
TEST(ByteQueue, KeepsOrderAcrossCompaction) {
  http::h2::detail::byte_queue q;
  std::string in, out;
  std::size_t next = 0;
  auto append = [&](std::size_t n) {
    std::string part;
    // The letters repeat every 23 bytes, so a lost or doubled run shifts the pattern unless its
    // length is a multiple of 23.
    for (std::size_t i = 0; i < n; ++i) part += static_cast<char>('a' + next++ % 23);
    q.append(reinterpret_cast<const std::uint8_t*>(part.data()), part.size());
    in += part;
  };
  char buf[40'000];
  for (int round = 0; round < 50; ++round) {
    append(30'000 + round * 97);
    out.append(buf, q.take(buf, 1 + static_cast<std::size_t>(round) * 811 % sizeof buf));
    ASSERT_EQ(q.size(), in.size() - out.size());
  }
  while (!q.empty()) out.append(buf, q.take(buf, 9'999));
  EXPECT_EQ(out, in);
  EXPECT_EQ(q.take(buf, sizeof buf), 0u);
}

}  // namespace
