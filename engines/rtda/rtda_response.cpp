/*
 * Turns the cloud's answer text into the verdict fields of a query record and members of the
 * details JSON. interpretRTDAResponse parses the text, offers the object to the answer cache,
 * keeps it for logging, and only then lets readVerdict copy its members, so cache and log also see
 * objects that readVerdict goes on to reject. A throw inside readVerdict leads to clearVerdict,
 * which resets the fields already written. Both walk the kCategories table, so a category added
 * there is read and cleared alike.
 */
#include "engines/rtda/rtda_response.h"

#include <cstring>
#include <string>

#include "common/as_services.h"
#include "engines/rtda/rtda_cache.h"

namespace nsEmlModules {

using namespace jsoncompat::literals;

namespace {

// Answer text reaches a trace only capped.
constexpr size_t kTraceCap = 512;

void setText(ascommon::sstring& text, const std::string& value) { text.assign(value.data(), value.size()); }

// Ties a JSON member to the query field it fills, through a pointer to member, and to the line
// traced on a hit. A null subcategories list means the category has none.
struct SCategoryRule {
  const char* member;
  SRTDACategory SRTDAQuery::*field;
  const char* trace;
  const char* const* subcategories;
};

// The closing nullptr ends the loop in readVerdict; a name placed after it would not be read.
constexpr const char* kPhishingSubs[] = {"spear_phishing", "financial_phishing", nullptr};
constexpr const char* kScamSubs[] = {"employment", "nigerian", "lottery", "stock", "pharma", "dating", "porn", nullptr};

constexpr SCategoryRule kCategories[] = {
    {"phishing", &SRTDAQuery::phishing, "[RTDA] Phishing url\n", kPhishingSubs},
    {"malware", &SRTDAQuery::malware, "[RTDA] malware url\n", nullptr},
    {"marketing", &SRTDAQuery::marketing, "[RTDA] marketing message \n", nullptr},
    {"scam", &SRTDAQuery::scam, "[RTDA] scam message \n", kScamSubs},
    {"extortion", &SRTDAQuery::extortion, "[RTDA] extortion message \n", nullptr},
    {"ndr", &SRTDAQuery::ndr, "[RTDA] ndr message \n", nullptr},
};

// The verdict members, which throw for values of the wrong kind; the
// caller turns that into the failure status.
void readVerdict(SRTDAQuery& query, const Json::Value& root, Json::Value& details) {
  const Json::Value& categories = jsoncompat::member(root, "categories");
  if (!categories.isNull() && !categories.isBool()) {
    for (const SCategoryRule& rule : kCategories) {
      // Only the value 1 sets a category; 0 or 2 skips it together with its subcategories.
      if (jsoncompat::asInt(jsoncompat::member(categories, rule.member)) != 1) continue;
      SRTDACategory& category = query.*rule.field;
      category.flag = 1;
      AS_TRACE(AS_TRACE_ERROR, "%s", rule.trace);
      for (const char* const* sub = rule.subcategories; sub && *sub; ++sub) {
        if (jsoncompat::asInt(jsoncompat::member(categories, *sub)) != 1) continue;
        // Names are joined in table order, each followed by a space: "dating" and "lottery" both 1
        // give "lottery dating ".
        category.text.append(*sub, std::strlen(*sub));
        category.text.append(" ", 1);
      }
    }
  }
  query.hit = jsoncompat::asInt(jsoncompat::member(root, "hit"));
  details["hit"_key] = query.hit;

  for (const char* name : {"hits", "id", "v"}) {
    const Json::Value& value = jsoncompat::member(root, name);
    if (!value.isNull() && !value.isBool()) details[name] = value;
  }

  const Json::Value& header = jsoncompat::member(root, "header");
  if (header.isString() && !header.asString().empty()) {
    setText(query.statusText, header.asString());
  } else {
    setText(query.statusText, "noHeader");
    std::string whole = jsoncompat::StyledWriter().write(root);
    // The cut counts bytes: an answer written as 2000 bytes is traced as its first 512, which may
    // split a UTF-8 character.
    if (whole.size() > kTraceCap) whole.resize(kTraceCap);
    AS_TRACE(AS_TRACE_INFO, "no header = %s\n", whole.c_str());
  }

  const Json::Value& score = jsoncompat::member(root, "score");
  // Has to follow the reading of "hit": a null score is derived from it, so hit 1 gives 1000 and
  // hit 0 gives 0.
  if (score.type() == Json::intValue || score.type() == Json::uintValue) query.score = jsoncompat::asInt(score);
  else if (score.isNull()) query.score = query.hit != 0 ? 1000 : 0;  // the default is an integer too

  const Json::Value& err = jsoncompat::member(root, "err");
  if (!err.isNull() && !err.isBool()) {
    details["err"_key] = err;
    // Narrower than answerReportsError: a text or number in "err" is copied to the details but
    // does not set errorReported.
    if ((err.isArray() || err.isObject()) && err.size() > 0) query.errorReported = 1;
  }

  const Json::Value& verbose = jsoncompat::member(root, "verbose_hits");
  if (verbose.isString() && !verbose.asString().empty()) setText(query.verboseHits, verbose.asString());
}

// Needed because readVerdict can throw halfway: with "phishing" 1 and a "malware" value that
// throws, the phishing flag is already set. The status text is left to the caller.
void clearVerdict(SRTDAQuery& query) {
  query.hit = 0;
  query.score = 0;
  query.errorReported = 0;
  for (const SCategoryRule& rule : kCategories) query.*rule.field = SRTDACategory{};
  setText(query.verboseHits, "");
}

}  // namespace

bool answerReportsError(const Json::Value& root) {
  if (!root.isObject()) return false;
  const Json::Value& err = root["err"];
  switch (err.type()) {
    case Json::nullValue:
      return false;
    case Json::booleanValue:
      return err.asBool();
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
      return err.asDouble() != 0.0;
    case Json::stringValue:
      return !err.asString().empty();
    default:
      // Arrays and objects end up here: [] and {} report no error, ["x"] does.
      return err.size() > 0;
  }
}

// "errParseJson" tells the outcomes apart: 0 for a used answer, 1 for a text that is no JSON
// object, 2 for an object whose members could not be read. An empty answer returns before the
// query or the details are touched.
int32_t interpretRTDAResponse(SRTDAQuery& query, const ascommon::sstring& answer, Json::Value& details,
                              const SRTDAResponseLog& log, const SRTDACacheFeed& feed) {
  if (answer.empty()) return -50;
  details["errParseJson"_key] = 0;
  Json::Value root;
  bool parsed = false;
  try {
    parsed = jsoncompat::parse(answer.c_str(), answer.length(), root, true) && jsoncompat::isObject(root);
  } catch (const std::exception&) {
    parsed = false;  // nested too deep
  }
  if (parsed) {
    if (feed.cache && query.request && !answerReportsError(root))
      feed.cache->AddData(*query.request, root, feed.addLegit);
    if (log.logging) {
      // The answer is kept on the query even when no log file is open.
      query.response = root;
      if (log.file)
        std::fprintf(log.file, "[%s]\nRESPONSE JSON = %s\n", log.path,
                     jsoncompat::StyledWriter().write(root).c_str());
    }
    try {
      readVerdict(query, root, details);
      return 0;
    } catch (const std::exception& e) {
      // A member of the wrong kind: the answer carries no verdict.
      AS_TRACE(AS_TRACE_WARNING, "[RTDA] unusable cloud answer: %s\n", e.what());
      clearVerdict(query);
      // "hit" may have reached the details before a later member threw, so it is taken out again.
      details.removeMember("hit");
      setText(query.statusText, "Error: jsonNotValid");
      details["errParseJson"_key] = 2;
      return -50;
    }
  }
  if (log.logging && log.file)
    std::fprintf(log.file, "[%s]\n[error] parsing JSON response = %.*s\n", log.path,
                 static_cast<int>(answer.length()), answer.c_str());
  query.hit = 0;
  setText(query.statusText, "Error: jsonNotValid");
  details["errParseJson"_key] = 1;
  return -50;
}

}  // namespace nsEmlModules
