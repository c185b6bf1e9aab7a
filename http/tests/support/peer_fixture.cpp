/*
 * Starts a CA and an nginx on the first SetUp and shares them with the later tests of the process.
 * A failed start is kept as text and not retried, so each later SetUp fails with the same reason.
 */
#include "http/tests/support/peer_fixture.h"

#include "http/tests/support/read_all.h"

namespace http_test {

namespace {

struct shared_peers {
  // Declared first so that it is destroyed last, after the members built on paths inside it.
  peers::temp_dir dir;
  peers::test_ca ca;
  std::unique_ptr<peers::nginx_peer> nginx;
  std::string error;  // why the peers could not start; empty when they run

  shared_peers() {
    error = ca.make(dir.path() + "/certs");
    if (!error.empty()) return;
    ca.trust_only_this();
    nginx = std::make_unique<peers::nginx_peer>(dir.path() + "/nginx", ca);
    error = nginx->start();
  }
  ~shared_peers() {
    if (nginx) nginx->stop();  // before the folder goes
  }
};

shared_peers& state() {
  static shared_peers s;
  return s;
}

}  // namespace

void PeerTest::SetUp() { ASSERT_EQ(state().error, "") << "test peers unavailable"; }

// The pointer is null when making the CA failed, hence the need for a passed SetUp.
peers::nginx_peer& PeerTest::nginx() { return *state().nginx; }
const peers::test_ca& PeerTest::ca() { return state().ca; }
const std::string& PeerTest::dir() { return state().dir.path(); }

std::string fetch_text(http::client& c, const std::string& address, http::response* out) {
  auto r = c.get(address);
  if (!r) return "FETCH FAILED: " + r.error().message;
  std::string error;
  std::string text = read_all(*r->body, &error, 4096);
  if (!error.empty()) return "READ FAILED: " + error;
  // Handed over only after a complete read: the caller gets the status and fields with a body
  // already at its end, and on failure `out` is left untouched.
  if (out != nullptr) *out = std::move(r).value();
  return text;
}

std::string field(const http::response& r, std::string_view name) {
  for (const auto& f : r.header) {
    if (f.name == name) return f.value;
  }
  return "(none)";
}

}  // namespace http_test
