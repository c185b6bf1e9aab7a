#pragma once
/// \file
/// Sets of tag ids, built at compile time: the element categories of tree
/// construction ("special", the scope boundaries, ...).

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "generated/tag_names.h"

namespace html::tree {

class tag_set {
 public:
  constexpr tag_set(std::initializer_list<tag> tags) noexcept {
    for (tag t : tags) add(t);
  }

  [[nodiscard]] constexpr bool has(tag t) const noexcept {
    auto i = static_cast<std::size_t>(t);
    return (words_[i / 64] >> (i % 64)) & 1u;
  }

  [[nodiscard]] constexpr tag_set operator+(const tag_set& other) const noexcept {
    tag_set r = *this;
    for (std::size_t i = 0; i < k_words; ++i) r.words_[i] |= other.words_[i];
    return r;
  }

 private:
  static constexpr std::size_t k_words = (k_tag_count + 63) / 64;

  constexpr void add(tag t) noexcept {
    auto i = static_cast<std::size_t>(t);
    words_[i / 64] |= std::uint64_t{1} << (i % 64);
  }

  std::array<std::uint64_t, k_words> words_{};
};

}  // namespace html::tree
