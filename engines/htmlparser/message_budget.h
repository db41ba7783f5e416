// CMessageBudget: the work one message may cost across all its parts.
//
// Each part is bounded on its own (an image's pixel cap, a DOM tree's match
// budget), but a message of many parts would multiply those bounds. The
// breaker makes one budget per message and hands it to every part it breaks;
// the parts take from it as they go:
// - image pixels: width x height of every image decoded, attachments and
//   the data: images of HTML parts alike, kImagePixels in all. An image
//   that does not fit what is left is not decoded (it stays a binary part
//   without a hash), and later smaller images may still fit;
// - style matching: node visits of HTMLDOMTree::applyStyles over all HTML
//   parts, kStyleVisits in all. Once they are spent the later parts' rules
//   are not matched (their text is still taken, unstyled).
// A message past a budget is still analysed; the skipped work is traced.
//
// No locking: the parts of one message are broken one after another, on one
// thread. Allocates nothing.
#pragma once

#include <cstdint>

#include "engines/htmlparser2/dom_tree.h"

namespace nsEmlComponents {

class CMessageBudget {
 public:
  // Two images at the library's pixel cap (4096 x 4096 each).
  static constexpr uint64_t kImagePixels = uint64_t{1} << 25;
  // An eighth of what one DOM tree may spend on its own (4 Mi visits, some
  // tens of milliseconds), for the whole message: far above what real mail
  // needs (hundreds of rules, each tested against the few elements the
  // indexes give it).
  static constexpr uint64_t kStyleVisits = HTMLDOMTree::kMatchBudget / 8;

  explicit CMessageBudget(uint64_t imagePixels = kImagePixels, uint64_t styleVisits = kStyleVisits)
      : m_imagePixelsLeft(imagePixels), m_styleVisitsLeft(styleVisits) {}

  // Takes the pixels of one image when that many are left; false (and
  // nothing taken) otherwise.
  bool takeImagePixels(uint64_t pixels) {
    if (pixels > m_imagePixelsLeft) return false;
    m_imagePixelsLeft -= pixels;
    return true;
  }
  uint64_t imagePixelsLeft() const { return m_imagePixelsLeft; }

  uint64_t styleVisitsLeft() const { return m_styleVisitsLeft; }
  // Visits a tree made (it may overrun what it was given a little).
  void spendStyleVisits(uint64_t visits) { m_styleVisitsLeft -= visits < m_styleVisitsLeft ? visits : m_styleVisitsLeft; }

 private:
  uint64_t m_imagePixelsLeft;
  uint64_t m_styleVisitsLeft;
};

}  // namespace nsEmlComponents
