#pragma once
/// \file
/// Time limits of the connection phase and of the transport.

#include <chrono>

namespace http::net {

/// Name resolution plus TCP connect, together: long enough for a slow
/// resolver and a few SYN retransmissions, short enough that a dead host does
/// not stall the crawl for minutes.
inline constexpr std::chrono::seconds k_dial_timeout{30};

/// How long the first address family has alone before the other one is
/// tried alongside: long enough that a working first family nearly always
/// wins, short enough that a broken one (IPv6 routes that go nowhere) costs
/// little.
inline constexpr std::chrono::milliseconds k_fallback_delay{300};

/// TCP keep-alive: the first probe after 30 s of silence, then every 30 s, so
/// that a peer that vanished while we wait for an answer is noticed.
inline constexpr std::chrono::seconds k_keep_alive_idle{30};
inline constexpr std::chrono::seconds k_keep_alive_interval{30};

/// A bound on waiting for any single read once connected. Zero means none:
/// the client deliberately puts no limit on waiting for a head or a body, so
/// a silent server keeps the fetch waiting. Kept as the one place to change
/// that.
inline constexpr std::chrono::milliseconds k_read_idle_timeout{0};

}  // namespace http::net
