// The tokenizer keeps the texts it rewrites in whatever text store it is
// given, not only a document: texts as written stay views into the input,
// rewritten ones are the store's copies, alive as long as the store.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "html/tokenizer.h"
#include "text_store.h"

namespace html {
namespace {

bool within(std::string_view part, std::string_view whole) {
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

TEST(TokenizerTexts, RewrittenTextsComeFromTheStoreOthersFromTheInput) {
  const std::string input = "<P class=a&amp;b id=plain>x&lt;y<!--c-->";
  testing::text_store texts;
  std::vector<token> tokens;
  std::vector<token_attribute> attrs;
  {
    tokenizer tok(input, texts);
    for (token t = tok.next(); t.type != token_type::end_of_file; t = tok.next()) {
      if (t.type == token_type::start_tag) attrs.assign(t.attributes.begin(), t.attributes.end());
      tokens.push_back(t);
    }
  }  // the views outlive the tokenizer: they belong to the input and the store
  ASSERT_EQ(tokens.size(), 3u);
  EXPECT_EQ(tokens[0].name, "p");
  EXPECT_TRUE(texts.owns(tokens[0].name));  // lower-cased: a copy
  ASSERT_EQ(attrs.size(), 2u);
  EXPECT_EQ(attrs[0].name, "class");
  EXPECT_TRUE(within(attrs[0].name, input));
  EXPECT_EQ(attrs[0].value, "a&b");
  EXPECT_TRUE(texts.owns(attrs[0].value));  // a reference decoded: a copy
  EXPECT_EQ(attrs[1].value, "plain");
  EXPECT_TRUE(within(attrs[1].value, input));
  EXPECT_EQ(tokens[1].data, "x<y");
  EXPECT_TRUE(texts.owns(tokens[1].data));
  EXPECT_EQ(tokens[2].data, "c");
  EXPECT_TRUE(within(tokens[2].data, input));
  // Nothing else was copied (in whatever order the tokenizer finishes them).
  std::vector<std::string> asked(texts.texts().begin(), texts.texts().end());
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<std::string>{"a&b", "p", "x<y"}));
}

}  // namespace
}  // namespace html
