#include "src/redirect.h"

namespace http::detail {

std::string redirect_limit_reason() { return "stopped after " + std::to_string(k_max_requests) + " redirects"; }

bool is_redirect(int status_code) noexcept {
  switch (status_code) {
    case 301:
    case 302:
    case 303:
    case 307:
    case 308:
      return true;
    default:
      return false;
  }
}

std::string referer_text(const url::url& address) {
  std::string text = address.text();
  // A fragment is the client's own state (sign-in flows keep tokens there):
  // it was never sent to the server it belongs to, so never to the next.
  // "#" elsewhere in the text form is escaped, so the first one starts it.
  if (std::size_t hash = text.find('#'); hash != std::string::npos) text.resize(hash);
  if (address.user() == nullptr) return text;
  // The text form is "scheme://userinfo@host...": the user information ends
  // at the last "@" of the authority ("@" inside it is escaped).
  std::size_t start = text.find("//");
  if (start == std::string::npos) return text;
  start += 2;
  std::size_t end = text.find_first_of("/?", start);
  if (end == std::string::npos) end = text.size();
  std::size_t at = text.rfind('@', end == 0 ? 0 : end - 1);
  if (at == std::string::npos || at < start) return text;
  text.erase(start, at + 1 - start);
  return text;
}

std::string referer_for(const url::url& current, const url::url& next) {
  if (current.scheme() == "https" && next.scheme() == "http") return {};
  return referer_text(current);
}

bool should_drain(std::int64_t content_length) noexcept {
  return content_length == -1 || content_length <= static_cast<std::int64_t>(k_redirect_drain_limit);
}

}  // namespace http::detail
