// Split, resolve and text form of arbitrary bytes against a fixed base.
// Every link must begin with a scheme and ":", hold no byte below 0x20 and
// no 0x7F, and no "#" but the one that begins its fragment; both entry
// points must agree; and the link must split again into the same text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "url/url.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view input, std::string_view link) {
  std::fprintf(stderr, "invariant broken: %s\ninput: %s\nlink:  %s\n", what, url::quote(input).c_str(),
               url::quote(link).c_str());
  std::abort();
}

bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_scheme_byte(char c) { return is_lower(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

// A zone of a bracketed host may hold raw bytes from 0x80 up; written out
// they become escapes that the zone rule does not accept, so such a link
// does not split again. That is the rules' own doing, not a fault.
bool zone_has_non_ascii(const url::url& link) {
  const std::string_view host = link.host();
  if (host.empty() || host.front() != '[') return false;
  const std::size_t close = host.rfind(']');
  const std::size_t zone = host.substr(0, close).find('%');
  if (zone == std::string_view::npos) return false;
  for (char c : host.substr(zone, close - zone)) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

// A link written without an authority ("scheme:/x") whose path, after dot
// removal, begins with "//" reads back with that path's start as its
// authority: "s:/..//" gives the link "s://", which splits as "s:", and
// "s:/x/..//%5C" gives "s://%5C", whose host escape is refused. When such a
// link splits at all, it must be stable from its second split on.
bool path_reads_as_authority(const url::url& link) {
  return link.empty_authority() && link.host().empty() && link.user() == nullptr && link.opaque().empty() &&
         link.escaped_path().starts_with("//");
}

const url::url& fixed_base() {
  static const url::url base = *url::split("https://a/b/c/d;p?q");
  return base;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const url::url& base = fixed_base();

  auto direct = url::resolve_reference(base, input);
  auto ref = url::split(input);
  if (direct.ok() != ref.ok()) fail("split and resolve_reference disagree on refusal", input, "");
  if (!direct.ok()) {
    if (direct.error().message != ref.error().message) fail("refusal messages differ", input, direct.error().message);
    if (direct.error().message.rfind("parse \"", 0) != 0) fail("refusal does not begin with parse", input, "");
    return 0;
  }
  const std::string& link = *direct;
  const url::url resolved = url::resolve(base, *ref);
  if (resolved.text() != link) fail("resolve().text() differs from resolve_reference", input, link);

  // Scheme and ":".
  std::size_t i = 0;
  if (link.empty() || !is_lower(link[0])) fail("no scheme", input, link);
  while (i < link.size() && is_scheme_byte(link[i])) ++i;
  if (i == link.size() || link[i] != ':') fail("no ':' after the scheme", input, link);

  // No control bytes; one "#" at most, and it begins the fragment.
  for (char c : link) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) fail("control byte in link", input, link);
  }
  const std::size_t hash = link.find('#');
  if (hash != std::string::npos) {
    if (link.find('#', hash + 1) != std::string::npos) fail("second '#'", input, link);
    if (resolved.fragment().empty()) fail("'#' without a fragment", input, link);
  }

  // Round trip.
  auto again = url::split(link);
  if (!again.ok()) {
    if (!zone_has_non_ascii(resolved) && !path_reads_as_authority(resolved)) {
      fail("link does not split again", input, link);
    }
    return 0;
  }
  if (again->text() != link) {
    if (!path_reads_as_authority(resolved)) fail("link splits into another text", input, again->text());
    auto third = url::split(again->text());
    if (!third.ok() || third->text() != again->text()) fail("second split is not stable", input, again->text());
    return 0;
  }
  auto twice = url::resolve_reference(base, link);
  if (!twice.ok() || *twice != link) fail("link does not resolve to itself", input, link);
  return 0;
}
