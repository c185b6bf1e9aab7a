#include "src/h2_body.h"

#include "src/h2_channel.h"

namespace http::detail {

h2_body::~h2_body() {
  if (conn_) conn_->h2->close(id_);
}

void h2_body::release() noexcept {
  if (!conn_) return;
  conn_->h2->close(id_);
  if (conn_->h2->reusable()) {
    if (auto p = pool_.lock()) p->put(std::move(conn_));
  }
  conn_.reset();
}

base::read_result h2_body::read(char* buf, std::size_t cap) noexcept {
  using st = base::read_result::status;
  switch (state_) {
    case state::ended:
    case state::closed:
      return {0, st::eof, {}};
    case state::failed:
      return {0, st::failed, failure_};
    case state::reading:
      break;
  }
  base::read_result r = conn_->h2->read(id_, buf, cap);
  if (r.st == st::eof) {
    state_ = state::ended;
    release();
  } else if (r.st == st::failed) {
    state_ = state::failed;
    failure_ = r.err;
    release();  // a reset stream leaves the connection usable
  }
  return r;
}

base::result<void> h2_body::close() noexcept {
  if (state_ == state::reading) release();
  state_ = state::closed;
  return {};
}

}  // namespace http::detail
