// Runs the tree construction conformance suite: every case of every .dat
// file in a directory, parsed as a whole document with scripting on, its
// tree printed in the suite's form and compared with the expected one.
//
// Cases with a fragment context or with scripting off are skipped (their
// input is still parsed and its tree checked for well-formedness). Every
// tree is checked against the record's structural invariants. A case
// whose result differs by design is listed in the deviations file with the
// output we give; it must produce exactly that output. Cases in the known
// failures file are reported but do not fail the run.
//
// usage: html_tree_conformance <dir> <deviations file> <known failures file>
//        html_tree_conformance <dir> --show <file> <case>   (print our tree)
//        html_tree_conformance <dir> --failing              (list failures as
//                                                            deviation entries)
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "html/parser.h"
#include "html/tree_dump.h"
#include "tree_checks.h"

namespace {

struct test_case {
  std::string file;
  int index = 0;  // 1-based, in the order of the file's #data sections
  std::string data;
  std::string expected;
  bool skipped = false;
};

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t nl = text.find('\n', from);
    if (nl == std::string::npos) nl = text.size();
    lines.push_back(text.substr(from, nl - from));
    from = nl + 1;
  }
  return lines;
}

std::string join(const std::vector<std::string>& lines, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    out += lines[i];
    out += '\n';
  }
  return out;
}

// A case starts at a "#data" line at the start of the file or after an empty
// line; within it, "#name" lines head the sections.
std::vector<test_case> read_cases(const std::filesystem::path& p) {
  std::vector<std::string> lines = split_lines(read_file(p));
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == "#data" && (i == 0 || lines[i - 1].empty())) starts.push_back(i);
  }
  std::vector<test_case> cases;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    std::size_t begin = starts[k];
    std::size_t end = k + 1 < starts.size() ? starts[k + 1] : lines.size();
    while (end > begin && lines[end - 1].empty()) --end;  // the separating blank line(s)
    test_case c;
    c.file = p.filename().string();
    c.index = static_cast<int>(k) + 1;
    std::map<std::string, std::pair<std::size_t, std::size_t>> sections;
    std::string current;
    std::size_t section_begin = begin;
    for (std::size_t i = begin; i < end; ++i) {
      const std::string& l = lines[i];
      bool header = l == "#data" || l == "#errors" || l == "#new-errors" || l == "#document" ||
                    l == "#document-fragment" || l == "#script-off" || l == "#script-on";
      if (!header || (current == "#document" && l != "#document")) continue;
      if (!current.empty()) sections[current] = {section_begin, i};
      current = l;
      section_begin = i + 1;
    }
    if (!current.empty()) sections[current] = {section_begin, end};
    c.skipped = sections.count("#document-fragment") || sections.count("#script-off");
    auto [db, de] = sections["#data"];
    c.data = join(lines, db, de);
    if (!c.data.empty()) c.data.pop_back();  // the line break before #errors
    auto [eb, ee] = sections["#document"];
    c.expected = join(lines, eb, ee);
    cases.push_back(std::move(c));
  }
  return cases;
}

struct listed_case {
  std::string reason;
  std::string output;
};

using case_key = std::pair<std::string, int>;

// Entries: "=== <file> <case>", then "rule: ..." (or "reason: ..."), then
// for deviations "--- output" and the tree we give, up to the next entry.
std::map<case_key, listed_case> read_list(const std::string& path) {
  std::map<case_key, listed_case> list;
  std::vector<std::string> lines = split_lines(read_file(path));
  case_key key;
  listed_case* entry = nullptr;
  bool in_output = false;
  for (const std::string& l : lines) {
    if (l.rfind("=== ", 0) == 0) {
      std::istringstream s(l.substr(4));
      s >> key.first >> key.second;
      entry = &list[key];
      in_output = false;
      continue;
    }
    if (!entry) continue;
    if (in_output) {
      entry->output += l;
      entry->output += '\n';
    } else if (l == "--- output") {
      in_output = true;
    } else if (l.rfind("rule: ", 0) == 0 || l.rfind("reason: ", 0) == 0) {
      entry->reason = l.substr(l.find(' ') + 1);
    }
  }
  // An entry's output ends with the blank line that separates entries.
  for (auto& [k, e] : list) {
    while (e.output.size() >= 2 && e.output.ends_with("\n\n")) e.output.pop_back();
  }
  return list;
}

std::vector<test_case> read_all(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().extension() == ".dat") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<test_case> all;
  for (const auto& f : files) {
    auto cases = read_cases(f);
    all.insert(all.end(), cases.begin(), cases.end());
  }
  return all;
}

// The printed tree, or a line naming the broken invariant in its place (so
// that the case fails whatever was expected).
std::string tree_of(const test_case& c) {
  auto doc = html::parse(c.data);
  std::string broken = html::testing::check_invariants(*doc);
  if (!broken.empty()) return "BROKEN TREE: " + broken + "\n";
  return html::dump_tree(*doc);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <dir> <deviations> <known failures>\n", argv[0]);
    return 2;
  }
  std::vector<test_case> all = read_all(argv[1]);
  std::string mode = argv[2];
  if (mode == "--show" && argc == 5) {
    for (const auto& c : all) {
      if (c.file == argv[3] && c.index == std::atoi(argv[4])) {
        std::printf("#data\n%s\n#expected\n%s#ours\n%s", c.data.c_str(), c.expected.c_str(),
                    tree_of(c).c_str());
      }
    }
    return 0;
  }
  if (mode == "--failing") {
    for (const auto& c : all) {
      if (c.skipped) continue;
      std::string ours = tree_of(c);
      if (ours == c.expected) continue;
      std::printf("=== %s %d\nrule: ?\n--- output\n%s\n", c.file.c_str(), c.index, ours.c_str());
    }
    return 0;
  }
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <dir> <deviations> <known failures>\n", argv[0]);
    return 2;
  }
  auto deviations = read_list(argv[2]);
  auto known = read_list(argv[3]);
  int passed = 0, deviated = 0, failed = 0, known_failed = 0, skipped = 0;
  for (const auto& c : all) {
    if (c.skipped) {
      // Still parsed as a document: it must give a well-formed tree.
      std::string broken = html::testing::check_invariants(*html::parse(c.data));
      if (!broken.empty()) {
        ++failed;
        std::printf("FAIL %s #%d (skipped case): %s\n", c.file.c_str(), c.index, broken.c_str());
      }
      ++skipped;
      continue;
    }
    std::string ours = tree_of(c);
    case_key key{c.file, c.index};
    if (auto d = deviations.find(key); d != deviations.end()) {
      if (ours == d->second.output) {
        ++deviated;
        continue;
      }
      ++failed;
      std::printf("FAIL %s #%d: output differs from the listed deviation (%s)\n#data\n%s\n#listed\n%s#ours\n%s\n",
                  c.file.c_str(), c.index, d->second.reason.c_str(), c.data.c_str(),
                  d->second.output.c_str(), ours.c_str());
      continue;
    }
    if (ours == c.expected) {
      ++passed;
      if (known.count(key)) {
        std::printf("NOTE %s #%d passes now; remove it from the known failures\n", c.file.c_str(), c.index);
      }
      continue;
    }
    if (known.count(key)) {
      ++known_failed;
      continue;
    }
    ++failed;
    std::printf("FAIL %s #%d\n#data\n%s\n#expected\n%s#ours\n%s\n", c.file.c_str(), c.index,
                c.data.c_str(), c.expected.c_str(), ours.c_str());
  }
  std::printf("tree construction: %d passed, %d expected deviations, %d failed, %d known failures, %d skipped\n",
              passed, deviated, failed, known_failed, skipped);
  return failed == 0 ? 0 : 1;
}
