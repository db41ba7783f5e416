// The message of the system exception that f throws, or "<nothing thrown>":
// a table of failure cases compares texts in one expectation each.
#pragma once

#include <string>

#include "common/as_exceptions.h"

namespace orvel_test {

template <typename F>
std::string thrownText(F&& f) {
  try {
    f();
  } catch (const ASException& e) {
    return e.what();
  }
  return "<nothing thrown>";
}

}  // namespace orvel_test
