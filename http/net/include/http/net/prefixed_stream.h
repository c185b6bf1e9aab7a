#pragma once
/// \file
/// A stream that hands out some bytes already received before those of the
/// stream below: what a proxy sent after its answer belongs to the tunnel.

#include <memory>
#include <string>

#include "http/net/stream.h"

namespace http::net {

class prefixed_stream final : public stream {
 public:
  /// Reads give `prefix` first, then `inner`'s bytes; writes go to `inner`
  /// (never null).
  prefixed_stream(std::string prefix, std::unique_ptr<stream> inner) noexcept
      : prefix_(std::move(prefix)), inner_(std::move(inner)) {}

  base::result<std::size_t> read_some(char* buf, std::size_t cap) noexcept override;
  base::result<void> write_all(std::string_view bytes) noexcept override { return inner_->write_all(bytes); }
  /// Prefix bytes still unread are input nobody asked for.
  bool idle_unusable() noexcept override { return served_ < prefix_.size() || inner_->idle_unusable(); }
  const std::string& peer() const noexcept override { return inner_->peer(); }
  void set_idle_limit(std::chrono::milliseconds limit) noexcept override { inner_->set_idle_limit(limit); }

 private:
  std::string prefix_;
  std::size_t served_ = 0;
  std::unique_ptr<stream> inner_;
};

}  // namespace http::net
