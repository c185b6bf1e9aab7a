/*
 * Builds a GET head by appending to one string, with a small helper adding the separator and line
 * end of each field. Text goes in as given, so escaping is left to the caller.
 */
#include "http/h1/request_head.h"

namespace http::h1 {

namespace {

void line(std::string& out, std::string_view name, std::string_view value) {
  out += name;
  out += ": ";
  out += value;
  out += "\r\n";
}

}  // namespace

std::string request_head(const request_fields& fields) {
  std::string out;
  out.reserve(96 + fields.target.size() + fields.host.size() + fields.authorization.size() +
              fields.referer.size() + fields.extra_lines.size());
  out += "GET ";
  out += fields.target;
  out += " HTTP/1.1\r\n";
  line(out, "Host", fields.host);
  line(out, "User-Agent", k_user_agent);
  // The request's own fields, sorted by name: "Authorization" < "Referer".
  if (!fields.authorization.empty()) line(out, "Authorization", fields.authorization);
  if (!fields.referer.empty()) line(out, "Referer", fields.referer);
  line(out, "Accept-Encoding", "gzip");
  // Must end in CR LF when not empty, or the next append would only end its last line and leave
  // the head open.
  out += fields.extra_lines;
  out += "\r\n";
  return out;
}

}  // namespace http::h1
