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

/// The longest a connected socket may stay silent while the client waits on
/// it (for a head, for body bytes, or for room to write). There is no limit
/// on a whole fetch, on a head or on a body as such: a slow server that keeps
/// sending is never cut off. Only a connection that has sent nothing for this
/// long fails the fetch, so that a server which accepts and then goes silent
/// cannot hold the crawl for ever. Five minutes matches the time TCP
/// keep-alive needs to notice a vanished peer (30 s idle, then nine probes
/// 30 s apart), so a silent live server and a dead one cost the same; no
/// working server pauses that long mid-answer. Zero would mean no limit.
inline constexpr std::chrono::milliseconds k_read_idle_timeout{std::chrono::minutes(5)};

}  // namespace http::net
