// A TCP relay that delays every byte by a fixed time in each direction, so
// that a loopback server looks like one a round trip away. There is no
// netem in these kernels; a relay in user space is the next best thing.
//
//   relay --to IP:PORT --delay-us N --listen IP:PORT [--listen IP:PORT ...]
//
// Each accepted connection gets its own connection to --to. Bytes read from
// either side are queued with the time they were read and written to the
// other side N microseconds later (a half-close likewise), so the delay does
// not add up across chunks and the order is kept. Bandwidth is not limited.
// A new connection costs its round trip too: the client's first bytes leave
// one round trip after the accept, as they would after a real handshake.
// It runs until SIGTERM or SIGINT and prints one line of totals to stderr.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <queue>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

volatile sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "relay: %s: %s\n", what, std::strerror(errno));
  std::exit(1);
}

sockaddr_in parse_address(std::string_view text) {
  auto colon = text.rfind(':');
  if (colon == std::string_view::npos) {
    std::fprintf(stderr, "relay: not IP:PORT: %.*s\n", static_cast<int>(text.size()), text.data());
    std::exit(2);
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(std::stoi(std::string(text.substr(colon + 1)))));
  if (inet_pton(AF_INET, std::string(text.substr(0, colon)).c_str(), &a.sin_addr) != 1) {
    std::fprintf(stderr, "relay: bad IPv4 address in %.*s\n", static_cast<int>(text.size()), text.data());
    std::exit(2);
  }
  return a;
}

void set_nodelay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

struct chunk {
  clock_type::time_point due;
  std::string bytes;  // empty: the sender half-closed
};

/// One direction of a relayed connection.
struct pipe_dir {
  int from = -1;
  int to = -1;
  std::deque<chunk> queue;  // due times ascending: the delay is constant
  std::size_t queued = 0;   // bytes in `queue`
  std::size_t written = 0;  // of queue.front()
  bool read_done = false;   // EOF seen on `from`
  bool write_done = false;  // the half-close was passed on
  bool waiting_out = false; // `to` was full
  // Bytes read before this are sent as if read at it: see `accept_all`.
  clock_type::time_point not_before{};
};

struct relayed {
  pipe_dir up;    // client -> server
  pipe_dir down;  // server -> client
  int client = -1;
  int server = -1;
  bool dead = false;
};

constexpr std::size_t k_read_bytes = 256 * 1024;
constexpr std::size_t k_max_queued = 16 * 1024 * 1024;  // stop reading a side beyond this

class relay {
 public:
  relay(sockaddr_in to, std::chrono::microseconds delay) : to_(to), delay_(delay) {
    ep_ = epoll_create1(EPOLL_CLOEXEC);
    timer_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (ep_ < 0 || timer_ < 0) die("epoll/timerfd");
    add(timer_, EPOLLIN, nullptr);
  }

  void listen_on(sockaddr_in at) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) die("bind");
    if (listen(fd, 512) != 0) die("listen");
    listeners_.push_back(fd);
    add(fd, EPOLLIN, nullptr);
  }

  int run() {
    std::vector<epoll_event> events(256);
    while (!g_stop) {
      int n = epoll_wait(ep_, events.data(), static_cast<int>(events.size()), 1000);
      if (n < 0) {
        if (errno == EINTR) continue;
        die("epoll_wait");
      }
      for (int i = 0; i < n; ++i) dispatch(events[i]);
      flush_due();
      reap();
      arm_timer();
    }
    std::fprintf(stderr, "relay: %llu connections, %llu bytes up, %llu bytes down\n",
                 static_cast<unsigned long long>(accepted_), static_cast<unsigned long long>(bytes_up_),
                 static_cast<unsigned long long>(bytes_down_));
    return 0;
  }

 private:
  // epoll data: the fd in the low 32 bits; listeners and the timer are told
  // apart by fd.
  void add(int fd, std::uint32_t ev, relayed*) {
    epoll_event e{};
    e.events = ev;
    e.data.u64 = static_cast<std::uint64_t>(fd);
    if (epoll_ctl(ep_, EPOLL_CTL_ADD, fd, &e) != 0) die("epoll_ctl add");
  }
  void modify(int fd, std::uint32_t ev) {
    epoll_event e{};
    e.events = ev;
    e.data.u64 = static_cast<std::uint64_t>(fd);
    epoll_ctl(ep_, EPOLL_CTL_MOD, fd, &e);
  }

  void dispatch(const epoll_event& e) {
    int fd = static_cast<int>(e.data.u64);
    if (fd == timer_) {
      std::uint64_t ticks;
      (void)!read(timer_, &ticks, sizeof ticks);
      return;
    }
    for (int l : listeners_) {
      if (fd == l) {
        accept_all(l);
        return;
      }
    }
    auto it = by_fd_.find(fd);
    if (it == by_fd_.end()) return;
    relayed& r = *it->second;
    if (r.dead) return;
    pipe_dir& in = fd == r.client ? r.up : r.down;    // bytes read from fd go this way
    pipe_dir& out = fd == r.client ? r.down : r.up;   // bytes written to fd come this way
    if (e.events & (EPOLLIN | EPOLLHUP | EPOLLERR)) read_side(r, in);
    if (!r.dead && (e.events & EPOLLOUT)) {
      out.waiting_out = false;
      write_due(r, out, clock_type::now());
    }
    if (!r.dead) update_interest(r);
  }

  void accept_all(int l) {
    for (;;) {
      int c = accept4(l, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (c < 0) return;
      int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (s < 0) {
        close(c);
        continue;
      }
      set_nodelay(c);
      set_nodelay(s);
      if (connect(s, reinterpret_cast<const sockaddr*>(&to_), sizeof to_) != 0 && errno != EINPROGRESS) {
        close(c);
        close(s);
        continue;
      }
      auto r = std::make_unique<relayed>();
      // The kernel completed the TCP handshake with the client at once; on a
      // real network connect() returns one round trip later, so whatever the
      // client sends first leaves no earlier than that.
      r->up.not_before = clock_type::now() + 2 * delay_;
      r->client = c;
      r->server = s;
      r->up.from = c;
      r->up.to = s;
      r->down.from = s;
      r->down.to = c;
      add(c, EPOLLIN, r.get());
      add(s, EPOLLIN, r.get());
      by_fd_[c] = r.get();
      by_fd_[s] = r.get();
      all_.push_back(std::move(r));
      ++accepted_;
    }
  }

  void read_side(relayed& r, pipe_dir& d) {
    if (d.read_done) return;
    while (d.queued < k_max_queued) {
      std::string buf(k_read_bytes, '\0');
      ssize_t got = recv(d.from, buf.data(), buf.size(), 0);
      if (got > 0) {
        buf.resize(static_cast<std::size_t>(got));
        (&d == &r.up ? bytes_up_ : bytes_down_) += static_cast<std::uint64_t>(got);
        d.queued += buf.size();
        push(d, std::move(buf));
        continue;
      }
      if (got == 0) {
        d.read_done = true;
        push(d, std::string());
        return;
      }
      if (errno == EAGAIN || errno == EINTR) return;
      // A reset or another failure: pass it on as a reset, after the delay
      // would be more faithful; closing both at once is what matters here.
      kill(r);
      return;
    }
  }

  void push(pipe_dir& d, std::string bytes) {
    auto due = std::max(clock_type::now(), d.not_before) + delay_;
    d.queue.push_back({due, std::move(bytes)});
    due_.push({due, d.from});
  }

  /// Writes what is due on `d`, until `d.to` is full.
  void write_due(relayed& r, pipe_dir& d, clock_type::time_point now) {
    while (!d.queue.empty() && d.queue.front().due <= now && !d.waiting_out) {
      chunk& c = d.queue.front();
      if (c.bytes.empty()) {
        shutdown(d.to, SHUT_WR);
        d.write_done = true;
        d.queue.pop_front();
        continue;
      }
      ssize_t put = send(d.to, c.bytes.data() + d.written, c.bytes.size() - d.written, MSG_NOSIGNAL);
      if (put < 0) {
        if (errno == EAGAIN || errno == EINTR) {
          d.waiting_out = true;
          return;
        }
        kill(r);
        return;
      }
      d.written += static_cast<std::size_t>(put);
      if (d.written == c.bytes.size()) {
        d.queued -= c.bytes.size();
        d.queue.pop_front();
        d.written = 0;
      }
    }
  }

  void flush_due() {
    auto now = clock_type::now();
    while (!due_.empty() && due_.top().first <= now) {
      int from = due_.top().second;
      due_.pop();
      // A stale entry (its connection gone, the fd perhaps reused) at worst
      // writes what is due on the new connection, which is right anyway.
      auto it = by_fd_.find(from);
      if (it == by_fd_.end()) continue;
      relayed& r = *it->second;
      if (r.dead) continue;
      write_due(r, from == r.client ? r.up : r.down, now);
      if (!r.dead) update_interest(r);
    }
  }

  void update_interest(relayed& r) {
    if (r.up.write_done && r.down.write_done) {
      kill(r);
      return;
    }
    auto interest = [&](int fd, const pipe_dir& reads, const pipe_dir& writes) {
      std::uint32_t ev = 0;
      if (!reads.read_done && reads.queued < k_max_queued) ev |= EPOLLIN;
      if (writes.waiting_out) ev |= EPOLLOUT;
      modify(fd, ev);
    };
    interest(r.client, r.up, r.down);
    interest(r.server, r.down, r.up);
  }

  void kill(relayed& r) {
    if (r.dead) return;
    r.dead = true;
    by_fd_.erase(r.client);
    by_fd_.erase(r.server);
    close(r.client);
    close(r.server);
  }

  void reap() {
    std::erase_if(all_, [](const std::unique_ptr<relayed>& r) { return r->dead; });
  }

  void arm_timer() {
    // Entries of closed connections are dropped on the way.
    while (!due_.empty() && by_fd_.find(due_.top().second) == by_fd_.end()) due_.pop();
    itimerspec t{};
    if (!due_.empty()) {
      auto left = due_.top().first - clock_type::now();
      auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      if (ns < 1) ns = 1;
      t.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
      t.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
    }
    timerfd_settime(timer_, 0, &t, nullptr);
  }

  using due_entry = std::pair<clock_type::time_point, int>;  // due, the `from` fd
  struct later {
    bool operator()(const due_entry& a, const due_entry& b) const { return a.first > b.first; }
  };

  sockaddr_in to_;
  std::chrono::microseconds delay_;
  int ep_ = -1;
  int timer_ = -1;
  std::vector<int> listeners_;
  std::vector<std::unique_ptr<relayed>> all_;
  std::unordered_map<int, relayed*> by_fd_;
  std::priority_queue<due_entry, std::vector<due_entry>, later> due_;
  std::uint64_t accepted_ = 0, bytes_up_ = 0, bytes_down_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<sockaddr_in> listens;
  sockaddr_in to{};
  bool have_to = false;
  long long delay_us = -1;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string_view k = argv[i];
    if (k == "--listen") listens.push_back(parse_address(argv[i + 1]));
    else if (k == "--to") to = parse_address(argv[i + 1]), have_to = true;
    else if (k == "--delay-us") delay_us = std::atoll(argv[i + 1]);
    else {
      std::fprintf(stderr, "relay: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (listens.empty() || !have_to || delay_us < 0) {
    std::fprintf(stderr, "usage: relay --to IP:PORT --delay-us N --listen IP:PORT [--listen ...]\n");
    return 2;
  }
  signal(SIGTERM, on_signal);
  signal(SIGINT, on_signal);
  signal(SIGPIPE, SIG_IGN);
  relay r(to, std::chrono::microseconds(delay_us));
  for (const auto& l : listens) r.listen_on(l);
  return r.run();
}
