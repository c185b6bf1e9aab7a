// The crawler: a breadth-first walk from the default start page over every
// link found, printing one "Crawl:" line per new address and appending every
// link to www/urls.txt below the program directory.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "HtmlTools/Tools.h"
#include "fs/change_watch.h"
#include "fs/fs.h"
#include "output/output.h"
#include "startinfo/startinfo.h"
#include "url/url.h"

#ifndef CRAWLER_START_URL
#error "CRAWLER_START_URL must name the default start address"
#endif
#ifndef CRAWLER_SOURCE_PATH
#error "CRAWLER_SOURCE_PATH must hold the absolute path of this file"
#endif

namespace {

/// Where the crawl begins when it is handed the empty address.
constexpr std::string_view k_default_start_address = CRAWLER_START_URL;

/// This file's absolute path as the build recorded it.
constexpr std::string_view k_source_path = CRAWLER_SOURCE_PATH;

/// Permission bits for a new link file, before the file-creation mask.
constexpr unsigned k_link_file_mode = 0666;

using link_list = std::vector<std::string>;
using step = std::function<link_list(const std::string&)>;

// ---------------------------------------------------------------------------
// Program directory

/// TEMP, else TMP, as the process received them (fixed for the run).
std::string_view tmp_dir_variable() {
  std::string_view v = startinfo::getenv("TEMP");
  return v.empty() ? startinfo::getenv("TMP") : v;
}

/// The temporary-directory text: TEMP, else TMP, with its links resolved;
/// the empty text when the resolution fails.
std::string getTmpDir() {
  base::result<std::string> resolved = fs::eval_symlinks(tmp_dir_variable());
  return resolved ? std::move(resolved).value() : std::string();
}

/// The start path made absolute against the start-up working directory;
/// ends the run when the start path cannot be used.
std::string executable_path() {
  std::string p(startinfo::start_path());
  if (p.empty()) output::fatal("cannot find executable path");
  if (p.front() != '/') {
    const base::result<std::string>& wd = startinfo::start_working_directory();
    if (!wd) output::fatal(wd.error().message);
    if (p.size() > 2 && p.starts_with("./")) p.erase(0, 2);
    p = wd.value() + "/" + p;
  }
  return p;
}

/// The directory the executable was started from, links resolved; the
/// empty text when the resolution fails. Ends the run when the start path
/// cannot be used.
std::string getCurrentAbPathByExecutable() {
  base::result<std::string> resolved = fs::eval_symlinks(fs::dir(executable_path()));
  return resolved ? std::move(resolved).value() : std::string();
}

/// The directory of this source file as the build recorded it.
std::string getCurrentAbPathByCaller() {
  if (k_source_path.empty()) return {};
  return fs::dir(k_source_path);
}

/// The program directory, worked out anew on every call: the source
/// directory when the temporary-directory text occurs in the executable
/// directory, else the executable directory.
std::string getCurrentAbPath() {
  std::string dir = getCurrentAbPathByExecutable();
  std::string tmp = getTmpDir();
  if (dir.find(tmp) != std::string::npos) return getCurrentAbPathByCaller();
  return dir;
}

// ---------------------------------------------------------------------------
// Link file

/// The link-file handles opened during one `visitNode` call; released last
/// opened first when the call returns, outcomes ignored.
class release_list {
 public:
  release_list() = default;
  release_list(const release_list&) = delete;
  release_list& operator=(const release_list&) = delete;
  ~release_list() {
    for (auto it = handles_.rbegin(); it != handles_.rend(); ++it) (void)it->close();
  }
  fs::file& add(fs::file f) { return handles_.emplace_back(std::move(f)); }
  /// Counts one save made during this call; returns how many there were.
  std::size_t note_save() noexcept { return ++saves_; }

 private:
  std::vector<fs::file> handles_;
  std::size_t saves_ = 0;
};

/// Writes the record for `link` (its bytes, then CR LF) through a new
/// 4,096-byte writer: a record that fits the buffer reaches the file at the
/// flush, a longer one directly; either way in one write.
base::result<void> write_record(fs::file& f, std::string_view link) {
  fs::buffered_writer writer(f);
  base::result<void> written;
  if (link.size() + 2 <= fs::buffered_writer::k_buffer_size) {
    // Both parts land in the buffer: no record text needs building.
    written = writer.write(link);
    if (written) written = writer.write("\r\n");
  } else {
    std::string record;
    record.reserve(link.size() + 2);
    record.append(link).append("\r\n");
    written = writer.write(record);
  }
  if (written) written = writer.flush();
  return written;
}

#ifdef CRAWLER_LITERAL_LINK_FILE
// Test builds only: every save works everything out anew, as the reference
// that the kept file is held against.
constexpr bool k_keep_link_file = false;
#else
constexpr bool k_keep_link_file = true;
#endif

/// Saves that could not keep the file, or kept it too briefly, make the
/// next ones skip the watching, doubling up to this many, so that a link
/// file that cannot be kept (a missing `www`, a network file system, a
/// busy directory on the way) costs about what working it out costs.
constexpr unsigned k_max_saves_unwatched = 1024;

/// Watching again costs about as much as working out five to eight saves
/// anew (tens of lookups and watches against the five system calls of a
/// save); a kept file that served fewer saves than this before a change
/// was reported did not pay for its watching, so the next ones back off.
constexpr std::size_t k_min_saves_per_keeping = 8;

/// The kept file and its watch hold three descriptors that saves worked out
/// anew would not: below this limit of open files they could make an open
/// (of the link file, or a fetch's socket) fail that would not have failed.
/// The crawler itself holds about a hundred at most (idle connections are
/// capped at 100).
constexpr rlim_t k_min_open_files_to_keep = 256;

bool open_files_limit_leaves_room() {
  struct rlimit limit{};
  return ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur >= k_min_open_files_to_keep;
}

/// True for the open errors of a full descriptor table.
bool out_of_descriptors(const base::error& e) {
  return e.cause == base::error_cause::out_of_descriptors;
}

/// The link file of the last save that worked everything out anew and could
/// have the kernel watch all of it: the lookups of the executable directory
/// and of the temporary directory, the program directory, `www` and the
/// file, and the mounts. Until a notification arrives, a save worked out
/// anew would reach this same path and the same open file, so it writes
/// here. Holds the file open between saves.
class kept_link_file {
 public:
  /// The kept file, or nullptr (dropping it) when something it rests on may
  /// have changed. One system call.
  fs::file* current() noexcept {
    if (!file_.is_open()) return nullptr;
    if (watch_.changed()) {
      drop();
      return nullptr;
    }
    ++served_;
    return &file_;
  }

  void drop() noexcept { file_ = fs::file(); }

  /// Called before a save works everything out anew; true when it is to
  /// be watched, in which case the lookups of the two directory texts are
  /// watched already.
  bool start_watching() {
    drop();
    ++saves_worked_out_;
    if (!k_keep_link_file) return false;
    if (was_kept_) {
      was_kept_ = false;
      // A kept file that served few saves: something in the watched
      // directories keeps changing, and watching again each time would
      // cost more than working the saves out anew.
      if (served_ < k_min_saves_per_keeping) {
        back_off();
      } else {
        next_saves_unwatched_ = 1;
      }
    }
    if (saves_unwatched_ > 0) {
      --saves_unwatched_;
      return false;
    }
    if (!opened_) {
      if (open_files_limit_leaves_room()) watch_ = fs::change_watch::open();
      opened_ = true;
    }
    watch_.clear();
    if (!watch_.vouches()) return false;  // no watch to be had in this run
    watch_.watch_lookup(fs::dir(executable_path()));
    watch_.watch_lookup(tmp_dir_variable());
    return true;
  }

  /// Counts a save worked out anew without `start_watching`.
  void note_unwatched_save() noexcept { ++saves_worked_out_; }

  /// Once the program directory `dir` is known, before the open.
  void watch_link_file_directories(const std::string& dir) {
    watch_.watch_lookup(dir);
    watch_.watch_directory(dir.empty() ? "/" : dir);
    watch_.watch_directory(dir + "/www");
  }

  /// After `f` was opened at `path` below the program directory `dir`:
  /// takes it when everything could be watched and `path` is a plain file,
  /// and returns the kept file; nullptr (and `f` untouched) else. Changes
  /// reported in the meantime are left for the next save to see, all but
  /// the open's own creation of the file.
  fs::file* keep(fs::file& f, const std::string& dir, const std::string& path) {
    watch_.watch_regular_file(path);
    if (!watch_.vouches()) return nullptr;
    file_ = std::move(f);
    was_kept_ = true;
    served_ = 0;
    // The open's own creation of the file is no change to what it rests on.
    (void)watch_.take_creation(dir + "/www", "urls.txt");
    return &file_;
  }

  /// After a watched save that could not keep its file.
  void back_off() noexcept {
    saves_unwatched_ = next_saves_unwatched_;
    next_saves_unwatched_ = std::min(next_saves_unwatched_ * 2, k_max_saves_unwatched);
  }

  /// When an open ran out of descriptors: true when this held some that
  /// saves worked out anew would not have held. Then it stops keeping for
  /// the rest of the run: it closes the watch, and the kept file, which
  /// served this element's first link, goes to `release` as that link's
  /// handle, so that from here on the descriptors held are those the saves
  /// worked out anew would hold.
  bool give_up(release_list& release) {
    if (!watch_.holds_descriptors() && !file_.is_open()) return false;
    watch_ = fs::change_watch();
    if (file_.is_open()) release.add(std::exchange(file_, fs::file()));
    return true;
  }

  /// How many saves have worked everything out anew; for tests.
  [[nodiscard]] std::size_t saves_worked_out() const noexcept { return saves_worked_out_; }

 private:
  fs::change_watch watch_;
  bool opened_ = false;
  fs::file file_;
  unsigned saves_unwatched_ = 0;
  unsigned next_saves_unwatched_ = 1;
  bool was_kept_ = false;  // a file was kept since the last save worked out anew
  std::size_t served_ = 0;  // saves written to the kept file
  std::size_t saves_worked_out_ = 0;
};

kept_link_file& the_kept_link_file() {
  static kept_link_file kept;
  return kept;
}

/// Appends `link` and CR LF to the link file below the program directory,
/// with the outcome of working out the directory and opening the file
/// anew: a failed open is reported and the link is not saved; a failed
/// write on an opened file is reported too, since the record is lost.
///
/// The first link of an `a` element goes to the kept file while nothing
/// it rests on has changed. Further links of the same element take a
/// handle of their own each, as saves worked out anew do, so that an
/// element with more links than there are free descriptors meets the
/// same failed opens.
void saveLink(const std::string& link, release_list& release) {
  kept_link_file& kept = the_kept_link_file();
  const bool first_in_element = release.note_save() == 1;
  if (first_in_element) {
    if (fs::file* f = kept.current()) {
      if (write_record(*f, link)) return;
      // Nothing was said about a change, but some (an immutable flag set
      // on the file) raise no notification: the save is done again anew
      // and reports what a new open and write report.
      kept.drop();
    }
  }

  bool watching = false;
  if (first_in_element) {
    watching = kept.start_watching();
  } else {
    kept.note_unwatched_save();
  }
  std::string dir = getCurrentAbPath();
  std::string path = dir + "/www/urls.txt";
  if (watching) kept.watch_link_file_directories(dir);
  base::result<fs::file> opened = fs::file::open_append(path, k_link_file_mode);
  if (!opened && out_of_descriptors(opened.error()) && kept.give_up(release)) {
    watching = false;
    opened = fs::file::open_append(path, k_link_file_mode);
  }
  bool is_open = opened.ok();
  if (!is_open) output::print_line({"文件打开失败", opened.error()});

  fs::file* handle = watching && is_open ? kept.keep(opened.value(), dir, path) : nullptr;
  if (!handle) {
    if (watching) kept.back_off();
    handle = &release.add(is_open ? std::move(opened).value() : fs::file());
  }
  base::result<void> written = write_record(*handle, link);
  if (!written && is_open) {
    output::print_line({"文件写入失败", written.error()});
    kept.drop();
  }
}

// ---------------------------------------------------------------------------
// Link extraction

/// Whether `n` is an `a` element: the kind first (most nodes are text),
/// then the name's length and its one byte.
bool is_link_element(const HtmlTools::Node* n) noexcept {
  if (n->Type != HtmlTools::ElementNode || n->Data.size() != 1) return false;
  return *n->Data.data() == 'a';
}

/// The link list of the page at `url` (the empty address standing for the
/// default start address), in document order, duplicates kept; every link
/// is saved when `isSave` is set. Each link is resolved against this
/// page's own final address, whether its tree was parsed for it or kept
/// from an identical body.
link_list ExtractRestructure(std::string url, bool isSave) {
  if (url.empty()) url = k_default_start_address;
#ifdef CRAWLER_TEST_REUSE_BUDGET
  // Test builds only: the reuse budget the differential test sets (0: off).
  static const bool budget_set = (HtmlTools::SetReuseBudget(CRAWLER_TEST_REUSE_BUDGET), true);
  (void)budget_set;
#endif
  HtmlTools::HtmlResponse page = HtmlTools::GetHtmlResponse(url);
#ifdef CRAWLER_TRACE_REUSE
  // Test builds only: each page given a kept tree, on standard error, so
  // that the differential test sees the reuse it compares.
  static HtmlTools::ParseCounts so_far;
  const HtmlTools::ParseCounts now = HtmlTools::GetParseCounts();
  if (now.drops != so_far.drops) std::fprintf(stderr, "reuse dropped\n");
  if (now.reused != so_far.reused) std::fprintf(stderr, "reused %s\n", url.c_str());
  so_far = now;
#endif
  const url::url& base = page.resp.request_url;
  link_list links;

  auto visitNode = [&](HtmlTools::Node* n) {
    if (!is_link_element(n)) return;
    release_list release;
    for (const HtmlTools::Attribute& a : n->Attr) {
      if (a.Key != "href") continue;
      base::result<std::string> link = url::resolve_reference(base, a.Val);
      if (!link) {
        output::print_line({link.error()});
        continue;
      }
      links.push_back(std::move(link).value());
      if (isSave) saveLink(links.back(), release);
    }
  };
  // One stack for every page of the run: the walk allocates nothing once
  // it has grown to the deepest tree.
  static HtmlTools::WalkStack stack;
  HtmlTools::ForEachNode(page.doc, visitNode, nullptr, stack);
  return links;
}

// ---------------------------------------------------------------------------
// Crawl driver

/// The step of the walk: announce the address, then collect and save the
/// links of its page.
[[maybe_unused]] link_list crawl(const std::string& url) {
  output::print_line({"Crawl:", url});
  return ExtractRestructure(url, true);
}

// The walk keeps every address it has met for the whole run, and a queue of
// those still to visit: the set is packed and the queue refers into it, so
// that an address costs little beyond its own bytes (a length prefix, a
// hash slot, alignment, a queue entry while it waits).

/// Writes `n` as a little-endian base-128 number; returns the bytes used.
std::size_t put_length(char* at, std::size_t n) {
  std::size_t i = 0;
  while (n >= 0x80) {
    at[i++] = static_cast<char>((n & 0x7f) | 0x80);
    n >>= 7;
  }
  at[i++] = static_cast<char>(n);
  return i;
}

/// Reads a length written by `put_length`; advances `at` past it.
std::size_t get_length(const char*& at) {
  std::size_t n = 0;
  for (int shift = 0;; shift += 7) {
    auto byte = static_cast<unsigned char>(*at++);
    n |= static_cast<std::size_t>(byte & 0x7f) << shift;
    if (byte < 0x80) return n;
  }
}

constexpr std::size_t k_max_length_prefix = (sizeof(std::size_t) * 8 + 6) / 7;

/// Addresses in order, duplicates kept (the walk's first level):
/// length-prefixed entries in chunks. Reading takes entries from the front
/// and frees each chunk once it has been read past.
class address_list {
 public:
  void push_back(std::string_view a) {
    std::size_t need = a.size() + k_max_length_prefix;
    if (chunks_.empty() || chunks_.back().capacity() - chunks_.back().size() < need) {
      chunks_.emplace_back();
      chunks_.back().reserve(std::max(k_chunk_bytes, need));
    }
    std::string& c = chunks_.back();
    std::size_t at = c.size();
    c.resize(at + k_max_length_prefix + a.size());
    std::size_t prefix = put_length(c.data() + at, a.size());
    if (!a.empty()) std::memcpy(c.data() + at + prefix, a.data(), a.size());
    c.resize(at + prefix + a.size());
    ++size_;
  }
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
  [[nodiscard]] std::size_t size() const noexcept { return size_; }

  /// The next address; the view lasts until the next call. Precondition:
  /// not empty.
  std::string_view pop_front() {
    while (read_at_ == chunks_.front().size()) {
      chunks_.pop_front();
      read_at_ = 0;
    }
    const char* at = chunks_.front().data() + read_at_;
    std::size_t n = get_length(at);
    std::string_view a(at, n);
    read_at_ = static_cast<std::size_t>(at + n - chunks_.front().data());
    --size_;
    return a;
  }

 private:
  static constexpr std::size_t k_chunk_bytes = std::size_t{64} * 1024;
  std::deque<std::string> chunks_;
  std::size_t read_at_ = 0;
  std::size_t size_ = 0;
};

/// The seen set: every address stored once, length-prefixed and aligned to
/// 4 bytes in 64 KiB blocks; an open-addressing table of 4-byte references
/// finds them (linear probing, at most 3/4 full, grown by half). Addresses
/// too long for a block, or beyond what a reference can reach, are kept on
/// their own. A reference stays valid, and its text in place, for the set's
/// lifetime.
class address_set {
 public:
  using reference = std::uint32_t;

  /// Adds `a` and returns its reference; none when it was there already.
  std::optional<reference> insert_new(std::string_view a) {
    if ((count_ + 1) * 4 > slots_.size() * 3) grow();
    for (std::size_t i = home(a);; i = next(i)) {
      if (slots_[i] == k_empty) {
        slots_[i] = store(a);
        ++count_;
        return slots_[i];
      }
      if (entry(slots_[i]) == a) return std::nullopt;
    }
  }
  /// The text of a reference `insert_new` returned.
  [[nodiscard]] std::string_view text(reference ref) const { return entry(ref); }
  [[nodiscard]] std::size_t size() const noexcept { return count_; }

 private:
  static constexpr std::uint32_t k_empty = 0;
  static constexpr std::uint32_t k_own = 0x80000000u;  // set: index into `own_`
  static constexpr std::size_t k_block_bytes = std::size_t{64} * 1024;
  static constexpr std::size_t k_unit = 4;  // references count 4-byte units
  // Block references are 1 + unit index, below `k_own`: 8 GiB of blocks.
  static constexpr std::size_t k_max_block_units = k_own - 1;

  static std::size_t hash(std::string_view a) noexcept { return std::hash<std::string_view>{}(a); }

  // The table grows by half rather than doubling, so it holds fewer empty
  // slots on average; a slot is picked from the hash's high bits
  // (multiply-shift), which works for any table size.
  std::size_t home(std::string_view a) const noexcept {
    return static_cast<std::size_t>((static_cast<unsigned __int128>(hash(a)) * slots_.size()) >> 64);
  }
  std::size_t next(std::size_t i) const noexcept { return i + 1 == slots_.size() ? 0 : i + 1; }

  std::string_view entry(std::uint32_t ref) const {
    if (ref & k_own) return own_[ref & ~k_own];
    std::size_t unit = ref - 1;
    const char* at = blocks_[unit * k_unit / k_block_bytes].get() + unit * k_unit % k_block_bytes;
    std::size_t n = get_length(at);
    return {at, n};
  }

  std::uint32_t store(std::string_view a) {
    std::size_t need = (a.size() + k_max_length_prefix + k_unit - 1) / k_unit * k_unit;
    if (need <= k_block_bytes / 16) {
      if (blocks_.empty() || k_block_bytes - used_ < need) {
        if ((blocks_.size() + 1) * (k_block_bytes / k_unit) <= k_max_block_units) {
          blocks_.reserve(blocks_.size() + 1);
          filled_.reserve(blocks_.size() + 1);
          blocks_.push_back(std::make_unique<char[]>(k_block_bytes));
          if (blocks_.size() > 1) filled_.push_back(used_);
          used_ = 0;
        }
      }
      if (!blocks_.empty() && k_block_bytes - used_ >= need) {
        char* at = blocks_.back().get() + used_;
        std::size_t prefix = put_length(at, a.size());
        std::memcpy(at + prefix, a.data(), a.size());
        std::size_t unit = ((blocks_.size() - 1) * k_block_bytes + used_) / k_unit;
        used_ += (prefix + a.size() + k_unit - 1) / k_unit * k_unit;
        return static_cast<std::uint32_t>(unit + 1);
      }
    }
    own_.emplace_back(a);
    return static_cast<std::uint32_t>(own_.size() - 1) | k_own;
  }

  // The new table is filled from the stored texts, block by block, not from
  // the old table: the old one is freed first, so that the two are never
  // held at once (that would be the set's peak).
  void grow() {
    const std::size_t size = slots_.empty() ? 1024 : slots_.size() + slots_.size() / 2;
    slots_ = std::vector<std::uint32_t>();
    slots_.assign(size, k_empty);
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
      const std::size_t end = b < filled_.size() ? filled_[b] : used_;
      for (std::size_t off = 0; off < end;) {
        const char* start = blocks_[b].get() + off;
        const char* at = start;
        std::size_t n = get_length(at);
        place((b * k_block_bytes + off) / k_unit + 1, {at, n});
        off += (static_cast<std::size_t>(at - start) + n + k_unit - 1) / k_unit * k_unit;
      }
    }
    for (std::size_t i = 0; i < own_.size(); ++i) place(static_cast<std::uint32_t>(i) | k_own, own_[i]);
  }

  void place(std::size_t ref, std::string_view a) {
    std::size_t i = home(a);
    while (slots_[i] != k_empty) i = next(i);
    slots_[i] = static_cast<std::uint32_t>(ref);
  }

  std::vector<std::uint32_t> slots_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::vector<std::size_t> filled_;  // bytes used in each block but the last
  std::size_t used_ = 0;             // in the last block
  std::deque<std::string> own_;
  std::size_t count_ = 0;
};

/// Hands every address not met before to `f`, in the order first met: the
/// addresses of `first`, then the links of their pages, and so on, level by
/// level (the links of one level's pages, in order, make the next level).
///
/// The levels follow one another like one queue, so an address is handed
/// to `f` at its first occurrence and every later one can only be skipped.
/// An address therefore enters the seen set when it is first met, and only
/// then is it queued, as a reference to its text in the set: the queue
/// holds 4 bytes per distinct address still to visit, repeats never.
void BreadthFirst(const step& f, address_list first) {
  address_set seen;
  std::deque<address_set::reference> pending;
  while (!first.empty()) {
    if (auto ref = seen.insert_new(first.pop_front())) pending.push_back(*ref);
  }
  std::string item;
  while (!pending.empty()) {
    item.assign(seen.text(pending.front()));
    pending.pop_front();
    for (const std::string& link : f(item))
      if (auto ref = seen.insert_new(link)) pending.push_back(*ref);
  }
}

}  // namespace

#ifndef CRAWLER_NO_ENTRY_POINT
namespace {

/// Puts /dev/null on every standard descriptor the process was started
/// without; ends the run when that cannot be done. A missing one would go to
/// the next socket or file opened, and the lines meant for it into that.
void fill_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Every lower descriptor is open by now, so the open takes `fd` itself.
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened != fd) {
      if (opened >= 0) ::close(opened);
      output::fatal("open /dev/null: " + fs::errno_text(opened < 0 ? errno : EBADF));
    }
  }
}

}  // namespace

int main() {
  // Before anything that may open a descriptor.
  fill_standard_descriptors();
  // A write over the file-size limit then fails ("file too large") and is
  // reported like a full disk, instead of ending the run.
  std::signal(SIGXFSZ, SIG_IGN);
  // Standard output whose reader has gone ends the run there, whatever the
  // start left in place (ignored or blocked); sockets never raise the signal
  // (they ask not to).
  std::signal(SIGPIPE, SIG_DFL);
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_UNBLOCK, &pipe_signal, nullptr);
  address_list first;
  first.push_back("");
  try {
    BreadthFirst(crawl, std::move(first));
  } catch (const std::bad_alloc&) {
    // One fatal line, as for any failure the run cannot get past, rather
    // than an abort: the links saved so far stay in the link file.
    output::fatal("out of memory");
  }
  return 0;
}
#endif
