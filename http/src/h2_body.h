#pragma once
/// \file
/// The body of an HTTP/2 answer: one stream's DATA, read on demand.

#include <cstdint>
#include <memory>

#include "http/client.h"
#include "src/body_state.h"
#include "src/connection.h"
#include "src/pool.h"

namespace http::detail {

class h2_body final : public http::body {
 public:
  /// Takes the HTTP/2 connection `conn` (its `h2` set) on which stream `id`
  /// has delivered its head. When the stream ends, or the body is closed,
  /// the stream is forgotten and the connection goes back to `pool` while it
  /// can carry new streams; `pool` may be gone by then (the connection closes).
  h2_body(std::unique_ptr<connection> conn, std::int32_t id, std::weak_ptr<pool> pool) noexcept
      : conn_(std::move(conn)), id_(id), pool_(std::move(pool)) {}
  ~h2_body() override;

  /// Throws only `std::bad_alloc`.
  base::read_result read(char* buf, std::size_t cap) override;
  /// Resets the stream if it has not ended (the connection stays usable).
  base::result<void> close() noexcept override;

 private:
  /// Forgets the stream and hands the connection back when it is reusable.
  /// Throws only `std::bad_alloc` (the connection is then closed).
  void release();

  std::unique_ptr<connection> conn_;
  std::int32_t id_;
  std::weak_ptr<pool> pool_;
  body_state state_;
};

}  // namespace http::detail
