/*
 * Checks how `buffered_writer` splits its bytes into writes, keeps their order and reports
 * failures. The size tests write into `write_recorder`, where each write call becomes one message
 * whose length is read back. The other tests use a real file, a file that was never opened and
 * /dev/full, and compare contents or error texts.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fs/buffered_writer.h"
#include "fs/file.h"
#include "temp_tree.h"

namespace {

using fs_test::read_file;
using fs_test::temp_tree;

constexpr std::size_t k_size = fs::buffered_writer::k_buffer_size;

// A file whose writes arrive one message per write call, so a test sees how
// the writer split its bytes: a packet socket keeps message boundaries.
class write_recorder {
 public:
  write_recorder() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
    // Room for the largest record a test sends, so no write ever blocks.
    const int room = 1 << 20;
    ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    // `sink_` owns this descriptor from here on and closes it, so the destructor closes only
    // `reader_`.
    sink_ = fs::file::adopt(fds[0], "recorder");
    reader_ = fds[1];
  }
  ~write_recorder() { ::close(reader_); }

  fs::file& sink() { return sink_; }

  // The sizes of the writes made so far, in order.
  std::vector<std::size_t> writes() {
    std::vector<std::size_t> sizes;
    // Must exceed the longest record sent, 3 * k_size + 7: a longer message would be cut and its
    // length misreported.
    std::string buffer(1 << 16, '\0');
    ssize_t n;
    // With nothing queued, MSG_DONTWAIT makes recv fail instead of wait, which ends the loop.
    // Messages read are gone, so the next call reports only newer writes.
    while ((n = ::recv(reader_, buffer.data(), buffer.size(), MSG_DONTWAIT)) > 0) {
      sizes.push_back(static_cast<std::size_t>(n));
    }
    return sizes;
  }

 private:
  fs::file sink_;
  int reader_ = -1;
};

using sizes = std::vector<std::size_t>;

TEST(BufferedWriter, RecordThatFitsWaitsForFlush) {
  // The last length fills the buffer exactly; `write` flushes only when the bytes exceed the free
  // room, so it still waits.
  for (const std::size_t length : {std::size_t{2}, k_size - 1, k_size}) {
    write_recorder rec;
    fs::buffered_writer w(rec.sink());
    ASSERT_TRUE(w.write(std::string(length, 'a')).ok());
    EXPECT_EQ(w.buffered(), length);
    EXPECT_EQ(rec.writes(), sizes{}) << length;
    ASSERT_TRUE(w.flush().ok());
    EXPECT_EQ(rec.writes(), sizes{length}) << length;
    // Nothing left for a second flush.
    ASSERT_TRUE(w.flush().ok());
    EXPECT_EQ(rec.writes(), sizes{});
  }
}

TEST(BufferedWriter, RecordLongerThanBufferGoesDirectlyInOneWrite) {
  for (const std::size_t length : {k_size + 1, 3 * k_size + 7}) {
    write_recorder rec;
    fs::buffered_writer w(rec.sink());
    ASSERT_TRUE(w.write(std::string(length, 'b')).ok());
    EXPECT_EQ(w.buffered(), 0u);
    EXPECT_EQ(rec.writes(), sizes{length}) << length;
    ASSERT_TRUE(w.flush().ok());
    EXPECT_EQ(rec.writes(), sizes{});
  }
}

TEST(BufferedWriter, OverflowFillsTheBufferFirst) {
  write_recorder rec;
  fs::buffered_writer w(rec.sink());
  ASSERT_TRUE(w.write(std::string(4000, 'c')).ok());
  // Only k_size - 4000 bytes of room are left, so that many go in, the full buffer is sent, and
  // the other 4200 - k_size bytes wait.
  ASSERT_TRUE(w.write(std::string(200, 'd')).ok());
  EXPECT_EQ(rec.writes(), sizes{k_size});
  EXPECT_EQ(w.buffered(), 4200 - k_size);
  ASSERT_TRUE(w.flush().ok());
  EXPECT_EQ(rec.writes(), sizes{4200 - k_size});
}

TEST(BufferedWriter, KeepsByteOrderOnARealFile) {
  const temp_tree tree;
  const std::string p = tree.path("urls.txt");
  base::result<fs::file> f = fs::file::open_append(p, 0666);
  ASSERT_TRUE(f.ok()) << f.error().message;
  const std::string small = "https://a.example/\r\n";
  // k_size - 1 bytes plus the two of the line end make k_size + 1, the shortest record that
  // bypasses an empty buffer.
  const std::string large = std::string(k_size - 1, 'x') + "\r\n";
  {
    fs::buffered_writer w(*f);
    ASSERT_TRUE(w.write(small).ok());
    EXPECT_EQ(read_file(p), "");
    ASSERT_TRUE(w.flush().ok());
  }
  {
    fs::buffered_writer w(*f);
    ASSERT_TRUE(w.write(large).ok());
    EXPECT_EQ(read_file(p), small + large);
    ASSERT_TRUE(w.flush().ok());
  }
  EXPECT_EQ(read_file(p), small + large);
}

TEST(BufferedWriter, AbsentHandle) {
  fs::file absent;
  {
    // Fits: accepted, then lost at the flush.
    fs::buffered_writer w(absent);
    ASSERT_TRUE(w.write(std::string(k_size, 'e')).ok());
    base::result<void> flushed = w.flush();
    ASSERT_FALSE(flushed.ok());
    // A file that was never opened has no path to name, so the text lacks the usual "write" and
    // path in front.
    EXPECT_EQ(flushed.error().message, "invalid argument");
  }
  {
    // Too long: the direct write fails at once.
    fs::buffered_writer w(absent);
    base::result<void> written = w.write(std::string(k_size + 1, 'e'));
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().message, "invalid argument");
  }
}

TEST(BufferedWriter, FirstFailureSticks) {
  base::result<fs::file> full = fs::file::open_append("/dev/full", 0666);
  ASSERT_TRUE(full.ok()) << full.error().message;
  fs::buffered_writer w(*full);
  // /dev/full can be opened but fails writes for lack of space; these bytes are only buffered, so
  // the error first appears in the flush.
  ASSERT_TRUE(w.write("abc").ok());
  const std::string want = "write /dev/full: no space left on device";
  base::result<void> first = w.flush();
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error().message, want);
  // One byte would fit the emptied buffer, so this fails only because the stored failure is
  // checked first.
  base::result<void> later_write = w.write("d");
  ASSERT_FALSE(later_write.ok());
  EXPECT_EQ(later_write.error().message, want);
  // Nothing is buffered now; without the stored failure this flush would succeed.
  base::result<void> later_flush = w.flush();
  ASSERT_FALSE(later_flush.ok());
  EXPECT_EQ(later_flush.error().message, want);
}

}  // namespace
