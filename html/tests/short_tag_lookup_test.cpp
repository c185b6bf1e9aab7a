#include "tree/short_tag_lookup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace html::tree {
namespace {

// The short-name table answers as the full lookup does: for every known
// name, and for the names one byte away from one (any byte, NUL included,
// changed, appended or cut), which share its leading bytes.
TEST(ShortTagLookup, AgreesWithTheFullLookup) {
  for (std::size_t t = 1; t < k_tag_count; ++t) {
    const std::string name(tag_name(static_cast<tag>(t)));
    EXPECT_EQ(lookup_tag_fast(name), static_cast<tag>(t)) << name;
    std::vector<std::string> near = {name.substr(0, name.size() - 1), name + name};
    for (int b = 0; b < 256; ++b) {
      std::string changed = name;
      changed.back() = static_cast<char>(b);
      near.push_back(changed);
      near.push_back(name + static_cast<char>(b));
    }
    for (const std::string& s : near) EXPECT_EQ(lookup_tag_fast(s), lookup_tag(s)) << name << " / " << s;
  }
  EXPECT_EQ(lookup_tag_fast(""), tag::unknown);
  EXPECT_EQ(lookup_tag_fast("customelement"), tag::unknown);
}

}  // namespace
}  // namespace html::tree
