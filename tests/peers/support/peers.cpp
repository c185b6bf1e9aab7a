/*
 * Starts real nginx, nghttpd, openssl s_server and proxy processes for tests, and reads back what
 * they logged. The start methods share one path: find the program, pick free ports, launch, wait
 * until the ports listen, and on failure keep the reason, stop the process and try again with new
 * ports. An empty string means success, so after the last failed attempt the caller sees that
 * attempt's reason. The TLS servers read certificates from the folder that test_ca remembers, so
 * test_ca::make has to succeed before they start.
 */
#include "peers.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace peers {

namespace {

// A port chosen free may be taken by someone else before the server binds
// it; a start that fails is tried again with new ports this many times.
constexpr int k_start_attempts = 3;
// nginx logs a request once it has answered it; the line follows soon.
constexpr auto k_log_wait = std::chrono::seconds(5);

std::string not_installed(const std::string& program, const std::string& package) {
  return program + " is not installed (Debian package " + package +
         "): run scripts/setup, which installs every test peer";
}

// The text between the first pair of double quotes from `pos`, moving `pos`
// past it.
std::string quoted(const std::string& line, std::size_t& pos) {
  // The position moves only when a full pair is found. With `a "b c" d` and pos 0, open is 2 and
  // close is 6, so the three characters between them are returned and pos becomes 7, ready for the
  // next pair.
  std::size_t open = line.find('"', pos);
  if (open == std::string::npos) return {};
  std::size_t close = line.find('"', open + 1);
  if (close == std::string::npos) return {};
  pos = close + 1;
  return line.substr(open + 1, close - open - 1);
}

}  // namespace

std::string test_ca::make(const std::string& dir) {
  if (find_program("openssl").empty()) return not_installed("openssl", "openssl");
  dir_ = dir;
  // The log path is the folder name plus a suffix, so the log lies beside the folder and not among
  // the certificates.
  int status = run_to_end({scripts_dir() + "/gen-certs.sh", dir}, dir + ".gen-certs.log");
  if (status != 0) return "gen-certs.sh failed: " + read_text(dir + ".gen-certs.log");
  return {};
}

// The paths are built from dir_, so make must have run first. The final 1 replaces values
// inherited from the environment. setenv changes state of the whole process, so call this before
// other threads start.
void test_ca::trust_only_this() const {
  ::setenv("SSL_CERT_FILE", (dir_ + "/ca.pem").c_str(), 1);
  ::setenv("SSL_CERT_DIR", (dir_ + "/no-such-dir").c_str(), 1);
}

std::string nginx_peer::start() {
  if (find_program("nginx").empty()) return not_installed("nginx", "nginx");
  std::string why;
  for (int attempt = 0; attempt < k_start_attempts; ++attempt) {
    auto ports = free_ports(3);
    http_ = ports[0];
    h2_ = ports[1];
    h1_tls_ = ports[2];
    const std::string log = dir_ + ".log";
    proc_ = peer_process({scripts_dir() + "/start-nginx.sh", dir_, ca_.dir(), std::to_string(http_),
                          std::to_string(h2_), std::to_string(h1_tls_)},
                         {}, log);
    // All three listeners must be up before a test gets the ports. If one fails, the whole attempt
    // fails and the next one takes three new numbers.
    if (proc_.wait_listening(http_) && proc_.wait_listening(h2_) && proc_.wait_listening(h1_tls_)) return {};
    // The logs are read now because the next attempt replaces proc_; the server may be half
    // started, so it is stopped before that.
    why = "nginx did not start: " + proc_.log() + read_text(dir_ + "/error.log");
    proc_.stop();
  }
  return why;
}

std::vector<nginx_peer::logged_request> nginx_peer::requests(std::size_t at_least) const {
  std::string log = read_text(dir_ + "/access.log");
  const auto until = std::chrono::steady_clock::now() + k_log_wait;
  // Newlines are counted, so a line still being written does not satisfy the wait. With at_least 0
  // the loop never sleeps. When time runs out the method goes on with the lines it has, so a
  // caller must check the size itself.
  while (static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n')) < at_least &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    log = read_text(dir_ + "/access.log");
  }
  std::vector<logged_request> out;
  std::stringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    std::stringstream words(line);
    logged_request r;
    std::string count;
    words >> r.connection >> count >> r.port >> r.protocol;
    // For `7 2 8080 HTTP/1.1 "GET / HTTP/1.1" 200 "ua"` the four words end at offset 17, where the
    // search for quotes begins; the second word is read only to step over it. The request leaves
    // pos at 34. The status comes from a separate stream that does not move pos, so the next
    // quoted pair is the user agent. The access log format must keep this order.
    std::size_t pos = static_cast<std::size_t>(words.tellg());
    r.request = quoted(line, pos);
    std::stringstream rest(line.substr(pos));
    rest >> r.status;
    r.user_agent = quoted(line, pos);
    out.push_back(std::move(r));
  }
  return out;
}

// `at_least` counts requests on all listeners together, since it goes straight to requests().
// Three requests on `port` over connections 4, 4 and 7 give 2.
std::size_t nginx_peer::connections_on(std::uint16_t port, std::size_t at_least) const {
  std::set<std::string> seen;
  for (const auto& r : requests(at_least)) {
    if (r.port == std::to_string(port)) seen.insert(r.connection);
  }
  return seen.size();
}

std::string nghttpd_peer::start(const std::string& docroot, const std::vector<std::string>& options) {
  if (find_program("nghttpd").empty()) return not_installed("nghttpd", "nghttp2-server");
  std::filesystem::create_directories(dir_);
  std::string why;
  for (int attempt = 0; attempt < k_start_attempts; ++attempt) {
    port_ = free_ports(1)[0];
    std::vector<std::string> argv{scripts_dir() + "/start-nghttpd.sh", docroot, ca_.dir(), std::to_string(port_)};
    // Extra options follow the three fixed arguments, whose positions the script can therefore
    // rely on.
    argv.insert(argv.end(), options.begin(), options.end());
    proc_ = peer_process(argv, {}, dir_ + "/nghttpd.log");
    if (proc_.wait_listening(port_)) return {};
    why = "nghttpd did not start: " + proc_.log();
    proc_.stop();
  }
  return why;
}

std::string openssl_server::start(const std::string& cert_name) {
  const std::string openssl = find_program("openssl");
  if (openssl.empty()) return not_installed("openssl", "openssl");
  std::filesystem::create_directories(dir_);
  std::string why;
  for (int attempt = 0; attempt < k_start_attempts; ++attempt) {
    port_ = free_ports(1)[0];
    // The certificate name picks a pair of files in the CA folder: "expired" becomes expired.pem
    // and expired.key. The program found above is run directly, without a start script.
    proc_ = peer_process({openssl, "s_server", "-quiet", "-www", "-accept", "127.0.0.1:" + std::to_string(port_),
                          "-cert", ca_.dir() + "/" + cert_name + ".pem", "-key", ca_.dir() + "/" + cert_name + ".key"},
                         {}, dir_ + "/s_server.log");
    if (proc_.wait_listening(port_)) return {};
    why = "openssl s_server did not start: " + proc_.log();
    proc_.stop();
  }
  return why;
}

namespace {

struct proxy_program {
  const char* program;
  const char* package;
  const char* script;
};

// A new kind needs a case here and another in the switch in proxy_peer::start, which lays out the
// script's arguments.
proxy_program program_of(proxy_peer::kind k) {
  switch (k) {
    case proxy_peer::kind::tinyproxy: return {"tinyproxy", "tinyproxy", "start-tinyproxy.sh"};
    case proxy_peer::kind::squid: return {"squid", "squid", "start-squid.sh"};
    case proxy_peer::kind::microsocks: return {"microsocks", "microsocks", "start-microsocks.sh"};
    case proxy_peer::kind::danted: return {"danted", "dante-server", "start-danted.sh"};
  }
  return {"", "", ""};
}

}  // namespace

std::string proxy_peer::start(const settings& s) {
  const proxy_program p = program_of(kind_);
  if (find_program(p.program).empty()) return not_installed(p.program, p.package);
  // Needed for every kind, because each proxy is launched through with-hosts.sh. Checking first
  // names the package to install instead of reporting a failed start.
  if (find_program("unshare").empty()) return not_installed("unshare", "util-linux");
  std::filesystem::create_directories(dir_);
  const std::string hosts = dir_ + "/hosts";
  {
    // The inner block closes the stream, so the hosts file is fully written before the proxy is
    // launched.
    std::ofstream out(hosts);
    out << s.hosts;
  }
  std::string why;
  for (int attempt = 0; attempt < k_start_attempts; ++attempt) {
    auto ports = free_ports(2);
    port_ = ports[0];
    tls_port_ = s.tls ? ports[1] : 0;
    // The wrapper gets the hosts file, then the command to run; what the switch appends are
    // arguments of the proxy's own script.
    std::vector<std::string> argv{scripts_dir() + "/with-hosts.sh", hosts, scripts_dir() + "/" + p.script};
    const std::string run_dir = dir_ + "/run";
    switch (kind_) {
      case kind::tinyproxy:
        argv.insert(argv.end(), {run_dir, std::to_string(port_)});
        if (!s.user.empty()) argv.insert(argv.end(), {s.user, s.password});
        break;
      case kind::squid:
        argv.insert(argv.end(), {run_dir, std::to_string(port_)});
        if (s.tls) {
          argv.insert(argv.end(), {std::to_string(tls_port_), ca_ != nullptr ? ca_->dir() : std::string()});
        } else {
          // Arguments go by position: without TLS two empty strings hold the third and fourth
          // places, so that user and password stay fifth and sixth.
          argv.insert(argv.end(), {"", ""});
        }
        if (!s.user.empty()) argv.insert(argv.end(), {s.user, s.password});
        break;
      case kind::microsocks:
        argv.push_back(std::to_string(port_));
        if (!s.user.empty()) argv.insert(argv.end(), {s.user, s.password});
        break;
      case kind::danted:
        argv.insert(argv.end(), {run_dir, std::to_string(port_)});
        break;
    }
    proc_ = peer_process(argv, {}, dir_ + "/output.log");
    // Only the squid case passes the TLS port to its script, so `tls` must stay false for the
    // other kinds; otherwise this would wait for a port the proxy was never told about.
    if (proc_.wait_listening(port_) && (!s.tls || proc_.wait_listening(tls_port_))) return {};
    why = std::string(p.program) + " did not start: " + log();
    proc_.stop();
  }
  return why;
}

std::string proxy_peer::address(const std::string& userinfo, bool over_tls) const {
  std::string scheme = kind_ == kind::microsocks || kind_ == kind::danted ? "socks5" : over_tls ? "https" : "http";
  std::string out = scheme + "://";
  if (!userinfo.empty()) out += userinfo + "@";
  return out + "127.0.0.1:" + std::to_string(over_tls ? tls_port_ : port_);
}

std::string proxy_peer::log() const {
  std::string all = proc_.log();
  for (const char* name : {"tinyproxy.log", "cache.log", "danted.log"}) all += read_text(dir_ + "/run/" + name);
  return all;
}

}  // namespace peers
