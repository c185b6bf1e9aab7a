#pragma once
/// \file
/// ASCII case folding, as the proxy rules compare host names.

#include <string>

namespace http::proxy::detail {

/// ASCII letters lowered in place; other bytes kept.
void lower_ascii(std::string& text) noexcept;

}  // namespace http::proxy::detail
