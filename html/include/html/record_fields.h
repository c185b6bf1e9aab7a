#pragma once
/// \file
/// The compact field types of the document record (html/document.h).
///
/// Links, texts and attribute lists are 32-bit offsets from the start of the
/// reservation that holds the field itself (html/detail/arena.h): a field is
/// valid only in place inside its document. So readers can only read them,
/// as `Node*`, `std::string_view` and a span: no field can be made, copied
/// or assigned outside the record's one writer (a copy elsewhere would
/// resolve against the wrong start), and debug builds check that
/// every field read lies in a live document.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <new>
#include <span>
#include <string_view>

#include "html/detail/arena.h"

namespace html {

struct Node;
struct Attribute;
namespace detail {
class record_writer;  // the one writer of the record
}  // namespace detail

/// Offsets of records count in this unit (the alignment of nodes and
/// attributes), so that 32 bits span the whole reservation.
inline constexpr std::uintptr_t k_record_unit = 4;
static_assert((std::uintptr_t{1} << 32) * k_record_unit >= detail::k_reservation_bytes);

/// A link to a node of the same document, or none; reads as `Node*`.
class node_ref {
 public:
  node_ref(const node_ref&) = delete;

  // Offset 0 is the reservation's header, never a node: it means none.
  operator Node*() const noexcept {  // NOLINT: used as a pointer on purpose
#ifndef NDEBUG
    detail::check_in_live_document(this);
#endif
    return off_ ? reinterpret_cast<Node*>(detail::reservation_base(this) + off_ * k_record_unit) : nullptr;
  }
  Node* operator->() const noexcept { return *this; }

 private:
  friend struct Node;
  friend class detail::record_writer;

  node_ref() = default;
  node_ref& operator=(const node_ref& other) noexcept { return *this = static_cast<Node*>(other); }
  /// `n`: null or a node of this document (checked in debug builds).
  node_ref& operator=(Node* n) noexcept {
#ifndef NDEBUG
    if (n && detail::reservation_start(n) != detail::reservation_start(this)) {
      detail::record_misuse("a link to a node of another document");
    }
#endif
    off_ = n ? static_cast<std::uint32_t>((reinterpret_cast<std::uintptr_t>(n) - detail::reservation_start(this)) /
                                          k_record_unit)
             : 0;
    return *this;
  }
  node_ref& operator=(std::nullptr_t) noexcept {
    off_ = 0;
    return *this;
  }

  std::uint32_t off_ = 0;
};

/// A byte string of the same document (any bytes; never decoded), used as a
/// `std::string_view`, of any length the reservation can hold.
class record_text {
 public:
  /// The longest text whose length fits in the field itself; a longer one
  /// keeps its offset and length in a small record of the arena instead.
  static constexpr std::size_t k_inline_max = (std::size_t{1} << 30) - 2;

  record_text(const record_text&) = delete;

  [[nodiscard]] const char* data() const noexcept {
#ifndef NDEBUG
    detail::check_in_live_document(this);
#endif
    const char* start = detail::reservation_base(this);
    if (is_long()) return start + long_record(start)->offset;
    return start + offset();
  }
  [[nodiscard]] std::size_t size() const noexcept {
#ifndef NDEBUG
    detail::check_in_live_document(this);
#endif
    return is_long() ? static_cast<std::size_t>(long_record(detail::reservation_base(this))->size) : hi_ >> 2;
  }
  [[nodiscard]] bool empty() const noexcept { return hi_ < 4; }
  operator std::string_view() const noexcept { return {data(), size()}; }  // NOLINT: a view on purpose

  friend bool operator==(const record_text& a, std::string_view b) noexcept {
    return static_cast<std::string_view>(a) == b;
  }
  friend bool operator==(const record_text& a, const record_text& b) noexcept {
    return static_cast<std::string_view>(a) == static_cast<std::string_view>(b);
  }

 private:
  friend struct Node;
  friend struct Attribute;
  friend class detail::record_writer;

  record_text() = default;
  record_text& operator=(const record_text& other) {
    if (detail::reservation_start(&other) == detail::reservation_start(this)) {
      lo_ = other.lo_;  // same document: the same bytes (or long record)
      hi_ = other.hi_;
      return *this;
    }
    return *this = static_cast<std::string_view>(other);
  }
  /// Bytes of this document are referenced; others (static names, a
  /// caller's buffer, another document's bytes) are first copied into it,
  /// short ones once per document. Throws `std::bad_alloc`.
  record_text& operator=(std::string_view s) {
    if (s.empty()) {
      lo_ = hi_ = 0;
      return *this;
    }
    std::uintptr_t start = detail::reservation_start(this);
    // Beyond a reservation smaller than the full size (under an address-space
    // limit) other mappings may sit in the same aligned window: ask the arena.
    detail::document_arena& arena = detail::document_arena::of(this);
    if (!arena.holds(s.data())) s = arena.hold(s);
    std::uint64_t off = reinterpret_cast<std::uintptr_t>(s.data()) - start;
    std::uint64_t size = s.size();
    if (size > k_inline_max) [[unlikely]] {
      off = long_record_offset(arena, start, off, size);
      size = k_long_mark;
    }
    lo_ = static_cast<std::uint32_t>(off);
    hi_ = static_cast<std::uint32_t>(size << 2 | off >> 32);
    return *this;
  }

  /// The length field's value for a text longer than `k_inline_max`: the
  /// offset then names a `long_text` record.
  static constexpr std::uint32_t k_long_mark = (std::uint32_t{1} << 30) - 1;
  struct long_text {
    std::uint64_t offset;  ///< of the bytes, from the reservation's start
    std::uint64_t size;
  };

  /// A new `long_text` record for a text at `off` of `size` bytes, and
  /// its offset. A new record each time: another field may share the old one.
  [[gnu::noinline]] static std::uint64_t long_record_offset(detail::document_arena& arena, std::uintptr_t start,
                                                           std::uint64_t off, std::uint64_t size) {
    void* mem = arena.allocate(sizeof(long_text), alignof(long_text));
    auto* rec = new (mem) long_text{off, size};
    return reinterpret_cast<std::uintptr_t>(rec) - start;
  }

  [[nodiscard]] bool is_long() const noexcept { return hi_ >> 2 == k_long_mark; }
  [[nodiscard]] std::uint64_t offset() const noexcept { return lo_ | std::uint64_t{hi_ & 3u} << 32; }
  [[nodiscard]] const long_text* long_record(const char* start) const noexcept {
    return reinterpret_cast<const long_text*>(start + offset());
  }

  // The offset's low 32 bits; then the length above its 2 high bits.
  std::uint32_t lo_ = 0;
  std::uint32_t hi_ = 0;
};

/// One of the fixed namespace names of the record, in one byte. A copy is
/// a plain value (it refers to nothing).
class record_ns {
 public:
  /// The names, by code; 0 is the empty (HTML) namespace.
  static constexpr std::string_view k_names[] = {"", "svg", "math", "xlink", "xml", "xmlns"};

  record_ns(const record_ns&) = default;

  [[nodiscard]] bool empty() const noexcept { return code_ == 0; }
  operator std::string_view() const noexcept { return k_names[code_]; }  // NOLINT: a view on purpose

  friend bool operator==(record_ns a, record_ns b) noexcept { return a.code_ == b.code_; }
  friend bool operator==(record_ns a, std::string_view b) noexcept { return static_cast<std::string_view>(a) == b; }

 private:
  friend struct Node;
  friend struct Attribute;
  friend class detail::record_writer;

  record_ns() = default;
  record_ns& operator=(const record_ns&) = default;
  /// `s`: one of `k_names`. Another is a broken precondition: debug builds
  /// end in `record_misuse`, others store the empty namespace.
  record_ns& operator=(std::string_view s) noexcept {
    for (std::size_t i = 0; i < std::size(k_names); ++i) {
      if (k_names[i] == s) {
        code_ = static_cast<std::uint8_t>(i);
        return *this;
      }
    }
#ifndef NDEBUG
    detail::record_misuse("not a namespace of the record");
#endif
    code_ = 0;
    return *this;
  }

  std::uint8_t code_ = 0;
};

/// A run of `T` records of the same document, iterable like a span. One
/// 32-bit offset: the count (32 bits too) is stored in front of the run,
/// so that an empty list, the common case, costs only the offset.
template <class T>
class record_list {
  static_assert(alignof(T) <= k_record_unit);

 public:
  record_list(const record_list&) = delete;
  record_list& operator=(const record_list&) = delete;

  [[nodiscard]] std::size_t size() const noexcept { return off_ ? *reinterpret_cast<const std::uint32_t*>(at()) : 0; }
  [[nodiscard]] bool empty() const noexcept { return off_ == 0; }
  [[nodiscard]] T* data() const noexcept { return reinterpret_cast<T*>(at() + k_record_unit); }
  [[nodiscard]] T* begin() const noexcept { return data(); }
  [[nodiscard]] T* end() const noexcept { return data() + size(); }
  T& operator[](std::size_t i) const noexcept { return data()[i]; }

 private:
  friend struct Node;
  friend class detail::record_writer;

  /// Room for a list of `n` value-initialised records in `arena`'s
  /// reservation, the count in front; the run is what `operator=` takes.
  /// Throws `std::bad_alloc` for more than 2^32 - 1 records.
  [[nodiscard]] static std::span<T> allocate(detail::document_arena& arena, std::size_t n) {
    if (n == 0) return {};
    if (n > std::uint32_t(-1) || n > (detail::k_reservation_bytes - k_record_unit) / sizeof(T)) throw std::bad_alloc();
    void* mem = arena.allocate(k_record_unit + n * sizeof(T), k_record_unit);
    *static_cast<std::uint32_t*>(mem) = static_cast<std::uint32_t>(n);
    T* first = reinterpret_cast<T*>(static_cast<char*>(mem) + k_record_unit);
    for (std::size_t i = 0; i < n; ++i) new (first + i) T{};
    return {first, n};
  }

  record_list() = default;
  /// `s`: empty, or a whole run from `allocate` in this document (checked
  /// in debug builds).
  record_list& operator=(std::span<T> s) noexcept {
#ifndef NDEBUG
    if (!s.empty() && detail::reservation_start(s.data()) != detail::reservation_start(this)) {
      detail::record_misuse("a list of records of another document");
    }
#endif
    off_ = s.empty() ? 0
                     : static_cast<std::uint32_t>((reinterpret_cast<std::uintptr_t>(s.data()) - k_record_unit -
                                                   detail::reservation_start(this)) /
                                                  k_record_unit);
    return *this;
  }

  [[nodiscard]] char* at() const noexcept {
#ifndef NDEBUG
    detail::check_in_live_document(this);
#endif
    return detail::reservation_base(this) + off_ * k_record_unit;
  }

  std::uint32_t off_ = 0;  ///< of the count; 0 (the reservation's header): empty
};

/// For test failure messages and tools.
std::ostream& operator<<(std::ostream& os, const record_text& t);
std::ostream& operator<<(std::ostream& os, record_ns ns);

}  // namespace html
