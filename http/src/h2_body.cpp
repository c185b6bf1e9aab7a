#include "src/h2_body.h"

#include <new>

#include "src/h2_channel.h"

namespace http::detail {

h2_body::~h2_body() {
  if (conn_) conn_->h2->close(id_);
}

void h2_body::release() {
  if (!conn_) return;
  conn_->h2->close(id_);
  if (conn_->h2->reusable()) {
    if (auto p = pool_.lock()) p->put(std::move(conn_));
  }
  conn_.reset();
}

base::read_result h2_body::read(char* buf, std::size_t cap) {
  using st = base::read_result::status;
  if (!state_.reading()) return state_.repeat();
  base::read_result r = conn_->h2->read(id_, buf, cap);
  if (r.st == st::eof) {
    state_.end();
    release();
  } else if (r.st == st::failed) {
    state_.fail(r.err, r.n);
    release();  // a reset stream leaves the connection usable
  }
  return r;
}

base::result<void> h2_body::close() noexcept {
  if (state_.reading()) {
    try {
      release();
    } catch (const std::bad_alloc&) {
      conn_.reset();  // not kept for reuse; closing is all a close promises
    }
  }
  state_.end();
  return {};
}

}  // namespace http::detail
