/*
 * Runs a scripted HTTP/1.1 server on loopback, with one thread that accepts and one worker per
 * connection. A worker cuts request heads out of its buffer, records each, looks up the route for
 * the exact target and sends the reply's bytes unchanged. The mutex guards the routes, the
 * recorded requests, the open descriptors and the list of workers. Shutdown depends on order: the
 * acceptor ends first, then the open connections are shut down, then the workers are joined.
 */
#include "http_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <utility>

#include "base/ascii.h"

namespace testsupport {

namespace {

void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE would
    // end the test process. On an error the rest of the reply is dropped, and the worker goes on
    // to its next step.
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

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
    // Codes not listed still get a phrase, so a test can send an unusual status.
    default: return "Whatever";
  }
}

std::string status_line(int status) {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
}

std::string gzip_bytes(std::string_view data) {
  z_stream z{};
  // 15 is the largest window; adding 16 makes zlib write a gzip header and trailer instead of its
  // own.
  if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
  std::string out(deflateBound(&z, data.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  // The buffer is sized from deflateBound, so one call with Z_FINISH must complete the stream;
  // total_out then gives the length to keep.
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

std::string http_request::field(std::string_view name) const {
  std::string_view rest(head);
  std::size_t eol = rest.find("\r\n");
  if (eol == std::string_view::npos) return {};
  // Steps over the request line, whose target could itself contain a colon.
  rest.remove_prefix(eol + 2);
  while (!rest.empty()) {
    eol = rest.find("\r\n");
    std::string_view line = rest.substr(0, eol);
    rest.remove_prefix(eol == std::string_view::npos ? rest.size() : eol + 2);
    std::size_t colon = line.find(':');
    // The blank line that ends the head has no colon and is passed over here. A field with an
    // empty value gives the same result as a missing one.
    if (colon == std::string_view::npos) continue;
    if (!base::equals_ignoring_case(line.substr(0, colon), name)) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    return std::string(value);
  }
  return {};
}

http_server::http_server(std::uint16_t port) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 64) != 0) {
    std::fprintf(stderr, "test server: cannot listen on 127.0.0.1:%u: %s\n", port, std::strerror(errno));
    std::abort();
  }
  // The acceptor polls without a timeout, so the destructor needs this pipe to wake it.
  if (::pipe2(wake_, O_CLOEXEC) != 0) std::abort();
  // Started last, because the thread uses the listening socket and the pipe at once.
  acceptor_ = std::thread([this] { accept_loop(); });
}

http_server::~http_server() {
  stopping_ = true;
  char b = 0;
  (void)!::write(wake_[1], &b, 1);
  // Once the acceptor has ended, no descriptor or worker can be added, so the workers can be
  // walked below without the lock.
  acceptor_.join();
  {
    std::lock_guard lock(mu_);
    // The shutdown makes a worker's blocked recv return. The lock must be released before the
    // joins, since each worker takes it in close_connection.
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  for (std::thread& t : workers_) t.join();
  ::close(listen_fd_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

void http_server::on(const std::string& target, http_route reply) {
  std::lock_guard lock(mu_);
  routes_[target] = std::move(reply);
}

void http_server::on(const std::string& target, http_reply reply) {
  // The lambda keeps the reply and returns a copy for each request, so one registration answers
  // repeatedly.
  on(target, [reply = std::move(reply)](const http_request&) { return reply; });
}

void http_server::otherwise(http_route reply) {
  std::lock_guard lock(mu_);
  otherwise_ = std::move(reply);
}

std::vector<http_request> http_server::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

void http_server::accept_loop() {
  while (!stopping_) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) return;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++connections_;
    // Held to the end of the iteration: the new worker needs this lock to close its descriptor, so
    // it cannot do so before both lists are complete.
    std::lock_guard lock(mu_);
    open_fds_.push_back(fd);
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

http_reply http_server::answer(const http_request& req) {
  http_route route;
  {
    std::lock_guard lock(mu_);
    auto it = routes_.find(req.target);
    if (it != routes_.end()) route = it->second;
    else route = otherwise_;
  }
  // The route was copied under the lock and runs outside it, so a handler may call on() or
  // requests() without deadlock. Handlers for different connections can run at the same time.
  if (route) return route(req);
  return page("<html><body>not found</body></html>", 404);
}

void http_server::close_connection(int fd) {
  std::lock_guard lock(mu_);
  // Removal and close share one lock. Otherwise the system could reuse the number while it is
  // still listed, and the destructor would shut down an unrelated descriptor.
  std::erase(open_fds_, fd);
  ::close(fd);
}

void http_server::serve(int fd) {
  std::string buffer;
  char chunk[16384];
  for (;;) {
    std::size_t end;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        close_connection(fd);
        return;
      }
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
    http_request req;
    req.head = buffer.substr(0, end + 4);
    // Bytes after the head stay in the buffer, so a pipelined request is found without another
    // recv.
    buffer.erase(0, end + 4);
    std::size_t sp1 = req.head.find(' ');
    std::size_t sp2 = req.head.find(' ', sp1 + 1);
    req.method = req.head.substr(0, sp1);
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 2 characters from
    // offset 4.
    req.target = req.head.substr(sp1 + 1, sp2 - sp1 - 1);
    {
      std::lock_guard lock(mu_);
      // Recorded before the answer goes out, so a client that has the reply will find its request
      // in requests().
      requests_.push_back(req);
    }
    http_reply reply = answer(req);
    send_all(fd, reply.bytes);
    if (reply.close) {
      ::shutdown(fd, SHUT_WR);
      // Let the client read to the end before the descriptor goes.
      while (::recv(fd, chunk, sizeof chunk, 0) > 0) {
      }
      close_connection(fd);
      return;
    }
  }
}

http_reply http_server::page(std::string_view html, int status, std::string_view extra) {
  http_reply r;
  // The CR LF before `extra` ends the Content-Length line and the one after it makes the blank
  // line, so `extra` may be empty.
  r.bytes = status_line(status) + "Content-Type: text/html\r\nContent-Length: " + std::to_string(html.size()) +
            "\r\n" + std::string(extra) + "\r\n" + std::string(html);
  return r;
}

http_reply http_server::redirect(int status, std::string_view location) {
  http_reply r;
  // A client that wrongly follows links in a redirect's body would request this target, which then
  // shows up in requests().
  std::string body = "<a href=\"ignored-in-redirect-body\">moved</a>";
  r.bytes = status_line(status) + "Location: " + std::string(location) +
            "\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  return r;
}

http_reply http_server::gzip_page(std::string_view html, std::string_view encoding) {
  // The body is gzip whatever `encoding` says; that argument changes only the label.
  std::string z = gzip_bytes(html);
  http_reply r;
  r.bytes = status_line(200) + "Content-Type: text/html\r\nContent-Encoding: " + std::string(encoding) +
            "\r\nContent-Length: " + std::to_string(z.size()) + "\r\n\r\n" + z;
  return r;
}

http_reply http_server::chunked_page(std::string_view html, std::size_t chunk) {
  http_reply r;
  r.bytes = status_line(200) + "Content-Type: text/html\r\nTransfer-Encoding: chunked\r\n\r\n";
  char size[32];
  // `chunk` must be above zero or the loop would not advance. A body of 16 bytes with chunk 7 goes
  // out as 7, 7 and 2, then the closing 0; an empty body sends only the 0. Sizes are in
  // hexadecimal.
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
