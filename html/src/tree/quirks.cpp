// Quirks and limited-quirks mode from the doctype token.
#include <algorithm>
#include <array>

#include "base/ascii.h"
#include "tree/tree_builder.h"

namespace html::tree {

namespace {

// Public identifier prefixes that put a document in quirks mode (lower case).
constexpr std::array<std::string_view, 55> k_quirky_public_prefixes = {
    "+//silmaril//dtd html pro v0r11 19970101//",
    "-//as//dtd html 3.0 aswedit + extensions//",
    "-//advasoft ltd//dtd html 3.0 aswedit + extensions//",
    "-//ietf//dtd html 2.0 level 1//",
    "-//ietf//dtd html 2.0 level 2//",
    "-//ietf//dtd html 2.0 strict level 1//",
    "-//ietf//dtd html 2.0 strict level 2//",
    "-//ietf//dtd html 2.0 strict//",
    "-//ietf//dtd html 2.0//",
    "-//ietf//dtd html 2.1e//",
    "-//ietf//dtd html 3.0//",
    "-//ietf//dtd html 3.2 final//",
    "-//ietf//dtd html 3.2//",
    "-//ietf//dtd html 3//",
    "-//ietf//dtd html level 0//",
    "-//ietf//dtd html level 1//",
    "-//ietf//dtd html level 2//",
    "-//ietf//dtd html level 3//",
    "-//ietf//dtd html strict level 0//",
    "-//ietf//dtd html strict level 1//",
    "-//ietf//dtd html strict level 2//",
    "-//ietf//dtd html strict level 3//",
    "-//ietf//dtd html strict//",
    "-//ietf//dtd html//",
    "-//metrius//dtd metrius presentational//",
    "-//microsoft//dtd internet explorer 2.0 html strict//",
    "-//microsoft//dtd internet explorer 2.0 html//",
    "-//microsoft//dtd internet explorer 2.0 tables//",
    "-//microsoft//dtd internet explorer 3.0 html strict//",
    "-//microsoft//dtd internet explorer 3.0 html//",
    "-//microsoft//dtd internet explorer 3.0 tables//",
    "-//netscape comm. corp.//dtd html//",
    "-//netscape comm. corp.//dtd strict html//",
    "-//o'reilly and associates//dtd html 2.0//",
    "-//o'reilly and associates//dtd html extended 1.0//",
    "-//o'reilly and associates//dtd html extended relaxed 1.0//",
    "-//sq//dtd html 2.0 hotmetal + extensions//",
    "-//softquad software//dtd hotmetal pro 6.0::19990601::extensions to html 4.0//",
    "-//softquad//dtd hotmetal pro 4.0::19971010::extensions to html 4.0//",
    "-//spyglass//dtd html 2.0 extended//",
    "-//sun microsystems corp.//dtd hotjava html//",
    "-//sun microsystems corp.//dtd hotjava strict html//",
    "-//w3c//dtd html 3 1995-03-24//",
    "-//w3c//dtd html 3.2 draft//",
    "-//w3c//dtd html 3.2 final//",
    "-//w3c//dtd html 3.2//",
    "-//w3c//dtd html 3.2s draft//",
    "-//w3c//dtd html 4.0 frameset//",
    "-//w3c//dtd html 4.0 transitional//",
    "-//w3c//dtd html experimental 19960712//",
    "-//w3c//dtd html experimental 970421//",
    "-//w3c//dtd w3 html//",
    "-//w3o//dtd w3 html 3.0//",
    "-//webtechs//dtd mozilla html 2.0//",
    "-//webtechs//dtd mozilla html//",
};

}  // namespace

// Leaves quirks_ as it was when no rule applies. The identifiers are compared in any ASCII case,
// but the doctype name must be exactly "html".
void tree_builder::set_quirks_from(const token& d) {
  // An absent identifier becomes an empty view, which matches none of the texts below. Whether the
  // system identifier was present at all is a separate question, and it is asked through
  // has_system_id.
  std::string_view pub = d.has_public_id ? d.public_id : std::string_view{};
  std::string_view sys = d.has_system_id ? d.system_id : std::string_view{};
  // These two HTML 4.01 doctypes do not settle the mode by themselves: without a system identifier
  // they mean quirks, with one they mean limited quirks. That is why the result is kept and used
  // in both conditions.
  bool html4_loose = base::starts_with_ignoring_case(pub, "-//w3c//dtd html 4.01 frameset//") ||
                     base::starts_with_ignoring_case(pub, "-//w3c//dtd html 4.01 transitional//");
  // One match is enough, and the cheap tests come first, so the walk through the prefix table is
  // reached only when none of them has decided. The prefixes end before the language part, so
  // "-//W3C//DTD HTML 3.2//EN" matches the entry "-//w3c//dtd html 3.2//", while the texts
  // compared for equality must match to their last character.
  bool quirky = d.force_quirks || d.name != "html" ||
                base::equals_ignoring_case(pub, "-//w3o//dtd w3 html strict 3.0//en//") ||
                base::equals_ignoring_case(pub, "-/w3c/dtd html 4.0 transitional/en") ||
                base::equals_ignoring_case(pub, "html") ||
                base::equals_ignoring_case(sys, "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd") ||
                std::any_of(k_quirky_public_prefixes.begin(), k_quirky_public_prefixes.end(),
                            [pub](std::string_view p) { return base::starts_with_ignoring_case(pub, p); }) ||
                (!d.has_system_id && html4_loose);
  // Full quirks is tested first and wins over limited quirks. For example, "-//W3C//DTD HTML 4.01
  // Transitional//EN" with no system identifier stops here, while the same public identifier with
  // an ordinary system identifier falls through to the limited branch.
  if (quirky) {
    quirks_ = quirks_mode::quirks;
  } else if (base::starts_with_ignoring_case(pub, "-//w3c//dtd xhtml 1.0 frameset//") ||
             base::starts_with_ignoring_case(pub, "-//w3c//dtd xhtml 1.0 transitional//") ||
             (d.has_system_id && html4_loose)) {
    // The XHTML 1.0 doctypes get here with or without a system identifier; the HTML 4.01 ones need
    // it to be present.
    quirks_ = quirks_mode::limited_quirks;
  }
}

}  // namespace html::tree
