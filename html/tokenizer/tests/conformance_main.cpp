// Runs the html5lib tokenizer suite: every case in every listed initial
// state, compared token by token (parse errors are not compared). Cases that
// differ because of this tokenizer's deliberate rules are listed, with the
// rule, in the deviation file; a listed case that stops deviating fails the
// run as much as an unlisted case that deviates.
//
// Usage: html_tokenizer_conformance <data dir> <deviation file> [--list]
//   --list  prints every deviating case as a deviation-file line

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "html/tokenizer.h"
#include "text_store.h"
#include "json.h"

namespace {

struct state_name {
  std::string_view name;
  html::tokenizer_state state;
};
// Maps the names used in a case's "initialStates" to tokenizer states. The match is exact, and
// main counts a name that is not here as a failure.
constexpr state_name k_states[] = {
    {"Data state", html::tokenizer_state::data},
    {"PLAINTEXT state", html::tokenizer_state::plaintext},
    {"RCDATA state", html::tokenizer_state::rcdata},
    {"RAWTEXT state", html::tokenizer_state::rawtext},
    {"Script data state", html::tokenizer_state::script_data},
    {"CDATA section state", html::tokenizer_state::cdata_section},
};

// Binary mode keeps CR LF pairs and other bytes as they are on disk. A file that cannot be opened
// comes back as an empty string.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Readable, unambiguous form of a byte string for token lines.
std::string quote(std::string_view s) {
  std::string out = "\"";
  // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative and pass
  // the "< 0x20" test. As it is, UTF-8 sequences are copied through unchanged.
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out + "\"";
}

// Turns each "\uHHHH" into the code point's bytes (the suite's second round
// of unescaping for doubleEscaped cases).
std::string unescape_u(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 5 < s.size() + 0 && s[i + 1] == 'u') {
      const unsigned cp = static_cast<unsigned>(std::stoul(std::string(s.substr(i + 2, 4)), nullptr, 16));
      unsigned full = cp;
      // A high surrogate joins a low one that directly follows: D83D and DE00 give 0x10000 + (0x3D
      // << 10) + 0x200 = 0x1F600. Without a partner the surrogate goes to append_utf8 alone, which
      // writes it as 3 bytes.
      if (cp >= 0xD800 && cp <= 0xDBFF && i + 11 < s.size() + 0 && s[i + 6] == '\\' && s[i + 7] == 'u') {
        const unsigned low = static_cast<unsigned>(std::stoul(std::string(s.substr(i + 8, 4)), nullptr, 16));
        if (low >= 0xDC00 && low <= 0xDFFF) {
          full = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          i += 6;
        }
      }
      json::append_utf8(out, full);
      // Together with the loop's own step this passes the 6 bytes of one escape, or 12 when a pair
      // has already added 6.
      i += 5;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

using attribute_list = std::vector<std::pair<std::string, std::string>>;

// Takes the attributes by value because it sorts them. The suite gives them as a JSON object,
// whose member order means nothing, so both sides are put in name order. The sort is stable, which
// leaves repeated names in source order.
std::string start_tag_line(std::string_view name, attribute_list attrs, bool self_closing) {
  std::stable_sort(attrs.begin(), attrs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string line = "StartTag ";
  line += quote(name);
  line += " {";
  for (const auto& [k, v] : attrs) {
    line += ' ';
    line += quote(k);
    line += '=';
    line += quote(v);
  }
  line += " }";
  if (self_closing) line += " self-closing";
  return line;
}

// A missing part prints as null and an empty one as a pair of quotes, so the two do not compare
// equal.
std::string doctype_line(std::string_view name, bool has_name, std::string_view pub, bool has_pub,
                         std::string_view sys, bool has_sys, bool correct) {
  std::string line = "DOCTYPE ";
  line += has_name ? quote(name) : "null";
  line += ' ';
  line += has_pub ? quote(pub) : "null";
  line += ' ';
  line += has_sys ? quote(sys) : "null";
  line += correct ? " correct" : " quirks";
  return line;
}

std::string tagged(std::string_view kind, std::string_view text) {
  std::string line(kind);
  line += ' ';
  line += quote(text);
  return line;
}

// Adjacent character tokens are one token in the suite.
void push_characters(std::vector<std::string>& lines, std::string& pending) {
  if (!pending.empty()) {
    lines.push_back(tagged("Character", pending));
    pending.clear();
  }
}

// The deliberate rules whose effect on a case the runner can undo, so that a
// listed case must match the suite once the rule's effect is taken out: it
// deviates for the listed reason and for nothing else.
enum class rule { none, repeated_attributes_kept, nul_kept_in_names_and_values };

// Replaces each NUL with the three UTF-8 bytes of U+FFFD, so "a", NUL, "b" grows from 3 bytes to
// 5.
std::string nul_as_replacement(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\0') out += "\xEF\xBF\xBD";
    else out.push_back(c);
  }
  return out;
}

// Produces one line per token, in the same format as expected_tokens, so that main can compare the
// two lists directly. With rule::none the lines show what the tokenizer really did; another rule
// changes only the start tag lines.
std::vector<std::string> tokenize(std::string_view input, html::tokenizer_state initial, const std::string* last_tag,
                                  rule undo) {
  // Declared before the tokenizer that refers to it, so it is destroyed after it. The returned
  // lines are strings of their own and need neither.
  html::testing::text_store texts;
  html::tokenizer tok(input, texts);
  if (last_tag != nullptr) tok.set_last_start_tag(*last_tag);
  tok.switch_to(initial);
  std::vector<std::string> lines;
  std::string chars;
  // Bounded: every token but EOF consumes input, so the count cannot pass
  // the input size by much; the guard turns a hang into a visible failure.
  for (std::size_t guard = 0; guard <= input.size() + 16; ++guard) {
    const html::token t = tok.next();
    if (t.type == html::token_type::character) {
      // An empty token would vanish when joined to its neighbours. This extra line makes the case
      // differ from what the suite expects.
      if (t.data.empty()) lines.push_back("EMPTY CHARACTER TOKEN");
      chars += t.data;
      continue;
    }
    // Text has to go out before the token that ended it. This also covers end of file, so nothing
    // is pending when the function returns there.
    push_characters(lines, chars);
    switch (t.type) {
      case html::token_type::end_of_file: return lines;
      case html::token_type::start_tag: {
        attribute_list attrs;
        for (const auto& a : t.attributes) {
          std::string name(a.name), value(a.value);
          if (undo == rule::nul_kept_in_names_and_values) {
            name = nul_as_replacement(name);
            value = nul_as_replacement(value);
          }
          // Keeps the first attribute of each name, as the suite expects: x=1 x=2 leaves x="1".
          // The search runs over the names already accepted for this tag.
          if (undo == rule::repeated_attributes_kept &&
              std::any_of(attrs.begin(), attrs.end(), [&](const auto& p) { return p.first == name; })) {
            continue;
          }
          attrs.emplace_back(std::move(name), std::move(value));
        }
        const std::string name = undo == rule::nul_kept_in_names_and_values ? nul_as_replacement(t.name)
                                                                          : std::string(t.name);
        lines.push_back(start_tag_line(name, std::move(attrs), t.self_closing));
        break;
      }
      case html::token_type::end_tag: lines.push_back(tagged("EndTag", t.name)); break;
      case html::token_type::comment: lines.push_back(tagged("Comment", t.data)); break;
      case html::token_type::doctype:
        // The suite records whether a doctype is correct, the opposite of force_quirks, hence the
        // negation.
        lines.push_back(doctype_line(t.name, t.has_name, t.public_id, t.has_public_id, t.system_id,
                                     t.has_system_id, !t.force_quirks));
        break;
      case html::token_type::character: break;
    }
  }
  lines.push_back("NO END OF FILE");
  return lines;
}

// Reads the suite's token arrays, whose first item names the kind and whose other items depend on
// it. It shares the line builders with tokenize, so a difference between the lists comes from the
// tokens and not from the formatting.
std::vector<std::string> expected_tokens(const json::value& output, bool double_escaped) {
  auto str = [&](const json::value& v) { return double_escaped ? unescape_u(v.text) : v.text; };
  std::vector<std::string> lines;
  std::string chars;
  for (const json::value& tok : output.items) {
    const std::string& kind = tok.items[0].text;
    if (kind == "Character") {
      chars += str(tok.items[1]);
      continue;
    }
    push_characters(lines, chars);
    if (kind == "StartTag") {
      attribute_list attrs;
      const json::value& obj = tok.items[2];
      for (std::size_t i = 0; i < obj.keys.size(); ++i) {
        attrs.emplace_back(double_escaped ? unescape_u(obj.keys[i]) : obj.keys[i], str(obj.items[i]));
      }
      // The fourth item is optional; a start tag without it is not self-closing.
      const bool self_closing = tok.items.size() > 3 && tok.items[3].boolean;
      lines.push_back(start_tag_line(str(tok.items[1]), std::move(attrs), self_closing));
    } else if (kind == "EndTag") {
      lines.push_back(tagged("EndTag", str(tok.items[1])));
    } else if (kind == "Comment") {
      lines.push_back(tagged("Comment", str(tok.items[1])));
    } else if (kind == "DOCTYPE") {
      // A JSON null means that the part is absent, while an empty string means present but empty.
      // The flag carries that difference to doctype_line.
      auto opt = [&](const json::value& v, bool& has) {
        has = v.type == json::value::kind::string;
        return has ? str(v) : std::string();
      };
      bool hn = false, hp = false, hs = false;
      const std::string name = opt(tok.items[1], hn), pub = opt(tok.items[2], hp), sys = opt(tok.items[3], hs);
      lines.push_back(doctype_line(name, hn, pub, hp, sys, hs, tok.items[4].boolean));
    } else {
      // tokenize has no such line, so a kind this reader does not know makes the case fail instead
      // of being dropped.
      lines.push_back(tagged("UNKNOWN TOKEN KIND", kind));
    }
  }
  // The loop flushes text only when another token follows, so text at the end of the list is
  // flushed here.
  push_characters(lines, chars);
  return lines;
}

// Keys of the deviation file: tabs and line breaks in descriptions escaped.
std::string one_line(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out.push_back(c);
  }
  return out;
}

std::string print_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += "      " + l + "\n";
  return out;
}

}  // namespace

// Loads the deviations, runs each case in each of its states, then reports entries that matched no
// case. Returns 2 when the arguments or the setup are unusable, 1 when anything failed or is
// stale, and 0 otherwise; expected deviations do not affect the result.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <data dir> <deviation file> [--list]\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const bool list = argc > 3 && std::string_view(argv[3]) == "--list";

  // file \t description \t state \t reason
  struct deviation {
    rule undo = rule::none;
    // Set once a case with this key has run; entries still false at the end are reported as
    // unknown.
    bool seen = false;
  };
  std::map<std::string, deviation> deviations;
  {
    std::istringstream in(read_file(argv[2]));
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1), t3 = line.find('\t', t2 + 1);
      if (t3 == std::string::npos) {
        std::fprintf(stderr, "bad deviation line: %s\n", line.c_str());
        return 2;
      }
      // The reason starts with the rule's name.
      const std::string reason = line.substr(t3 + 1);
      rule undo = rule::none;
      if (reason.starts_with("repeated-attributes-kept")) undo = rule::repeated_attributes_kept;
      if (reason.starts_with("nul-kept-in-names-and-values")) undo = rule::nul_kept_in_names_and_values;
      if (undo == rule::none) {
        std::fprintf(stderr, "deviation line without a known rule: %s\n", line.c_str());
        return 2;
      }
      // The key is the first three fields with their tabs, which must equal the key built for each
      // case below. If a key is listed twice, the first entry stays.
      deviations.emplace(line.substr(0, t3), deviation{undo, false});
    }
  }

  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().extension() == ".test") files.push_back(e.path());
  }
  // Directory order is unspecified; sorting keeps the report the same from run to run.
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    std::fprintf(stderr, "no .test files in %s\n", dir.c_str());
    return 2;
  }

  int passed = 0, deviating = 0, failed = 0, stale = 0;
  for (const auto& path : files) {
    const std::string file = path.filename().string();
    // Owns the parsed tree for the whole pass over this file: the cases and last_tag point into
    // it. A file that does not parse counts as one failure, and the others still run.
    auto doc = json::parse(read_file(path));
    if (!doc) {
      std::fprintf(stderr, "%s: %s\n", file.c_str(), doc.error().message.c_str());
      ++failed;
      continue;
    }
    // xmlViolation.test keeps its cases under another key: they assume the
    // DOM-to-infoset coercion, which an HTML tokenizer does not apply.
    const json::value* tests = doc->find("tests");
    if (tests == nullptr) {
      std::printf("%s: no \"tests\" member, not run\n", file.c_str());
      continue;
    }
    for (const json::value& test : tests->items) {
      const bool double_escaped = test.find("doubleEscaped") != nullptr && test.find("doubleEscaped")->boolean;
      const std::string description = test.find("description")->text;
      const std::string input =
          double_escaped ? unescape_u(test.find("input")->text) : test.find("input")->text;
      const json::value* last = test.find("lastStartTag");
      const std::string* last_tag = last != nullptr && last->type == json::value::kind::string ? &last->text : nullptr;
      // The default for a case without "initialStates"; when the member is present, its list
      // replaces this one.
      std::vector<std::string> states = {"Data state"};
      if (const json::value* s = test.find("initialStates")) {
        states.clear();
        for (const auto& v : s->items) states.push_back(v.text);
      }
      const std::vector<std::string> expected = expected_tokens(*test.find("output"), double_escaped);
      for (const std::string& state : states) {
        const auto it = std::find_if(std::begin(k_states), std::end(k_states),
                                     [&](const state_name& n) { return n.name == state; });
        if (it == std::end(k_states)) {
          std::printf("FAIL %s: %s: unknown state %s\n", file.c_str(), description.c_str(), state.c_str());
          ++failed;
          continue;
        }
        const std::vector<std::string> actual = tokenize(input, it->state, last_tag, rule::none);
        // The state is part of the key, so a case that deviates in two states needs two entries.
        // Escaping the description keeps its own tabs from being taken for separators.
        const std::string key = std::string(file).append("\t").append(one_line(description)).append("\t").append(state);
        const auto dev = deviations.find(key);
        const bool same = actual == expected;
        if (dev != deviations.end()) {
          dev->second.seen = true;
          // A second run with the listed rule's effect removed. It matters only if the plain run
          // differs: equal to the suite then means an expected deviation, unequal means that
          // something besides the rule is at work.
          const std::vector<std::string> undone = tokenize(input, it->state, last_tag, dev->second.undo);
          if (same) {
            std::printf("STALE (listed as deviation, now passes) %s | %s | %s\n", file.c_str(),
                        one_line(description).c_str(), state.c_str());
            ++stale;
          } else if (undone != expected) {
            std::printf("FAIL (deviates beyond its listed rule) %s | %s | %s\n  expected:\n%s  actual, rule undone:\n%s",
                        file.c_str(), one_line(description).c_str(), state.c_str(), print_lines(expected).c_str(),
                        print_lines(undone).c_str());
            ++failed;
          } else {
            ++deviating;
          }
          // A listed case is fully counted by now and must not reach the pass and fail counts
          // below.
          continue;
        }
        if (same) {
          ++passed;
          continue;
        }
        ++failed;
        if (list) {
          // The "?" holds the place of the reason. It names no known rule, so the line is refused
          // on loading until a rule's name replaces it. The case still counts as failed in this
          // mode.
          std::printf("%s\t?\n", key.c_str());
        } else {
          std::printf("FAIL %s | %s | %s\n  input: %s\n  expected:\n%s  actual:\n%s", file.c_str(),
                      one_line(description).c_str(), state.c_str(), quote(input).c_str(),
                      print_lines(expected).c_str(), print_lines(actual).c_str());
        }
      }
    }
  }
  // Catches entries whose file, description or state no longer matches a case that was run, which
  // would otherwise stay in the list unnoticed.
  for (const auto& [key, dev] : deviations) {
    if (!dev.seen) {
      std::printf("UNKNOWN deviation entry (no such case): %s\n", one_line(key).c_str());
      ++stale;
    }
  }
  std::printf("passed %d, expected deviations %d, failed %d, stale deviation entries %d\n", passed, deviating,
              failed, stale);
  return failed == 0 && stale == 0 ? 0 : 1;
}
