// Splitting a reference into its parts; the only step that can refuse.
#include "byte_classes.h"
#include "link.h"
#include "percent.h"
#include "url/url.h"

namespace url::detail {
namespace {

constexpr std::string_view k_tag = "url: ";

base::error refusal(std::string_view refused_text, std::string_view reason) {
  std::string message = "parse ";
  message += quote(refused_text);
  message += ": ";
  message += reason;
  return base::error{std::move(message)};
}

bool starts_with(std::string_view text, char c) noexcept { return !text.empty() && text.front() == c; }

bool is_digits(std::string_view text) noexcept {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// ":" and digits (none included); a bracketed host may also have no port text.
bool valid_port_text(std::string_view port_text, bool may_be_empty) noexcept {
  if (port_text.empty()) return may_be_empty;
  return port_text.front() == ':' && is_digits(port_text.substr(1));
}

base::result<void> port_error(std::string_view port_text) {
  return base::error{"invalid port " + quote(port_text) + " after host"};
}

// Checks the host text; the reason comes back without the "parse" head.
base::result<void> check_host(std::string_view host) {
  if (starts_with(host, '[')) {
    const std::size_t close = host.rfind(']');
    if (close == std::string_view::npos) return base::error{"missing ']' in host"};
    const std::string_view port_text = host.substr(close + 1);
    if (!valid_port_text(port_text, true)) return port_error(port_text);
    const std::size_t zone = host.substr(0, close).find("%25");
    if (zone == std::string_view::npos) return check_decoding(host, decoding::host);
    if (auto r = check_decoding(host.substr(0, zone), decoding::host); !r) return r;
    if (auto r = check_decoding(host.substr(zone, close - zone), decoding::zone); !r) return r;
    return check_decoding(host.substr(close), decoding::host);
  }
  if (const std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    const std::string_view port_text = host.substr(colon);
    if (!valid_port_text(port_text, false)) return port_error(port_text);
  }
  return check_decoding(host, decoding::host);
}

// Splits the authority into host and user information. Host problems come
// before user-information problems.
base::result<void> split_authority(std::string_view authority, parts& out) {
  const std::size_t at = authority.rfind('@');
  const std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
  if (auto r = check_host(host); !r) return r;
  out.host = {host, true};
  if (at == std::string_view::npos) return {};

  const std::string_view info = authority.substr(0, at);
  if (!all_of_class(info, k_userinfo_valid)) return base::error{std::string(k_tag) + "invalid userinfo"};
  const std::size_t colon = info.find(':');
  const std::string_view name = info.substr(0, colon);
  if (auto r = check_decoding(name, decoding::general); !r) return r;
  out.has_user = true;
  out.username = {name, true};
  if (colon != std::string_view::npos) {
    const std::string_view password = info.substr(colon + 1);
    if (auto r = check_decoding(password, decoding::general); !r) return r;
    out.password = {password, true};
    out.password_set = true;
  }
  return {};
}

}  // namespace

base::result<parts> split_parts(std::string_view reference) {
  // 1. The main part ends at the first "#".
  const std::size_t hash = reference.find('#');
  const std::string_view main = reference.substr(0, hash);
  const std::string_view fragment = hash == std::string_view::npos ? std::string_view{} : reference.substr(hash + 1);

  // 2. Control bytes refuse only in the main part.
  for (char c : main) {
    if (has_class(c, k_control)) return refusal(main, std::string(k_tag) + "invalid control character in URL");
  }

  parts out;
  std::string_view rest = main;

  // 3. Scheme: a letter, then letters, digits, "+", "-", "." up to ":".
  for (std::size_t i = 0; i < main.size(); ++i) {
    const char c = main[i];
    if (has_class(c, k_scheme_letter)) continue;
    if (has_class(c, k_scheme_later)) {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return refusal(main, "missing protocol scheme");
      out.scheme = main.substr(0, i);
      rest = main.substr(i + 1);
    }
    break;
  }

  // 4. Query: a lone trailing "?" is a bare query; else the first "?" cuts.
  if (const std::size_t q = rest.find('?'); q != std::string_view::npos) {
    if (q + 1 == rest.size()) {
      out.bare_query = true;
    } else {
      out.query = rest.substr(q + 1);
    }
    rest = rest.substr(0, q);
  }

  const bool has_scheme = !out.scheme.empty();
  bool opaque = false;
  // 5. A rest that does not begin with "/".
  if (!starts_with(rest, '/')) {
    if (has_scheme) {
      out.opaque = rest;
      opaque = true;
    } else if (rest.substr(0, rest.find('/')).find(':') != std::string_view::npos) {
      return refusal(main, "first path segment in URL cannot contain colon");
    }
  }

  if (!opaque) {
    // 6. Authority.
    if (rest.starts_with("//") && (has_scheme || !rest.starts_with("///"))) {
      std::string_view authority = rest.substr(2);
      const std::size_t slash = authority.find('/');
      rest = slash == std::string_view::npos ? std::string_view{} : authority.substr(slash);
      authority = authority.substr(0, slash);
      if (auto r = split_authority(authority, out); !r) return refusal(main, r.error().message);
    } else if (has_scheme && starts_with(rest, '/')) {
      out.empty_authority = true;
    }
    // 7. Path.
    if (auto r = check_decoding(rest, decoding::general); !r) return refusal(main, r.error().message);
    out.path = {rest, !all_of_class(rest, k_path_valid)};
  }

  // 8. Fragment; its problems quote the whole reference.
  if (!fragment.empty()) {
    if (auto r = check_decoding(fragment, decoding::general); !r) return refusal(reference, r.error().message);
    out.fragment = {fragment, !all_of_class(fragment, k_fragment_valid)};
  }
  return out;
}

}  // namespace url::detail
