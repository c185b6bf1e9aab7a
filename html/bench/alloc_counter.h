#pragma once
// Live and peak heap bytes of this process, counted by replacing the global
// allocation functions (alloc_counter.cpp). Gumbo's allocator hooks use the
// same counter, so both parsers are measured by one rule.

#include <cstddef>

namespace html::bench {

void* counted_alloc(std::size_t n, std::size_t align);
void counted_free(void* p) noexcept;

/// Bytes allocated and not yet freed.
[[nodiscard]] std::size_t live_bytes() noexcept;
/// Starts a new peak window at the current live size.
void reset_peak() noexcept;
/// The largest live size since the last `reset_peak`.
[[nodiscard]] std::size_t peak_bytes() noexcept;

}  // namespace html::bench
