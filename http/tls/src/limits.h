#pragma once
/// \file
/// Limits of the TLS layer.

#include <chrono>

namespace http::tls {

/// The whole handshake, certificate checks included: a server that accepts
/// the TCP connection but never finishes the handshake must not hold a fetch.
inline constexpr std::chrono::seconds k_handshake_timeout{10};

}  // namespace http::tls
