/*
 * Reads drain the stored prefix first and pass to the inner stream only afterwards, so one read
 * never mixes the two.
 */
#include "http/net/prefixed_stream.h"

#include <algorithm>
#include <cstring>

namespace http::net {

base::result<std::size_t> prefixed_stream::read_some(char* buf, std::size_t cap) noexcept {
  if (served_ == prefix_.size()) return inner_->read_some(buf, cap);
  const std::size_t n = std::min(cap, prefix_.size() - served_);
  std::memcpy(buf, prefix_.data() + served_, n);
  served_ += n;
  return n;
}

}  // namespace http::net
