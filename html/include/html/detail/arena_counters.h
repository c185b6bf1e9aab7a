#pragma once
/// \file
/// What the document arenas of the process have committed, for memory
/// tests and benchmarks: readers of a tree never need it.

#include <cstddef>

namespace html {

/// Committed bytes of all live documents of the process, and the most there
/// have been since the last reset. Thread-safe.
[[nodiscard]] std::size_t arena_committed_bytes() noexcept;
[[nodiscard]] std::size_t arena_committed_peak() noexcept;
void reset_arena_committed_peak() noexcept;

/// Called with the change in committed bytes on every commit and release
/// (from the thread that does it), so that a memory count can include the
/// arenas; null: none. Set it before documents exist.
using arena_commit_observer = void (*)(std::ptrdiff_t delta) noexcept;
void set_arena_commit_observer(arena_commit_observer f) noexcept;

}  // namespace html
