// Text and HTML-style writers of the cloud-query sequence: the HTML trace
// sign (21320..21322), the commonest colours and font sizes (21323..21325)
// and the character statistics (21234). Not built yet: they write nothing.
#include "engines/clouddata/cloudutils.h"

namespace CloudUtils {

int32_t setHtmlTraceSign(CPartsContainer*, BBInt*) { return 0; }

int32_t setHtmlTextColors(CPartsContainer*, BBInt*) { return 0; }

int32_t setHtmlBackgroundColors(CPartsContainer*, BBInt*) { return 0; }

int32_t setHtmlFontSizes(CPartsContainer*, BBInt*) { return 0; }

int32_t setCharacterStatistics(HeaderMap*, CPartsContainer*, BBInt*, ascommon::CStringConversion*) { return 0; }

}  // namespace CloudUtils
