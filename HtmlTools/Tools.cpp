#include "HtmlTools/Tools.h"

#include <utility>
#include <vector>

#include "html/parser.h"
#include "output/output.h"

namespace HtmlTools {

void ForEachNode(Node* n, const Visitor& pre, const Visitor& post) {
  // One frame per node whose walk is under way. `stage` says what is left:
  // 0 = pre-visit and descend, 1 = go to the next sibling, 2 = post-visit.
  struct frame {
    Node* node;
    int stage;
  };
  if (n == nullptr) return;
  std::vector<frame> stack;
  stack.push_back({n, 0});
  while (!stack.empty()) {
    frame& top = stack.back();
    switch (top.stage) {
      case 0: {
        top.stage = 1;
        if (pre) pre(top.node);
        // The first child is read only now: a pre-visitor may have added it.
        Node* child = stack.back().node->FirstChild;
        if (child != nullptr) stack.push_back({child, 0});
        break;
      }
      case 1: {
        top.stage = 2;
        Node* next = top.node->NextSibling;
        if (next == nullptr) break;
        if (!post) {
          // Nothing waits for this node any more: reuse its frame, so a long
          // sibling chain costs no stack.
          top = {next, 0};
        } else {
          stack.push_back({next, 0});
        }
        break;
      }
      default: {
        Node* done = top.node;
        stack.pop_back();
        if (post) post(done);
        break;
      }
    }
  }
}

HtmlResponse GetHtmlResponse(std::string_view url) {
  base::result<http::response> fetched = http::shared_client().get(url);
  if (!fetched) output::fatal(fetched.error().message);
  HtmlResponse page;
  page.resp = std::move(fetched).value();
  if (page.resp.status_code != 200) {
    base::result<void> closed = page.resp.body->close();
    if (!closed) output::fatal(closed.error().message);
  }
  base::result<std::unique_ptr<Document>> parsed = html::parse(*page.resp.body);
  if (!parsed) output::fatal(parsed.error().message);
  page.tree = std::move(parsed).value();
  page.doc = page.tree->root();
  return page;
}

}  // namespace HtmlTools
