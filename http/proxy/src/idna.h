#pragma once
/// \file
/// The IDNA ASCII form of host names, as the no-proxy rules compare them.

#include <string>
#include <string_view>

namespace http::proxy::detail {

/// `name` unchanged when it is all ASCII; otherwise its IDNA ASCII form by
/// the UTS #46 lookup rules, non-transitional and without the STD3 rules,
/// or `name` unchanged when the conversion fails (a NUL inside, an invalid
/// label). This is the conversion the client applies to a hop's host, so a
/// no-proxy entry and a host written alike convert alike.
[[nodiscard]] std::string idna_ascii(std::string_view name);

/// ASCII letters lowered in place; other bytes kept.
void lower_ascii(std::string& text) noexcept;

}  // namespace http::proxy::detail
