// The shape test of the part-shape heuristics, over a part body's summary
// letters ('B' begin, 'E' end, 'N' line end, content letters A H I J U W).
// One left-to-right scan; never reads past the given length.
#pragma once

#include <cstddef>

namespace generalheur {

// 'B', any number of 'N', 'E'.
bool summaryIsBlank(const char* summary, size_t length);

// 'B', any 'N', then n lines of 1 to 100 content letters separated by 1 to
// 11 'N', any 'N', 'E'. n >= 1.
bool summaryHasLines(const char* summary, size_t length, int n);

}  // namespace generalheur
