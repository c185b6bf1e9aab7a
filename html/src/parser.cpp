#include "html/parser.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "html/tokenizer.h"
#include "tree/tree_builder.h"

namespace html {

namespace {

// Reading goes into a list of heap chunks, each twice the size of the one
// before up to a cap, so that no byte is copied while the size is unknown;
// the chunks are then joined into one exact buffer in the document and
// freed. A body of n bytes costs one copy and about 2n bytes at the join,
// n bytes afterwards.
constexpr std::size_t k_first_chunk_bytes = 16 * 1024;
constexpr std::size_t k_max_chunk_bytes = 1024 * 1024;

// A stream that keeps answering "nothing, nothing wrong" is given up on after
// this many such answers in a row instead of being polled forever.
constexpr int k_max_empty_reads = 100;

struct chunk {
  std::unique_ptr<char[]> bytes;
  std::size_t capacity = 0;
  std::size_t size = 0;
};

std::unique_ptr<Document> build(std::unique_ptr<Document> doc, std::string_view input) {
  tokenizer tok(input, *doc);
  tree::tree_builder builder(*doc, tok);
  builder.run();
  return doc;
}

}  // namespace

base::result<std::unique_ptr<Document>> parse(base::reader& body) {
  std::vector<chunk> chunks;
  std::size_t total = 0;
  int empty_reads = 0;
  for (;;) {
    if (chunks.empty() || chunks.back().size == chunks.back().capacity) {
      std::size_t capacity = chunks.empty() ? k_first_chunk_bytes
                                            : std::min(2 * chunks.back().capacity, k_max_chunk_bytes);
      chunks.push_back({std::make_unique_for_overwrite<char[]>(capacity), capacity, 0});
    }
    chunk& c = chunks.back();
    base::read_result r = body.read(c.bytes.get() + c.size, c.capacity - c.size);
    c.size += r.n;
    total += r.n;
    if (r.st == base::read_result::status::failed) return std::move(r.err);
    if (r.st == base::read_result::status::eof) break;
    if (r.n > 0) {
      empty_reads = 0;
    } else if (++empty_reads >= k_max_empty_reads) {
      return base::error("multiple Read calls return no data or error");
    }
  }
  auto doc = std::make_unique<Document>();
  doc->size_for_input(total);
  char* input = doc->allocate_bytes(total);
  std::size_t at = 0;
  for (chunk& c : chunks) {
    std::memcpy(input + at, c.bytes.get(), c.size);
    at += c.size;
    c.bytes.reset();
  }
  return build(std::move(doc), {input, total});
}

std::unique_ptr<Document> parse(std::string_view bytes) {
  auto doc = std::make_unique<Document>();
  doc->size_for_input(bytes.size());
  std::string_view input = doc->store(bytes);
  return build(std::move(doc), input);
}

}  // namespace html
