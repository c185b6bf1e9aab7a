#pragma once
/// \file
/// The nghttp2 callback table of a client session. The callbacks take the
/// `session_core*` given to nghttp2 as user data and translate frames into its
/// `on_*` events.

#include <nghttp2/nghttp2.h>

#include <memory>

namespace http::h2::detail {

struct callbacks_deleter {
  void operator()(nghttp2_session_callbacks* c) const noexcept { nghttp2_session_callbacks_del(c); }
};
using callbacks_ptr = std::unique_ptr<nghttp2_session_callbacks, callbacks_deleter>;

/// A filled callback table, or null when nghttp2 cannot allocate one.
callbacks_ptr make_client_callbacks() noexcept;

}  // namespace http::h2::detail
