// The cloud's answer to an analysis request: one JSON object whose "hit",
// "score", "header", "categories", "hits", "id", "v", "err" and
// "verbose_hits" become the query record's verdict and members of the
// details JSON.
//
// The answer is network data: nothing in it can throw out of here. A text
// that is no JSON object, or whose "hit", "score" or category members hold a
// value of the wrong kind (a text, array or object), leaves the verdict
// empty (hit 0, score 0, no category) with the status "Error: jsonNotValid".
// JSON nesting is capped by the reader; work is linear in the answer size.
// One query, one thread.
#pragma once

#include <cstdio>

#include "common/json_compat.h"
#include "common/sstring.h"
#include "engines/rtda/rtda_query.h"

namespace nsEmlModules {

// Where a response is logged: the kept value (logging on) and the log file.
struct SRTDAResponseLog {
  bool logging = false;   // response logging switch
  FILE* file = nullptr;   // the session's log file, or null
  const char* path = "";  // the message's file path, for the log lines
};

// 0 when the answer was used; -50 for an empty text or one that is no JSON
// object (or holds a member of the wrong kind).
int32_t interpretRTDAResponse(SRTDAQuery& query, const ascommon::sstring& answer, Json::Value& details,
                              const SRTDAResponseLog& log);

}  // namespace nsEmlModules
