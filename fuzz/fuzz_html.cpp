// HTML with its DOM and CSS, as the parts breaker runs them: the parser
// with the summary and the styled tree listening, the styles applied, the
// visible text and the parser's texts taken.
#include <cstdint>

#include "common/sstring.h"
#include "engines/htmlparser2/dom_tree.h"
#include "engines/htmlparser2/html_parser2.h"
#include "engines/summarize/html_summary2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CHTMLParser2 parser;
  CHtmlSummary2 summary(nullptr);
  HTMLDOMTree tree;
  parser.addListener(&summary);
  parser.addListener(&tree);
  parser.parseBuffer(reinterpret_cast<const char*>(data), size, true, true, size & 1);
  tree.applyStyles();
  ascommon::sstring visible;
  size_t length = 0;
  tree.getAllTextCSSProperty(visible, &length);
  parser.getAllText(&length);
  parser.getAllTextInterpretted2Forms(&length);
  parser.clearListeners();
  return 0;
}
