// The owning split form, and the entry points that tie split, resolve and
// the text form together.
#include "url/url.h"

#include "base/ascii.h"
#include "byte_classes.h"
#include "link.h"
#include "percent.h"

namespace url {
namespace detail {

struct url_access {
  // The parts of `u` as views; every coded part is decoded already and the
  // path and fragment are in escaped form.
  static parts as_parts(const url& u) noexcept {
    parts p;
    p.scheme = u.part(url::f_scheme);
    p.opaque = u.part(url::f_opaque);
    if (u.user_) {
      p.has_user = true;
      p.username = {u.user_->username, false};
      p.password = {u.user_->password, false};
      p.password_set = u.user_->password_set;
    }
    p.host = {u.part(url::f_host), false};
    p.path = {u.part(url::f_escaped_path), false};
    p.empty_authority = u.empty_authority_;
    p.bare_query = u.bare_query_;
    p.query = u.part(url::f_query);
    p.fragment = {u.part(url::f_escaped_fragment), false};
    return p;
  }

  static link_plan plan_of(const url& u) noexcept { return link_plan{as_parts(u), {}, false, false}; }

  // Closes the field just appended; fields are appended in declared order.
  static void end_field(url& u, url::field f) noexcept { u.ends_[f] = u.buf_.size(); }

  static void append_coded(std::string& out, const coded_text& t) {
    if (t.as_written) {
      append_decoded(out, t.text);
    } else {
      out.append(t.text);
    }
  }

  // The path fields from its escaped form `escaped` (a valid written text).
  static void add_path(url& u, std::string_view escaped, std::string_view written) {
    append_decoded(u.buf_, escaped);
    end_field(u, url::f_path);
    if (!reencodes_to_itself(written, k_path_keep)) u.buf_.append(written);
    end_field(u, url::f_raw_path);
  }

  // Builds a url from the view form. `escaped_path` is the escaped path,
  // `written_path` the path as written (the decoded path is taken from the
  // escaped one; both decode alike); `fragment_written` the fragment as
  // written, or in escaped form when it has no written form of its own.
  static url build(const parts& p, std::string_view escaped_path, std::string_view written_path,
                   std::string_view fragment_written) {
    url u;
    for (char c : p.scheme) u.buf_.push_back(base::to_lower(c));
    end_field(u, url::f_scheme);
    u.buf_.append(p.opaque);
    end_field(u, url::f_opaque);
    append_coded(u.buf_, p.host);
    end_field(u, url::f_host);
    add_path(u, escaped_path, written_path);
    u.buf_.append(escaped_path);
    end_field(u, url::f_escaped_path);
    u.buf_.append(p.query);
    end_field(u, url::f_query);
    append_decoded(u.buf_, fragment_written);
    end_field(u, url::f_fragment);
    if (!reencodes_to_itself(fragment_written, k_fragment_keep)) u.buf_.append(fragment_written);
    end_field(u, url::f_raw_fragment);
    if (p.fragment.reencode) {
      append_reencoded(u.buf_, p.fragment.text, k_fragment_keep);
    } else {
      u.buf_.append(p.fragment.text);
    }
    end_field(u, url::f_escaped_fragment);
    if (p.has_user) {
      userinfo info;
      append_coded(info.username, p.username);
      append_coded(info.password, p.password);
      info.password_set = p.password_set;
      u.user_ = std::move(info);
    }
    u.empty_authority_ = p.empty_authority;
    u.bare_query_ = p.bare_query;
    return u;
  }

  static url from_split(const parts& p) {
    std::string escaped;
    std::string_view escaped_path = p.path.text;
    if (p.path.reencode) {
      append_reencoded(escaped, p.path.text, k_path_keep);
      escaped_path = escaped;
    }
    return build(p, escaped_path, p.path.text, p.fragment.text);
  }

  static url resolve(const url& base, const url& ref) {
    const link_plan plan = plan_link(as_parts(base), as_parts(ref));
    std::string escaped_path;
    write_path(plan, escaped_path);
    // The fragment, and its written form, come from the url that gave it.
    const url& fragment_source = plan.fragment_from_base ? base : ref;
    std::string_view fragment_written = fragment_source.part(url::f_raw_fragment);
    if (fragment_written.empty()) fragment_written = fragment_source.part(url::f_escaped_fragment);
    return build(plan.p, escaped_path, escaped_path, fragment_written);
  }
};

}  // namespace detail

std::string_view url::scheme() const noexcept { return part(f_scheme); }
std::string_view url::opaque() const noexcept { return part(f_opaque); }
const userinfo* url::user() const noexcept { return user_ ? &*user_ : nullptr; }
std::string_view url::host() const noexcept { return part(f_host); }
std::string_view url::path() const noexcept { return part(f_path); }
std::string_view url::raw_path() const noexcept { return part(f_raw_path); }
bool url::empty_authority() const noexcept { return empty_authority_; }
bool url::bare_query() const noexcept { return bare_query_; }
std::string_view url::query() const noexcept { return part(f_query); }
std::string_view url::fragment() const noexcept { return part(f_fragment); }
std::string_view url::raw_fragment() const noexcept { return part(f_raw_fragment); }

std::string url::escaped_path() const { return std::string(part(f_escaped_path)); }
std::string url::escaped_fragment() const { return std::string(part(f_escaped_fragment)); }

namespace {

std::string text_of(const url& u, detail::user_form form) {
  const detail::link_plan plan = detail::url_access::plan_of(u);
  std::string out;
  out.reserve(detail::text_length_bound(plan));
  detail::write_text(plan, form, out);
  return out;
}

}  // namespace

std::string url::text() const { return text_of(*this, detail::user_form::shown); }
std::string url::redacted() const { return text_of(*this, detail::user_form::password_hidden); }
std::string url::text_without_user() const { return text_of(*this, detail::user_form::left_out); }

std::string url::request_target() const {
  std::string out(part(f_escaped_path));
  if (out.empty()) out.push_back('/');
  if (bare_query_ || !part(f_query).empty()) {
    out.push_back('?');
    out.append(part(f_query));
  }
  return out;
}

namespace {

// Splits "host:port" where the port is ":" and digits (none included); an
// IP literal loses its brackets.
struct host_and_port {
  std::string_view name;
  std::string_view port;
};

host_and_port split_host_port(std::string_view host) noexcept {
  host_and_port out{host, {}};
  if (const std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    const std::string_view digits = host.substr(colon + 1);
    bool all_digits = true;
    for (char c : digits) all_digits = all_digits && c >= '0' && c <= '9';
    if (all_digits) out = {host.substr(0, colon), digits};
  }
  if (out.name.size() >= 2 && out.name.front() == '[' && out.name.back() == ']') {
    out.name = out.name.substr(1, out.name.size() - 2);
  }
  return out;
}

}  // namespace

std::string_view url::hostname() const noexcept { return split_host_port(host()).name; }
std::string_view url::port() const noexcept { return split_host_port(host()).port; }

base::result<url> split(std::string_view reference) {
  auto p = detail::split_parts(reference);
  if (!p) return std::move(p).error();
  return detail::url_access::from_split(*p);
}

url resolve(const url& base, const url& reference) { return detail::url_access::resolve(base, reference); }

base::result<std::string> resolve_reference(const url& base, std::string_view reference) {
  auto ref = detail::split_parts(reference);
  if (!ref) return std::move(ref).error();
  const detail::link_plan plan = detail::plan_link(detail::url_access::as_parts(base), *ref);
  std::string link;
  link.reserve(detail::text_length_bound(plan));
  detail::write_text(plan, detail::user_form::shown, link);
  return link;
}

}  // namespace url
