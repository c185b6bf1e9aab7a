#pragma once
/// \file
/// Live and peak memory of a measuring program: every heap allocation,
/// counted by replacing the global allocation functions (linking this
/// library does that), plus memory from elsewhere that its owner reports
/// (`count_external`: mapped arenas). For single-threaded measurements, or
/// threads that take turns.

#include <cstddef>

namespace testsupport {

/// Allocation with the counting rule, for foreign allocator hooks; freed
/// with `counted_free`. `align` 0: the default alignment.
void* counted_alloc(std::size_t n, std::size_t align);
void counted_free(void* p) noexcept;

/// Memory outside the heap: `delta` bytes taken (> 0) or given back (< 0).
void count_external(std::ptrdiff_t delta) noexcept;

/// Bytes allocated (or reported) and not yet freed.
[[nodiscard]] std::size_t live_bytes() noexcept;
/// Starts a new peak window at the current live size.
void reset_peak() noexcept;
/// The largest live size since the last `reset_peak`.
[[nodiscard]] std::size_t peak_bytes() noexcept;

}  // namespace testsupport
