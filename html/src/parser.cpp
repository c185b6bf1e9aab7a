#include "html/parser.h"

#include <algorithm>
#include <utility>

#include "document_texts.h"
#include "html/tokenizer.h"
#include "record_writer.h"
#include "tree/tree_builder.h"

namespace html {

namespace detail {

/// What a parser keeps between documents, empty while idle.
struct parse_scratch {
  tokenizer_buffers tokens;
  tree::tree_scratch tree;
};

}  // namespace detail

namespace {

// Reading goes straight into the document's arena: the buffer is its latest
// allocation, so it grows in place (by as much as it holds, up to a cap) and
// no byte is copied. A body of n bytes takes n bytes and a last step.
constexpr std::size_t k_first_read_bytes = std::size_t{16} * 1024;
constexpr std::size_t k_max_read_step_bytes = std::size_t{1024} * 1024;

// Working memory beyond this is given back after the document that grew it,
// so that one deep or odd page does not stay in a parser's hands.
constexpr std::size_t k_max_kept_scratch_bytes = std::size_t{256} * 1024;

using detail::record_writer;

}  // namespace

parser::parser() = default;
parser::~parser() = default;

std::unique_ptr<Document> parser::build(std::unique_ptr<Document> doc, std::string_view input) {
  // Taken out while in use: a parse that fails part-way drops it.
  std::unique_ptr<detail::parse_scratch> scratch = std::move(spare_);
  if (!scratch) scratch = std::make_unique<detail::parse_scratch>();
  detail::document_texts texts(*doc);
  tokenizer tok(input, texts, std::move(scratch->tokens));
  tree::tree_builder builder(*doc, tok, std::move(scratch->tree));
  builder.run();
  scratch->tree = builder.take_scratch();
  scratch->tokens = tok.take_buffers();
  if (scratch->tree.capacity_bytes() + scratch->tokens.capacity_bytes() <= k_max_kept_scratch_bytes) {
    spare_ = std::move(scratch);
  }
  return doc;
}

base::result<std::unique_ptr<Document>> parser::parse(base::reader& body) {
  auto doc = std::make_unique<Document>();
  std::size_t capacity = k_first_read_bytes;
  char* input = record_writer::allocate_bytes(*doc, capacity);
  std::size_t total = 0;
  base::read_to_end reading;
  for (;;) {
    if (total == capacity) {
      std::size_t grown = capacity + std::min(capacity, k_max_read_step_bytes);
      record_writer::size_for_input(*doc, grown);
      record_writer::resize_last_bytes(*doc, input, capacity, grown);
      capacity = grown;
    }
    base::read_result r = body.read(input + total, capacity - total);
    total += r.n;
    base::result<bool> end = reading.ended(r);
    if (!end) return std::move(end).error();
    if (end.value()) break;
  }
  record_writer::resize_last_bytes(*doc, input, capacity, total);
  record_writer::size_for_input(*doc, total);
  return build(std::move(doc), {input, total});
}

std::unique_ptr<Document> parser::parse(std::string_view bytes) {
  auto doc = std::make_unique<Document>();
  record_writer::size_for_input(*doc, bytes.size());
  std::string_view input = record_writer::store(*doc, bytes);
  return build(std::move(doc), input);
}

base::result<std::unique_ptr<Document>> parse(base::reader& body) { return parser().parse(body); }

std::unique_ptr<Document> parse(std::string_view bytes) { return parser().parse(bytes); }

}  // namespace html
