#include "html/detail/arena.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "html/detail/arena_counters.h"
#include "reservation_pool.h"

namespace html {

namespace {

// Steps in which pages are made writable. Before the input size is known (a
// tree built by hand, or a tiny page): small ones. A parsed page takes a few
// times its size in records, so steps of half the input take a handful of
// system calls; bounded so that the address space is not opened up far
// beyond what a huge input needs.
constexpr std::size_t k_first_step_bytes = std::size_t{64} * 1024;
constexpr std::size_t k_input_bytes_per_step = 2;
constexpr std::size_t k_max_step_bytes = std::size_t{256} * 1024 * 1024;
// Texts up to this size from outside the reservation are shared by content
// (static names, mostly); longer ones are plainly copied.
constexpr std::size_t k_max_shared_text = 64;

// The first bytes of every reservation: its owner, so that a record can
// find the arena of its document from its own address.
struct reservation_header {
  detail::document_arena* owner;
};
// Allocations start after the header, at the strictest alignment asked for.
constexpr std::size_t k_header_bytes = alignof(std::max_align_t);
static_assert(sizeof(reservation_header) <= k_header_bytes);
static_assert(offsetof(reservation_header, owner) == 0);  // where document_arena::owner_at reads it

// The live arenas by reservation start (a reservation is aligned on its
// size, so the start's high bits index the slot): what lets a debug build
// tell a record of a live document from one whose document is gone without
// touching the memory. Covers the 48-bit user address space (16,384 slots);
// a start beyond it is not checked.
constexpr unsigned k_reservation_shift = 34;
static_assert(std::uintptr_t{1} << k_reservation_shift == detail::k_reservation_bytes);
constexpr std::size_t k_owner_slots = std::size_t{1} << (48 - k_reservation_shift);
std::atomic<const detail::document_arena*> g_owners[k_owner_slots];

std::atomic<const detail::document_arena*>* owner_slot(std::uintptr_t start) noexcept {
  std::uintptr_t i = start >> k_reservation_shift;
  return i < k_owner_slots ? &g_owners[i] : nullptr;
}

std::atomic<std::size_t> g_committed{0};
std::atomic<std::size_t> g_peak{0};
std::atomic<arena_commit_observer> g_observer{nullptr};

void count_commit(std::ptrdiff_t delta) noexcept {
  std::size_t now = g_committed.fetch_add(static_cast<std::size_t>(delta)) + static_cast<std::size_t>(delta);
  std::size_t peak = g_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
  if (arena_commit_observer f = g_observer.load(std::memory_order_relaxed)) f(delta);
}

std::size_t page_bytes() noexcept {
  static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return page;
}

std::size_t round_up(std::size_t n, std::size_t unit) noexcept { return (n + unit - 1) / unit * unit; }

std::uint32_t hash_of(std::string_view s) noexcept {
  std::uint32_t h = 2166136261u;
  for (char c : s) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return h;
}

}  // namespace

namespace detail {

void record_misuse(const char* what) noexcept {
  static constexpr char k_prefix[] = "html record misuse: ";
  // Plain writes: this runs where the heap or the streams may be unusable.
  (void)!write(STDERR_FILENO, k_prefix, sizeof k_prefix - 1);
  (void)!write(STDERR_FILENO, what, std::strlen(what));
  (void)!write(STDERR_FILENO, "\n", 1);
  std::abort();
}

const document_arena* live_arena_of(const void* p) noexcept {
  std::atomic<const document_arena*>* slot = owner_slot(reservation_start(p));
  if (slot == nullptr) return nullptr;
  const document_arena* owner = slot->load(std::memory_order_relaxed);
  if (owner == nullptr || !owner->holds(p)) record_misuse("a record outside every live document");
  return owner;
}

document_arena::document_arena() : step_(0) {
  detail::reservation r = detail::take_reservation();
  start_ = r.start;
  writable_ = r.writable;
  capacity_ = r.size;
  try {
    commit_to(k_header_bytes);  // one page: an empty document takes no more
  } catch (...) {
    detail::give_back(r, 0);
    throw;
  }
  new (start_) reservation_header{this};
  used_ = k_header_bytes;
  step_ = k_first_step_bytes;
  if (auto* slot = owner_slot(reinterpret_cast<std::uintptr_t>(start_))) slot->store(this, std::memory_order_relaxed);
}

document_arena::~document_arena() {
  if (auto* slot = owner_slot(reinterpret_cast<std::uintptr_t>(start_))) slot->store(nullptr, std::memory_order_relaxed);
  detail::give_back({start_, writable_, capacity_}, used_);
  if (committed_ > 0) count_commit(-static_cast<std::ptrdiff_t>(committed_));
}

void document_arena::size_for_input(std::size_t input_bytes) noexcept {
  step_ = std::clamp(input_bytes / k_input_bytes_per_step, k_first_step_bytes, k_max_step_bytes);
}

void document_arena::release_spare_pages() const noexcept {
  if (writable_ <= committed_) return;
  // Anonymous private pages: dropped now, zero-filled when touched again; a
  // failure leaves them where they are.
  (void)madvise(start_ + committed_, writable_ - committed_, MADV_DONTNEED);
}

void document_arena::commit_to(std::size_t end) {
  if (end > capacity_) throw std::bad_alloc();
  // Counted: the pages in use. Made writable: in steps, to keep the system
  // calls few; the pages beyond those in use stay untouched, so they take
  // no memory.
  std::size_t counted = round_up(end, page_bytes());
  if (counted > writable_) {
    std::size_t target = std::min(round_up(std::max(counted, writable_ + step_), page_bytes()),
                                  capacity_);
    detail::reservation r{start_, writable_, capacity_};
    detail::make_writable(r, target);
    writable_ = r.writable;
  }
  count_commit(static_cast<std::ptrdiff_t>(counted - committed_));
  committed_ = counted;
}

void* document_arena::allocate_committing(std::size_t bytes, std::size_t alignment) {
  std::size_t at = round_up(used_, alignment);
  if (at > capacity_ || bytes > capacity_ - at) throw std::bad_alloc();
  if (at + bytes > committed_) commit_to(at + bytes);
  used_ = at + bytes;
  return start_ + at;
}

void document_arena::resize_last(void* p, std::size_t old_bytes, std::size_t new_bytes) {
  auto* at = static_cast<char*>(p);
  if (!is_last(at, old_bytes)) record_misuse("resizing an allocation that is not the arena's latest");
  std::size_t from = static_cast<std::size_t>(at - start_);
  if (new_bytes > capacity_ - from) throw std::bad_alloc();
  if (from + new_bytes > committed_) commit_to(from + new_bytes);
  used_ = from + new_bytes;
}

std::string_view document_arena::hold(std::string_view outside) {
  if (outside.empty()) return {};
  auto copy = [&] {
    auto* p = static_cast<char*>(allocate(outside.size(), 1));
    std::memcpy(p, outside.data(), outside.size());
    return p;
  };
  if (outside.size() > k_max_shared_text) return {copy(), outside.size()};
  if (2 * (held_count_ + 1) > held_.size()) {
    std::vector<held_text> bigger(std::max<std::size_t>(64, 2 * held_.size()));
    for (const held_text& h : held_) {
      if (h.size == 0) continue;
      std::size_t i = h.hash & (bigger.size() - 1);
      while (bigger[i].size != 0) i = (i + 1) & (bigger.size() - 1);
      bigger[i] = h;
    }
    held_ = std::move(bigger);
  }
  std::uint32_t h = hash_of(outside);
  std::size_t i = h & (held_.size() - 1);
  for (; held_[i].size != 0; i = (i + 1) & (held_.size() - 1)) {
    const held_text& e = held_[i];
    if (e.hash == h && e.size == outside.size() && std::memcmp(start_ + e.offset, outside.data(), e.size) == 0) {
      return {start_ + e.offset, e.size};
    }
  }
  char* p = copy();
  held_[i] = {static_cast<std::uint64_t>(p - start_), static_cast<std::uint32_t>(outside.size()), h};
  ++held_count_;
  return {p, outside.size()};
}

}  // namespace detail

std::size_t arena_committed_bytes() noexcept { return g_committed.load(); }
std::size_t arena_committed_peak() noexcept { return g_peak.load(); }
void reset_arena_committed_peak() noexcept { g_peak = g_committed.load(); }
void set_arena_commit_observer(arena_commit_observer f) noexcept { g_observer = f; }

}  // namespace html
