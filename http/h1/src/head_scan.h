#pragma once
/// \file
/// Finding the end of a response head and putting it in the strict form the
/// framing parser takes (no I/O).
///
/// Servers in the wild end lines with a bare LF, leave out the reason phrase
/// ("HTTP/1.1 200"), or send Content-Length beside chunked coding. Such
/// answers are read here as their senders meant them instead of failing the
/// fetch: lines end in CR LF, a missing reason becomes an empty one, and
/// chunked coding wins over Content-Length, which is dropped.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace http::h1 {

/// Looks for the end of a head (an empty line ended by LF or CR LF) in
/// `in`, starting the search at `from` (bytes before it were searched
/// already, so a head that arrives piece by piece is scanned once). Returns
/// the head's length with its empty line, or none; `from` is moved on.
[[nodiscard]] std::optional<std::size_t> find_head_end(std::string_view in, std::size_t& from) noexcept;

/// The strict form of the complete head `head` (with its empty line).
[[nodiscard]] std::string normalized_head(std::string_view head);

/// Whether the complete head `head` is its own strict form (`normalized_head`
/// would hand it back unchanged), as most servers' heads are: such a head is
/// parsed where it lies, and only a lenient one is rewritten first.
[[nodiscard]] bool is_strict(std::string_view head) noexcept;

}  // namespace http::h1
