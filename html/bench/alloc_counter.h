#pragma once
// Live and peak memory of this process: heap bytes, counted by replacing the
// global allocation functions (alloc_counter.cpp), plus the committed bytes
// of document arenas once `count_arena_commits` has been called. Gumbo's
// allocator hooks use the same counter, so both parsers are measured by one
// rule.

#include <cstddef>

namespace html::bench {

void* counted_alloc(std::size_t n, std::size_t align);
void counted_free(void* p) noexcept;

/// From now on, arena commits and releases count as allocations and frees.
void count_arena_commits() noexcept;

/// Bytes allocated (or committed) and not yet freed.
[[nodiscard]] std::size_t live_bytes() noexcept;
/// Starts a new peak window at the current live size.
void reset_peak() noexcept;
/// The largest live size since the last `reset_peak`.
[[nodiscard]] std::size_t peak_bytes() noexcept;

}  // namespace html::bench
