// Table tests of the bound rules over real messages (HeurHandleWorld), and
// multipart messages built from their parts.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engines/codeheur/heuristics/heur_world.h"

namespace orvel_test {

// One row of a rule's table test: the rule, the message, its answer, and why.
struct RuleCase {
  const char* rule;
  std::string message;
  float expected;
  const char* why;
};

class RuleWorld : public HeurHandleWorld {
 protected:
  float rule(const char* name, void* handle, CAFeature* feature = nullptr) {
    EXPECT_TRUE(engine_->hasHeuristic(name)) << name << " is not bound";
    return run(name, handle, feature);
  }
  float rule(const char* name, const std::string& message, CAFeature* feature = nullptr) {
    return rule(name, context(message), feature);
  }
  template <size_t N>
  void expectAll(const RuleCase (&cases)[N]) {
    for (const RuleCase& c : cases) EXPECT_EQ(rule(c.rule, c.message), c.expected) << c.rule << ": " << c.why;
  }
};

// A multipart message of the given type: each part is its headers (lines
// without CRLF) and body.
struct MimePart {
  std::vector<std::string> headers;
  std::string body;
};
inline std::string multipart(const std::vector<std::string>& headers, const std::string& subtype,
                             const std::vector<MimePart>& parts) {
  std::vector<std::string> all = headers;
  all.push_back("MIME-Version: 1.0");
  all.push_back("Content-Type: multipart/" + subtype + "; boundary=\"b0undary\"");
  std::string body;
  for (const MimePart& p : parts) {
    body += "--b0undary\r\n";
    for (const std::string& h : p.headers) body += h + "\r\n";
    body += "\r\n" + p.body + "\r\n";
  }
  body += "--b0undary--\r\n";
  return message(all, body);
}

}  // namespace orvel_test
