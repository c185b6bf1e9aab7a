// Resolving a split reference against a base, and writing the text form.
#include "link.h"

#include "base/ascii.h"
#include "byte_classes.h"
#include "dot_segments.h"
#include "percent.h"

namespace url::detail {
namespace {

// The first byte of the escaped form of a non-empty path: an escaped "/"
// ("%2F") in a path that is encoded anew comes out as "/".
char escaped_front(const escaped_text& path) noexcept {
  const std::string_view t = path.text;
  if (path.reencode && t.front() == '%') return static_cast<char>(hex_value(t[1]) << 4 | hex_value(t[2]));
  return t.front();
}

std::size_t coded_length(const coded_text& t, std::uint16_t keep) noexcept {
  std::size_t n = 0;
  for (std::size_t i = 0; i < t.text.size(); ++i) {
    char c = t.text[i];
    if (t.as_written && c == '%') {
      c = static_cast<char>(hex_value(t.text[i + 1]) << 4 | hex_value(t.text[i + 2]));
      i += 2;
    }
    n += has_class(c, keep) ? 1 : 3;
  }
  return n;
}

std::size_t escaped_length_bound(const escaped_text& t) noexcept {
  return t.reencode ? 3 * t.text.size() : t.text.size();
}

void write_coded(const coded_text& t, std::uint16_t keep, std::string& out) {
  if (t.as_written) {
    append_reencoded(out, t.text, keep);
  } else {
    append_encoded(out, t.text, keep);
  }
}

void write_escaped(const escaped_text& t, std::uint16_t keep, std::string& out) {
  if (t.reencode) {
    append_reencoded(out, t.text, keep);
  } else {
    out.append(t.text);
  }
}

}  // namespace

link_plan plan_link(const parts& base, const parts& ref) noexcept {
  link_plan plan{ref, {}, true, false};
  parts& link = plan.p;
  if (ref.scheme.empty()) link.scheme = base.scheme;
  // A reference with a scheme, a host or user information stands alone.
  if (!ref.scheme.empty() || !ref.host.text.empty() || ref.has_user) return plan;

  if (ref.path.text.empty() && !ref.bare_query && ref.query.empty()) {
    link.query = base.query;
    if (ref.fragment.text.empty()) {
      link.fragment = base.fragment;
      plan.fragment_from_base = true;
    }
  }
  link.has_user = base.has_user;
  link.username = base.username;
  link.password = base.password;
  link.password_set = base.password_set;
  link.host = base.host;

  // Merge: the base's path when the reference has none; the reference's when
  // it begins with "/"; otherwise the base's directory and the reference's.
  const std::string_view base_path = base.path.text;
  if (ref.path.text.empty()) {
    plan.path_head = base_path;
  } else if (escaped_front(ref.path) != '/') {
    const std::size_t slash = base_path.rfind('/');
    plan.path_head = slash == std::string_view::npos ? std::string_view{} : base_path.substr(0, slash + 1);
  }
  return plan;
}

std::size_t text_length_bound(const link_plan& plan) noexcept {
  const parts& p = plan.p;
  std::size_t n = p.scheme.size() + 1 + p.opaque.size() + 2;
  if (p.has_user) n += coded_length(p.username, k_user_keep) + 1 + coded_length(p.password, k_user_keep) + 3 + 1;
  n += coded_length(p.host, k_host_keep);
  n += plan.path_head.size() + escaped_length_bound(p.path) + 2;  // dot removal adds at most 2
  n += 1 + p.query.size();
  n += 1 + escaped_length_bound(p.fragment);
  return n;
}

void write_path(const link_plan& plan, std::string& out) {
  const parts& p = plan.p;
  if (plan.path_head.empty() && p.path.text.empty()) return;
  const std::size_t from = out.size();
  if (plan.remove_dots) out.push_back('/');  // scratch byte for the in-place removal
  out.append(plan.path_head);
  write_escaped(p.path, k_path_keep, out);
  if (plan.remove_dots) remove_dot_segments_in_place(out, from);
}

void write_text(const link_plan& plan, user_form form, std::string& out) {
  const parts& p = plan.p;
  if (!p.scheme.empty()) {
    for (char c : p.scheme) out.push_back(base::to_lower(c));
    out.push_back(':');
  }
  if (!p.opaque.empty()) {
    out.append(p.opaque);
  } else {
    const bool has_host = !p.host.text.empty();
    const bool has_path = !plan.path_head.empty() || !p.path.text.empty();
    const bool authority_written = (!p.scheme.empty() || has_host || p.has_user) &&
                                   !(p.empty_authority && !has_host && !p.has_user);
    if (authority_written) {
      if (has_host || has_path || p.has_user) out.append("//");
      if (p.has_user && form != user_form::left_out) {
        write_coded(p.username, k_user_keep, out);
        if (p.password_set) {
          out.push_back(':');
          if (form == user_form::password_hidden) {
            out.append("***");
          } else {
            write_coded(p.password, k_user_keep, out);
          }
        }
        out.push_back('@');
      }
      write_coded(p.host, k_host_keep, out);
    }
    write_path(plan, out);
  }
  if (p.bare_query || !p.query.empty()) {
    out.push_back('?');
    out.append(p.query);
  }
  if (!p.fragment.text.empty()) {
    out.push_back('#');
    write_escaped(p.fragment, k_fragment_keep, out);
  }
}

}  // namespace url::detail
