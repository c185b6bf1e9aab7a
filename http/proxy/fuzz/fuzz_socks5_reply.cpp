// Runs one SOCKS5 exchange against the proxy bytes in the input, fed whole,
// byte by byte and in pieces of a size taken from the input; aborts when the
// runs differ in what the client sent, its outcome, the bound address or the
// tunnel bytes. The first byte picks the setup: with or without
// credentials, and the kind of target.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "http/proxy/socks5.h"

namespace {

struct outcome {
  std::string sent;
  bool ok = false;
  bool done = false;
  std::string text;  // the reason, or bound host, port and tunnel bytes
  bool operator==(const outcome&) const = default;
};

outcome run(const http::proxy::proxy_address& proxy, std::string_view host, std::string_view bytes,
            std::size_t piece) {
  outcome o;
  base::result<http::proxy::socks5_client> c = http::proxy::socks5_client::start(proxy, "192.0.2.1:1080", host, "443");
  if (!c) std::abort();  // every setup below is valid
  o.sent = c->take_output();
  base::result<http::proxy::socks5_client::status> r = http::proxy::socks5_client::status::need_more;
  for (std::size_t at = 0; at < bytes.size() && r; at += piece) {
    r = c->feed(bytes.substr(at, piece));
    o.sent += c->take_output();
  }
  if (r) r = c->feed_eof();
  o.ok = r.ok();
  o.done = c->done();
  if (!r) {
    o.text = r.error().message;
  } else {
    if (!o.done) std::abort();  // the end of input either fails or finds it done
    o.text = c->bound().host + "|" + std::to_string(c->bound().port) + "|" + std::string(c->tunnel_bytes());
  }
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static const std::string_view k_hosts[] = {"example.com", "192.0.2.7", "2001:db8::7", ""};
  http::proxy::proxy_address proxy;
  proxy.scheme = http::proxy::proxy_scheme::socks5;
  proxy.hostname = "192.0.2.1";
  proxy.port = "1080";
  if (data[0] & 1) proxy.user = url::userinfo{"user", "password", true};
  const std::string_view host = k_hosts[(data[0] >> 1) & 3];
  const std::size_t piece = data[1] == 0 ? 1 : data[1];
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
  const outcome whole = run(proxy, host, bytes, bytes.size() + 1);
  if (run(proxy, host, bytes, 1) != whole) std::abort();
  if (run(proxy, host, bytes, piece) != whole) std::abort();
  return 0;
}
