/*
 * Answers HTTP requests from a table of routes, on the connection threads of a test_server. Each
 * request head is parsed and matched by its exact target, query included, and the chosen route's
 * bytes are written back, until the client stops or a reply asks to close. A mutex guards the
 * table, so routes may be added while requests are being served.
 */
#include "http_server.h"

#include <cstdio>
#include <utility>

#include "base/ascii.h"
#include "replies.h"

namespace testsupport {

namespace {

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Whatever";
  }
}

http_request request_of(std::string head) {
  http_request req;
  req.method = head.substr(0, head.find(' '));
  req.target = target_of(head);
  req.head = std::move(head);
  return req;
}

}  // namespace

// Skips the request line, then takes the first matching field. Only leading spaces are trimmed
// from the value, and an empty result can also mean a field that is present without a value.
std::string http_request::field(std::string_view name) const {
  std::string_view rest(head);
  std::size_t eol = rest.find("\r\n");
  if (eol == std::string_view::npos) return {};
  rest.remove_prefix(eol + 2);
  while (!rest.empty()) {
    eol = rest.find("\r\n");
    std::string_view line = rest.substr(0, eol);
    rest.remove_prefix(eol == std::string_view::npos ? rest.size() : eol + 2);
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (!base::equals_ignoring_case(line.substr(0, colon), name)) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    return std::string(value);
  }
  return {};
}

http_server::http_server(std::uint16_t port)
    : server_([this](server_connection& c, int) { serve(c); }, listen_options{.port = port}) {}

void http_server::on(const std::string& target, http_route reply) {
  std::lock_guard lock(routes_mutex_);
  routes_[target] = std::move(reply);
}

void http_server::on(const std::string& target, http_reply reply) {
  on(target, [reply = std::move(reply)](const http_request&) { return reply; });
}

void http_server::otherwise(http_route reply) {
  std::lock_guard lock(routes_mutex_);
  otherwise_ = std::move(reply);
}

std::vector<http_request> http_server::requests() const {
  std::vector<http_request> out;
  for (std::string& head : server_.requests()) out.push_back(request_of(std::move(head)));
  return out;
}

void http_server::serve(server_connection& c) {
  while (auto head = c.read_head()) {
    const http_reply reply = answer(request_of(std::move(*head)));
    if (!c.write(reply.bytes)) return;
    if (reply.close) {
      // The sending side ends first because closing a socket with unread input can make the kernel
      // send a reset, which may cost the client the end of the reply. The loop below stops at end
      // of input, on an error or after the receive timeout.
      c.close_write();
      // Let the client read to the end before the descriptor goes.
      while (!c.read_some().empty()) {
      }
      return;
    }
  }
}

http_reply http_server::answer(const http_request& req) const {
  // The route is copied under the lock but called after its release, so a route may itself call
  // on() without deadlock and a slow one does not hold up other connections. One route can
  // therefore run on several threads at once.
  http_route route;
  {
    std::lock_guard lock(routes_mutex_);
    auto it = routes_.find(req.target);
    route = it != routes_.end() ? it->second : otherwise_;
  }
  if (route) return route(req);
  return page("<html><body>not found</body></html>", 404);
}

http_reply http_server::page(std::string_view html, int status, std::string_view extra) {
  return {reply(status, reason(status), html, "Content-Type: text/html\r\n" + std::string(extra))};
}

http_reply http_server::redirect(int status, std::string_view location) {
  return {reply(status, reason(status), "<a href=\"ignored-in-redirect-body\">moved</a>",
                "Location: " + std::string(location) + "\r\nContent-Type: text/html\r\n")};
}

// `encoding` changes only the label: the body is gzip data whatever name is passed.
http_reply http_server::gzip_page(std::string_view html, std::string_view encoding) {
  return {reply(200, "OK", gzip(html), "Content-Type: text/html\r\nContent-Encoding: " + std::string(encoding) + "\r\n")};
}

// Sizes are written in hex. With `chunk` 7, a 17-byte body goes out as chunks of 7, 7 and 3, then
// the closing 0; an empty body is the closing 0 alone. `chunk` must be above 0, since the loop
// advances by it.
http_reply http_server::chunked_page(std::string_view html, std::size_t chunk) {
  http_reply r;
  r.bytes = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\n\r\n";
  char size[32];
  for (std::size_t i = 0; i < html.size(); i += chunk) {
    std::string_view part = html.substr(i, chunk);
    std::snprintf(size, sizeof size, "%zx\r\n", part.size());
    r.bytes += size;
    r.bytes += part;
    r.bytes += "\r\n";
  }
  r.bytes += "0\r\n\r\n";
  return r;
}

}  // namespace testsupport
