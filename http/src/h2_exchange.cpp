/*
 * Runs one GET over an HTTP/2 channel and turns the answer's head into a response whose body is
 * still to be read. The request goes out through submit, wait_head blocks until the final head is
 * there, and status, fields and length are copied from it before the body takes over the
 * connection. Until that last step the connection belongs to the call, so a failure on the way
 * destroys it instead of returning it to the idle pool.
 */
#include "src/h2_exchange.h"

#include <charconv>
#include <vector>

#include "src/h2_body.h"
#include "src/h2_channel.h"

namespace http::detail {

// The views point at string literals, so they stay valid for the whole run. A code not listed,
// such as 418, gives an empty view.
std::string_view reason_phrase(int code) noexcept {
  switch (code) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Content";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 511: return "Network Authentication Required";
    default: return {};
  }
}

namespace {

/// The value of "content-length" when it is all digits and fits, else -1.
std::int64_t content_length_of(const std::vector<h2::header_field>& fields) {
  for (const auto& f : fields) {
    if (f.name != "content-length") continue;
    std::int64_t n = -1;
    const char* end = f.value.data() + f.value.size();
    auto [ptr, ec] = std::from_chars(f.value.data(), end, n);
    // The first such field decides, even when it is bad. "42" gives 42; "42x" stops before the x,
    // so ptr is not end; "-5" parses but is below zero; a number too large sets ec.
    return ec == std::errc() && ptr == end && !f.value.empty() && n >= 0 ? n : -1;
  }
  return -1;
}

}  // namespace

base::result<http::response> h2_exchange(std::unique_ptr<connection> conn, const h2_request& request,
                                         const std::shared_ptr<pool>& idle) {
  h2_channel& ch = *conn->h2;
  // The request's own fields in ascending order of name.
  std::vector<h2::request_field> extra;
  if (!request.authorization.empty()) extra.push_back({"authorization", request.authorization});
  if (!request.referer.empty()) extra.push_back({"referer", request.referer});

  auto id = ch.submit(request.authority, request.path, request.scheme, extra);
  if (!id) return std::move(id).error();
  auto head = ch.wait_head(*id);
  if (!head) {
    // The error in head is already a copy, so forgetting the stream here does not touch it.
    ch.close(*id);
    return std::move(head).error();
  }
  const h2::response_head& h = **head;
  http::response r;
  r.status_code = h.status;
  r.status = std::to_string(h.status);
  // 200 becomes "200 OK", while a code without a phrase stays bare, with no trailing space.
  if (auto phrase = reason_phrase(h.status); !phrase.empty()) {
    r.status += ' ';
    r.status += phrase;
  }
  r.proto = "HTTP/2.0";
  r.header = h.fields;
  r.content_length = content_length_of(h.fields);
  // Comes last because h is valid only until the stream is closed, which from here on is up to the
  // body.
  r.body = std::make_unique<h2_body>(std::move(conn), *id, idle);
  return r;
}

}  // namespace http::detail
