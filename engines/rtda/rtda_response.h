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
// One query, one thread (the answer cache locks itself).
//
// The local answer cache is fed with every answer that parses as an object,
// except one that reports an error ("err" not empty): such an answer names
// no hits, and feeding it would drop the message's good entries.
#pragma once

#include <cstdio>

#include "common/json_compat.h"
#include "common/sstring.h"
#include "engines/rtda/rtda_query.h"

class CRtdaCache;

namespace nsEmlModules {

// Where a response is logged: the kept value (logging on) and the log file.
struct SRTDAResponseLog {
  bool logging = false;   // response logging switch
  FILE* file = nullptr;   // the session's log file, or null
  const char* path = "";  // the message's file path, for the log lines
};

// Where a parsed answer is stored: the filter's answer cache (null: off) and
// its check-before-query switch, which stores clean messages' fingerprints.
struct SRTDACacheFeed {
  CRtdaCache* cache = nullptr;
  bool addLegit = false;
};

// Whether an answer's "err" member reports an error: a non-empty text, array
// or object, true, or a number other than 0.
bool answerReportsError(const Json::Value& root);

// 0 when the answer was used; -50 for an empty text or one that is no JSON
// object (or holds a member of the wrong kind).
int32_t interpretRTDAResponse(SRTDAQuery& query, const ascommon::sstring& answer, Json::Value& details,
                              const SRTDAResponseLog& log, const SRTDACacheFeed& feed = SRTDACacheFeed());

}  // namespace nsEmlModules
