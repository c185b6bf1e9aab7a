#pragma once
/// \file
/// A text form of a document tree, one node per line, as the tree
/// construction conformance tests write their expected trees:
///
///     | <html>
///     |   <head>
///     |   <body>
///     |     <svg svg>
///     |       xlink href="#x"
///     |     "text"
///
/// Each line is "| " and two spaces per level. Elements read `<name>`, or
/// `<svg name>` / `<math name>` for foreign ones, followed by their
/// attributes one level deeper, sorted by their printed names (`prefix name`
/// for split foreign names). Texts are in double quotes, comments
/// `<!-- text -->`, doctypes `<!DOCTYPE name>` or `<!DOCTYPE name "public"
/// "system">`. The children of an HTML template element are printed under a
/// `content` line one level deeper. Bytes are copied as they are.

#include <string>

#include "html/document.h"

namespace html {

/// The tree under `doc`'s root, every line ending in "\n". Walks without
/// recursion; allocates the returned string only.
[[nodiscard]] std::string dump_tree(const Document& doc);

}  // namespace html
