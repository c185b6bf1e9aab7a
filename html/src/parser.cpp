#include "html/parser.h"

#include <cstring>

#include "html/tokenizer.h"
#include "tree/tree_builder.h"

namespace html {

namespace {

// First read buffer; doubled whenever it fills up, so that a body of n bytes
// costs O(n) copying and about 2n bytes of arena at most.
constexpr std::size_t k_initial_read_bytes = 16 * 1024;

// A stream that keeps answering "nothing, nothing wrong" is given up on after
// this many such answers in a row instead of being polled forever.
constexpr int k_max_empty_reads = 100;

std::unique_ptr<Document> build(std::unique_ptr<Document> doc, std::string_view input) {
  tokenizer tok(input, *doc);
  tree::tree_builder builder(*doc, tok);
  builder.run();
  return doc;
}

}  // namespace

base::result<std::unique_ptr<Document>> parse(base::reader& body) {
  auto doc = std::make_unique<Document>();
  std::size_t capacity = k_initial_read_bytes;
  char* buf = doc->allocate_bytes(capacity);
  std::size_t size = 0;
  int empty_reads = 0;
  for (;;) {
    if (size == capacity) {
      char* bigger = doc->allocate_bytes(2 * capacity);
      std::memcpy(bigger, buf, size);
      buf = bigger;
      capacity *= 2;
    }
    base::read_result r = body.read(buf + size, capacity - size);
    size += r.n;
    if (r.st == base::read_result::status::failed) return std::move(r.err);
    if (r.st == base::read_result::status::eof) break;
    if (r.n > 0) {
      empty_reads = 0;
    } else if (++empty_reads >= k_max_empty_reads) {
      return base::error("multiple Read calls return no data or error");
    }
  }
  return build(std::move(doc), {buf, size});
}

std::unique_ptr<Document> parse(std::string_view bytes) {
  auto doc = std::make_unique<Document>();
  std::string_view input = doc->store(bytes);
  return build(std::move(doc), input);
}

}  // namespace html
