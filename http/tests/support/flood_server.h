#pragma once
// A loopback server that floods: its first connection answers with a start
// and then repeats a unit of bytes until the client goes away or far more
// than any bound of the client has gone out. It tells whether the client
// went away first.

#include <atomic>
#include <cstddef>
#include <string>

#include "tests/support/server/test_server.h"

namespace http_test {

/// What the flood sends at most before ending it on its own.
inline constexpr std::size_t k_flood_bytes = 64u << 20;

class flood_server {
 public:
  /// Later connections answer every request with `later` (a whole answer).
  flood_server(std::string head_and_start, std::string unit, std::string later = {})
      : srv_([this, head = std::move(head_and_start), unit = std::move(unit), later = std::move(later)](
                 testsupport::server_connection& c, int index) {
          if (index > 0) {
            while (c.read_head() && c.write(later)) {
            }
            return;
          }
          if (!c.read_head() || !c.write(head)) return;
          std::string block;
          while (block.size() < std::size_t{64} * 1024) block += unit;
          while (c.bytes_written() < k_flood_bytes) {
            if (!c.write(block)) {
              client_left_ = true;
              return;
            }
          }
        }) {}

  [[nodiscard]] std::string base() const { return srv_.base(); }
  [[nodiscard]] int connections() const { return srv_.connections(); }
  /// True once a write of the flood failed: the client closed the connection.
  [[nodiscard]] bool client_left() const { return client_left_; }

 private:
  std::atomic<bool> client_left_{false};
  testsupport::test_server srv_;  // last: its threads use the member above
};

}  // namespace http_test
