#include "html/document.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "html/detail/arena_counters.h"
#include "html/parser.h"
#include "record_writer.h"
#include "tests/support/under_asan.h"

namespace html {
namespace {

using W = detail::record_writer;
using detail::k_reservation_bytes;

bool aligned(const void* p, std::size_t a) { return reinterpret_cast<std::uintptr_t>(p) % a == 0; }

// Commits are counted in whole pages of this machine's size.
const std::size_t k_page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));

TEST(DocumentArena, EmptyDocumentCommitsOnePage) {
  Document doc;
  EXPECT_EQ(doc.root()->Type, NodeType::DocumentNode);
  EXPECT_GT(W::committed_bytes(doc), 0u);
  EXPECT_LE(W::committed_bytes(doc), k_page);
}

// Odd-sized byte runs between nodes and attribute arrays: every object is
// aligned, and none overlaps another (each keeps what was written into it).
TEST(DocumentArena, MixedAllocationsStayAlignedAndApart) {
  Document doc;
  W::size_for_input(doc, 10'000);
  struct written {
    char* bytes;
    std::size_t n;
    char fill;
    Node* node;
    std::span<Attribute> attrs;
  };
  std::vector<written> all;
  for (std::size_t i = 0; i < 5'000; ++i) {
    std::size_t n = (i * 7919) % 3000 + (i % 3 == 0 ? 0 : 1);
    char* bytes = W::allocate_bytes(doc, n);
    char fill = static_cast<char>('a' + i % 26);
    std::memset(bytes, fill, n);
    Node* node = W::create(doc, NodeType::ElementNode, {bytes, n});
    auto attrs = W::allocate_attributes(doc, i % 4);
    for (Attribute& a : attrs) W::set(a.Key, std::string_view{bytes, n});
    ASSERT_TRUE(aligned(node, alignof(Node))) << i;
    ASSERT_TRUE(attrs.empty() || aligned(attrs.data(), alignof(Attribute))) << i;
    all.push_back({bytes, n, fill, node, attrs});
  }
  for (const written& w : all) {
    ASSERT_EQ(std::string(w.bytes, w.n), std::string(w.n, w.fill));
    if (w.n > 0) {
      ASSERT_EQ(w.node->Data.data(), w.bytes);  // referenced, not copied
    }
    ASSERT_EQ(w.node->Data.size(), w.n);
    ASSERT_EQ(w.node->Type, NodeType::ElementNode);
    for (const Attribute& a : w.attrs) ASSERT_EQ(a.Key.size(), w.n);
  }
}

// A document commits the pages it uses, whatever the steps in which they
// are made writable: the input buffer about its own size, a hundred nodes
// after it no more than their own size and a page.
TEST(DocumentArena, CommitsThePagesInUse) {
  constexpr std::size_t k_input = 1 << 20;
  Document doc;
  W::size_for_input(doc, k_input);
  char* input = W::allocate_bytes(doc, k_input);
  std::memset(input, 'x', k_input);
  std::size_t after_input = W::committed_bytes(doc);
  EXPECT_GE(after_input, k_input);
  EXPECT_LE(after_input, k_input + 2 * k_page);
  for (int i = 0; i < 100; ++i) (void)W::create(doc, NodeType::TextNode);
  std::size_t after_nodes = W::committed_bytes(doc);
  EXPECT_GT(after_nodes, after_input);
  EXPECT_LE(after_nodes - after_input, 100 * sizeof(Node) + k_page);
  EXPECT_EQ(input[k_input - 1], 'x');
}

// A reservation handed to the next document keeps the pages the one before
// it wrote (so they need not be faulted in again); a document kept long
// gives back those beyond its own, so it holds what `bytes_held` says.
TEST(DocumentArena, AKeptDocumentHoldsOnlyItsOwnPages) {
  constexpr std::size_t k_earlier = std::size_t{2} << 20;
  const char* earlier_base = nullptr;
  {
    Document earlier;
    char* bytes = W::allocate_bytes(earlier, k_earlier);
    std::memset(bytes, 'x', k_earlier);
    earlier_base = detail::reservation_base(bytes);
  }
  Document doc;
  (void)W::create(doc, NodeType::TextNode);
  char* base = detail::reservation_base(doc.root());
  ASSERT_EQ(base, earlier_base) << "the pooled reservation is handed out again";
  const std::size_t held = doc.bytes_held();
  ASSERT_LT(held, k_earlier);
  auto resident_pages = [&] {
    std::vector<unsigned char> in(k_earlier / k_page);
    EXPECT_EQ(mincore(base, k_earlier, in.data()), 0);
    std::size_t n = 0;
    for (std::size_t i = held / k_page; i < in.size(); ++i) n += in[i] & 1u;
    return n;
  };
  EXPECT_GT(resident_pages(), 0u);  // the earlier document's, beyond this one's
  doc.release_spare_memory();
  EXPECT_EQ(resident_pages(), 0u);
  EXPECT_EQ(doc.bytes_held(), held);
  EXPECT_EQ(doc.root()->Type, NodeType::DocumentNode);
  // The pages given back serve later allocations as any fresh page does.
  char* more = W::allocate_bytes(doc, 3 * k_page);
  std::memset(more, 'y', 3 * k_page);
  EXPECT_EQ(more[3 * k_page - 1], 'y');
}

// The input buffer grows in place while a body is read: its bytes stay
// where they are; only the latest allocation may be resized.
TEST(DocumentArena, LatestAllocationResizesInPlace) {
  Document doc;
  char* buf = W::allocate_bytes(doc, 10);
  const std::string_view digits = "0123456789";
  std::memcpy(buf, digits.data(), digits.size());
  W::resize_last_bytes(doc, buf, 10, 200'000);
  EXPECT_EQ(std::string_view(buf, 10), "0123456789");
  std::memset(buf + 10, 'y', 200'000 - 10);
  EXPECT_GE(W::committed_bytes(doc), 200'000u);
  W::resize_last_bytes(doc, buf, 200'000, 12);
  char* next = W::allocate_bytes(doc, 1);
  EXPECT_EQ(next, buf + 12);  // the space given back is handed out again
  // A resize of anything else would hand out bytes that are in use.
  EXPECT_DEATH(W::resize_last_bytes(doc, buf, 12, 20), "html record misuse: resizing an allocation that is not");
}

// The process-wide count and the observer see every commit, and a
// destroyed document gives all of it back.
std::ptrdiff_t g_observed = 0;
void observe(std::ptrdiff_t delta) noexcept { g_observed += delta; }

TEST(DocumentArena, CommittedBytesAreCountedAndReturned) {
  g_observed = 0;
  set_arena_commit_observer(&observe);
  std::size_t before = arena_committed_bytes();
  reset_arena_committed_peak();
  {
    Document doc;
    W::size_for_input(doc, 1 << 20);
    std::memset(W::allocate_bytes(doc, 1 << 20), 'x', 1 << 20);
    EXPECT_EQ(arena_committed_bytes() - before, W::committed_bytes(doc));
    EXPECT_EQ(static_cast<std::size_t>(g_observed), W::committed_bytes(doc));
  }
  set_arena_commit_observer(nullptr);
  EXPECT_EQ(arena_committed_bytes(), before);
  EXPECT_GE(arena_committed_peak() - before, std::size_t{1} << 20);
  EXPECT_EQ(g_observed, 0);
}

TEST(DocumentArena, RequestsBeyondTheReservationFailAsAllocationFailures) {
  Document doc;
  EXPECT_THROW((void)W::allocate_bytes(doc, k_reservation_bytes), std::bad_alloc);
  // Still usable afterwards.
  Node* n = W::create(doc, NodeType::TextNode, "after");
  EXPECT_EQ(n->Data, "after");
}

// Texts from outside the document are copied in; equal short ones once.
TEST(DocumentRecord, OutsideTextsAreCopiedIntoTheDocument) {
  Document doc;
  std::string name = "custom-name";
  Node* a = W::create(doc, NodeType::ElementNode, name);
  Node* b = W::create(doc, NodeType::ElementNode, std::string("custom-name"));
  name.assign(name.size(), '#');  // the caller's buffer changes; the node keeps its bytes
  EXPECT_EQ(a->Data, "custom-name");
  EXPECT_EQ(a->Data.data(), b->Data.data());
  EXPECT_NE(a->Data.data(), name.data());
  std::string big(1000, 'z');
  big[500] = '\0';  // any bytes, NUL included
  Node* c = W::create(doc, NodeType::TextNode, big);
  big.clear();
  EXPECT_EQ(c->Data.size(), 1000u);
  EXPECT_EQ(c->Data.data()[500], '\0');
  EXPECT_EQ(static_cast<std::string_view>(c->Data).find_first_not_of('z'), 500u);
}

// An attribute assigned from another document's now points at its own
// copy, valid after the other document is gone.
TEST(DocumentRecord, AssigningAcrossDocumentsCopiesTheTexts) {
  Document to;
  std::span<Attribute> dst = W::allocate_attributes(to, 1);
  {
    Document from;
    std::span<Attribute> src = W::allocate_attributes(from, 1);
    W::set(src[0].Namespace, "xlink");
    W::set(src[0].Key, W::store(from, "href"));
    W::set(src[0].Val, W::store(from, std::string(200, 'v')));
    W::set(dst[0], src[0]);
  }
  EXPECT_EQ(dst[0].Namespace, "xlink");
  EXPECT_EQ(dst[0].Key, "href");
  EXPECT_EQ(dst[0].Val, std::string(200, 'v'));
}

TEST(DocumentRecord, LinksReadAsPointersAndNullAsNone) {
  Document doc;
  Node* p = W::create(doc, NodeType::ElementNode, "p");
  Node* x = W::create(doc, NodeType::TextNode, "x");
  Node* y = W::create(doc, NodeType::TextNode, "y");
  W::append_child(doc.root(), p);
  W::append_child(p, y);
  W::insert_before(p, x, y);
  EXPECT_EQ(doc.root()->FirstChild, p);
  EXPECT_EQ(p->Parent, doc.root());
  EXPECT_EQ(p->FirstChild, x);
  EXPECT_EQ(p->LastChild, y);
  EXPECT_EQ(x->NextSibling, y);
  EXPECT_EQ(y->PrevSibling, x);
  EXPECT_EQ(x->PrevSibling, nullptr);
  EXPECT_EQ(doc.root()->Parent, nullptr);
  W::remove_child(p, x);
  EXPECT_EQ(p->FirstChild, y);
  EXPECT_EQ(y->PrevSibling, nullptr);
  EXPECT_EQ(x->Parent, nullptr);
  EXPECT_EQ(x->NextSibling, nullptr);
}

TEST(DocumentRecord, NamespacesAreTheFixedNamesOnly) {
  Document doc;
  Node* n = W::create(doc, NodeType::ElementNode, "x");
  for (std::string_view ns : {"svg", "math", "xlink", "xml", "xmlns", ""}) {
    W::set(n->Namespace, ns);
    EXPECT_EQ(n->Namespace, ns);
    EXPECT_EQ(n->Namespace.empty(), ns.empty());
  }
#ifdef NDEBUG
  // Another name is a broken precondition (a debug build stops at it, see
  // record_misuse_test); a release build stores the HTML namespace.
  W::set(n->Namespace, "svg");
  W::set(n->Namespace, "html");
  EXPECT_TRUE(n->Namespace.empty());
#endif
}

// A text longer than its field can count keeps its length out of line: it
// is read, re-pointed, grown and shared like any other. (The bytes are
// committed, never touched, so the test takes no memory for them.)
TEST(DocumentRecord, TextsLongerThanTheFieldCountsKeepTheirLength) {
  Document doc;
  const std::size_t n = record_text::k_inline_max + 1;
  char* bytes = W::allocate_bytes(doc, n + 10);
  Node* t = W::create(doc, NodeType::TextNode);
  Node* u = W::create(doc, NodeType::TextNode);
  for (std::size_t size : {n - 1, n, n + 10, n - 1}) {
    W::set(t->Data, std::string_view(bytes, size));
    EXPECT_EQ(t->Data.size(), size);
    EXPECT_EQ(t->Data.data(), bytes);
    EXPECT_FALSE(t->Data.empty());
  }
  W::set(t->Data, std::string_view(bytes + 3, n + 7));
  W::set(u->Data, t->Data);  // shares the record; t moving on must not move u
  W::set(t->Data, std::string_view(bytes, 5));
  EXPECT_EQ(u->Data.size(), n + 7);
  EXPECT_EQ(u->Data.data(), bytes + 3);
  EXPECT_EQ(t->Data.size(), 5u);
  // A text of another document is copied, not referenced.
  Document other;
  Node* o = W::create(other, NodeType::TextNode);
  W::set(o->Data, std::string_view(bytes, 7));
  EXPECT_NE(o->Data.data(), bytes);
  EXPECT_EQ(o->Data.size(), 7u);
}

// Under an address-space limit too small for a full reservation, documents
// get a smaller one and parse as usual; what would not fit in it fails as an
// allocation failure. Run in a child, since the limit cannot be undone.
TEST(DocumentArena, AddressSpaceLimitGivesSmallerReservations) {
#if defined(CRAWLER_UNDER_ASAN)
  GTEST_SKIP() << "the address sanitizer needs an unlimited address space";
#else
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const rlimit lim{rlim_t{2} << 30, rlim_t{2} << 30};
    if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(10);
    for (int round = 0; round < 3; ++round) {  // reservations come and go
      std::unique_ptr<Document> doc = parse(std::string_view("<p>text <a href=x>link</a>"));
      const Node* body = doc->root()->FirstChild->LastChild;
      const Node* a = body->FirstChild->LastChild;
      if (a->Data != "a" || a->Attr.size() != 1 || a->Attr[0].Val != "x") _exit(12);
    }
    Document big;
    try {
      (void)W::allocate_bytes(big, std::size_t{3} << 30);
      _exit(13);  // more than the limit allows cannot have been reserved
    } catch (const std::bad_alloc&) {
    }
    char* some = W::allocate_bytes(big, std::size_t{32} << 20);
    std::memset(some, 'x', std::size_t{32} << 20);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

}  // namespace
}  // namespace html
