#pragma once
// A small JSON reader for the conformance data: strings are decoded to UTF-8
// bytes, with lone surrogate escapes written as their 3-byte form so that
// tests about them survive the trip.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace json {

struct value {
  enum class kind { null, boolean, number, string, array, object };
  kind type = kind::null;
  bool boolean = false;
  double number = 0;
  std::string text;                 // string
  std::vector<value> items;         // array elements, or object member values
  std::vector<std::string> keys;    // object member names, parallel to items

  /// The member `key` of an object; null when absent or not an object.
  [[nodiscard]] const value* find(std::string_view key) const;
};

/// Parses one JSON document. Fails with the offset and reason on bad input.
[[nodiscard]] base::result<value> parse(std::string_view text);

/// Appends `cp` as UTF-8 (surrogates as 3 bytes).
void append_utf8(std::string& out, unsigned cp);

}  // namespace json
