// The crawler: a breadth-first walk from the default start page over every
// link found, printing one "Crawl:" line per new address and appending every
// link to www/urls.txt below the program directory.

#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "HtmlTools/Tools.h"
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

/// The temporary-directory text: TEMP, else TMP, with its links resolved;
/// the empty text when the resolution fails.
std::string getTmpDir() {
  std::string_view v = startinfo::getenv("TEMP");
  if (v.empty()) v = startinfo::getenv("TMP");
  base::result<std::string> resolved = fs::eval_symlinks(v);
  return resolved ? std::move(resolved).value() : std::string();
}

/// The directory the executable was started from, links resolved; the
/// empty text when the resolution fails. Ends the run when the start path
/// cannot be used.
std::string getCurrentAbPathByExecutable() {
  std::string p(startinfo::start_path());
  if (p.empty()) output::fatal("cannot find executable path");
  if (p.front() != '/') {
    const base::result<std::string>& wd = startinfo::start_working_directory();
    if (!wd) output::fatal(wd.error().message);
    if (p.size() > 2 && p.starts_with("./")) p.erase(0, 2);
    p = wd.value() + "/" + p;
  }
  base::result<std::string> resolved = fs::eval_symlinks(fs::dir(p));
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

 private:
  std::vector<fs::file> handles_;
};

/// Appends `link` and CR LF to the link file below the program directory.
/// A failed open is reported and the link is not saved; a failed write on
/// an opened file is reported too, since the record is lost.
void saveLink(const std::string& link, release_list& release) {
  std::string path = getCurrentAbPath() + "/www/urls.txt";
  base::result<fs::file> opened = fs::file::open_append(path, k_link_file_mode);
  bool is_open = opened.ok();
  if (!is_open) output::print_line({"文件打开失败", opened.error()});
  fs::file& handle = release.add(is_open ? std::move(opened).value() : fs::file());

  std::string record;
  record.reserve(link.size() + 2);
  record.append(link).append("\r\n");
  fs::buffered_writer writer(handle);
  base::result<void> written = writer.write(record);
  if (written) written = writer.flush();
  if (!written && is_open) output::print_line({"文件写入失败", written.error()});
}

// ---------------------------------------------------------------------------
// Link extraction

/// The link list of the page at `url` (the empty address standing for the
/// default start address), in document order, duplicates kept; every link
/// is saved when `isSave` is set.
link_list ExtractRestructure(std::string url, bool isSave) {
  if (url.empty()) url = k_default_start_address;
  HtmlTools::HtmlResponse page = HtmlTools::GetHtmlResponse(url);
  const url::url& base = page.resp.request_url;
  link_list links;

  auto visitNode = [&](HtmlTools::Node* n) {
    if (n->Type != HtmlTools::ElementNode || n->Data != "a") return;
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
  HtmlTools::ForEachNode(page.doc, visitNode, nullptr);
  return links;
}

// ---------------------------------------------------------------------------
// Crawl driver

/// The step of the walk: announce the address, then collect and save the
/// links of its page.
link_list crawl(const std::string& url) {
  output::print_line({"Crawl:", url});
  return ExtractRestructure(url, true);
}

/// Hands every address not met before to `f`, level by level; the links of
/// one level's pages, in order, make the next level.
void BreadthFirst(const step& f, link_list worklist) {
  std::unordered_set<std::string> seen;
  while (!worklist.empty()) {
    link_list items = std::move(worklist);
    worklist.clear();
    for (std::string& item : items) {
      if (seen.contains(item)) continue;
      const std::string& added = *seen.insert(std::move(item)).first;
      link_list found = f(added);
      worklist.insert(worklist.end(), std::make_move_iterator(found.begin()),
                      std::make_move_iterator(found.end()));
    }
  }
}

}  // namespace

int main() {
  BreadthFirst(crawl, link_list{std::string()});
  return 0;
}
