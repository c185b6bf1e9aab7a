#include "HtmlTools/read_body.h"

#include <xxhash.h>

#include <algorithm>
#include <new>

namespace HtmlTools {

namespace {

// As the parse reads a stream: the first read fits an ordinary page.
constexpr std::size_t k_first_read_bytes = std::size_t{16} * 1024;

}  // namespace

// The streaming digest's state, kept with the buffer: made once per run.
struct body_buffer::digest_state {
  XXH3_state_t* state = nullptr;
};

void body_buffer::free_digest_state::operator()(digest_state* s) const noexcept {
  XXH3_freeState(s->state);
  delete s;
}

void body_buffer::reset() noexcept {
  size_ = 0;
  if (capacity_ > k_max_kept_capacity) {
    data_.reset();
    capacity_ = 0;
  }
}

void body_buffer::grow_to(std::size_t bytes) {
  // realloc keeps the bytes and, for a large block, moves its pages rather
  // than copying them; doubling keeps the number of steps logarithmic.
  std::size_t grown = std::max({bytes, k_first_read_bytes, capacity_ * 2});
  void* moved = std::realloc(data_.get(), grown);
  if (moved == nullptr) throw std::bad_alloc();
  (void)data_.release();  // realloc freed or kept it; `moved` is its successor
  data_.reset(static_cast<char*>(moved));
  capacity_ = grown;
}

base::result<body_digest> read_body(base::reader& body, body_buffer& into, tree_cache* room) {
  into.reset();
  if (!into.digest_) {
    std::unique_ptr<body_buffer::digest_state, body_buffer::free_digest_state> made(new body_buffer::digest_state);
    made->state = XXH3_createState();
    if (made->state == nullptr) throw std::bad_alloc();
    into.digest_ = std::move(made);
  }
  XXH3_state_t* digest = into.digest_->state;
  (void)XXH3_128bits_reset(digest);
  base::read_to_end reading;
  for (;;) {
    if (into.size_ == into.capacity_) {
      try {
        into.grow_to(into.size_ + 1);
      } catch (const std::bad_alloc&) {
        if (room == nullptr || room->empty()) throw;
        // Kept trees may be what stands in the way (under an address-space
        // limit each holds a reservation): without them the growth is as
        // it would be without reuse.
        room->clear();
        into.grow_to(into.size_ + 1);
      }
    }
    char* at = into.data_.get() + into.size_;
    base::read_result r = body.read(at, into.capacity_ - into.size_);
    into.size_ += r.n;
    (void)XXH3_128bits_update(digest, at, r.n);
    base::result<bool> end = reading.ended(r);
    if (!end) return std::move(end).error();
    if (end.value()) break;
  }
  XXH128_hash_t h = XXH3_128bits_digest(digest);
  return body_digest{h.low64, h.high64};
}

}  // namespace HtmlTools
