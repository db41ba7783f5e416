// Attached image counters and archived attachment rules.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engines/codeheur/heuristics/body_world.h"

using namespace orvel_test;

namespace {

// Tests rules that read stored properties of a mail item. The tests write the properties
// themselves, so the message text behind the item is plain and has no images or archives.
class AttachedImages : public BodyWorld {};

// The ids are counted up from EmlImageCounters in this order: count, width, height, PNG, JPEG,
// GIF, size. The order must match the one the rules read by, or a value would land in another
// property.
constexpr uint32_t kCount = nsBBItem::EmlImageCounters, kWidth = kCount + 1, kHeight = kCount + 2,
                   kPng = kCount + 3, kJpeg = kCount + 4, kGif = kCount + 5, kSize = kCount + 6;

TEST_F(AttachedImages, TheTwentyImageRules) {
  // Each property's rules, in band order; a value and the one rule it hits (-1: none).
  struct Family {
    uint32_t id;
    // Listed from the lowest band to the highest, because the cases refer to a rule by its index
    // here.
    std::vector<std::string> rules;
    // Values sit on both sides of a band's edge: a size of 9999 expects index 0 and 10000 expects
    // index 1, so a lower bound belongs to its band. Zero, negative and absent values expect no
    // hit.
    std::vector<std::pair<std::optional<int32_t>, int>> cases;
  } families[] = {
      {kCount,
       {"H_ATTACHED_IMAGE_COUNT_1", "H_ATTACHED_IMAGE_COUNT_2", "H_ATTACHED_IMAGE_COUNT_3",
        "H_ATTACHED_IMAGE_COUNT_MIN_4"},
       {{std::nullopt, -1}, {0, -1}, {1, 0}, {2, 1}, {3, 2}, {4, 3}, {10, 3}, {-1, -1}}},
      {kSize,
       {"H_ATTACHED_IMAGE_SIZE_0_10K", "H_ATTACHED_IMAGE_SIZE_10K_20K", "H_ATTACHED_IMAGE_SIZE_20K_50K",
        "H_ATTACHED_IMAGE_SIZE_50K_100K", "H_ATTACHED_IMAGE_SIZE_MIN_100K"},
       {{std::nullopt, -1}, {0, -1}, {1, 0}, {9999, 0}, {10000, 1}, {19999, 1}, {20000, 2}, {49999, 2},
        {50000, 3}, {99999, 3}, {100000, 4}, {INT32_MAX, 4}, {-5, -1}, {INT32_MIN, -1}}},
      {kWidth,
       {"H_ATTACHED_IMAGE_REZX_1_300", "H_ATTACHED_IMAGE_REZX_300_600", "H_ATTACHED_IMAGE_REZX_600_900",
        "H_ATTACHED_IMAGE_REZX_MIN_900"},
       {{0, -1}, {1, 0}, {299, 0}, {300, 1}, {599, 1}, {600, 2}, {899, 2}, {900, 3}, {-300, -1}}},
      {kHeight,
       {"H_ATTACHED_IMAGE_REZY_1_300", "H_ATTACHED_IMAGE_REZY_300_600", "H_ATTACHED_IMAGE_REZY_600_900",
        "H_ATTACHED_IMAGE_REZY_MIN_900"},
       {{std::nullopt, -1}, {10, 0}, {299, 0}, {300, 1}, {899, 2}, {900, 3}}},
      {kPng, {"H_CT_ATTACHED_IMAGE_PNG"}, {{std::nullopt, -1}, {0, -1}, {1, 0}, {-1, -1}}},
      {kJpeg, {"H_CT_ATTACHED_IMAGE_JPEG"}, {{std::nullopt, -1}, {2, 0}}},
      {kGif, {"H_CT_ATTACHED_IMAGE_GIF"}, {{0, -1}, {3, 0}}},
  };
  // One item is shared by the families, with its properties rewritten from case to case.
  CEmlItem* it = brokenItem(plainOnly("text\r\n"));
  for (const Family& f : families) {
    for (const auto& [value, band] : f.cases) {
      setInt(it, f.id, value);
      const std::vector<std::string> expected =
          band < 0 ? std::vector<std::string>{} : std::vector<std::string>{f.rules[band]};
      // The whole family is run for each value, so a neighbouring band that hits as well fails the
      // comparison. The -999 is just a label for an absent value.
      EXPECT_EQ(hits(f.rules, it), expected) << f.id << " = " << value.value_or(-999);
    }
    // Without this the last value would stay on the shared item while the next family's rules run;
    // the size family, for example, ends on INT32_MIN.
    it->itemBox->Remove(f.id);
  }
}

TEST_F(AttachedImages, ArchiveMembers) {
  CEmlItem* it = brokenItem(plainOnly("text\r\n"));
  const std::vector<std::string> rules = {"H_CT_ATTACHED_ARCHIVED_OFFICE", "H_CT_ATTACHED_ARCHIVED_SCRIPT"};
  struct Case {
    std::vector<std::string> members;
    // Must follow the order of the rules list, not of the members: tool.exe comes before list.csv,
    // yet the office rule is expected first.
    std::vector<std::string> hits;
  } cases[] = {
      {{}, {}},
      {{"pack.zip/report.docx"}, {"H_CT_ATTACHED_ARCHIVED_OFFICE"}},
      {{"pack.zip/report.DOCX"}, {}},
      {{"pack.zip/README"}, {}},  // the extension "zip/README" is in no category
      {{"pack.zip/inner.zip"}, {}},
      {{"pack.zip/tool.exe", "pack.zip/list.csv"}, {"H_CT_ATTACHED_ARCHIVED_OFFICE", "H_CT_ATTACHED_ARCHIVED_SCRIPT"}},
      {{"pack.7z/run.js"}, {"H_CT_ATTACHED_ARCHIVED_SCRIPT"}},
  };
  for (const Case& c : cases) {
    // Replaces the previous case's names on the same item, so the cases do not add up.
    setList(it, nsBBItem::EmlAttachmentNames, c.members);
    // The empty case needs its own label, since front() on an empty vector is undefined.
    EXPECT_EQ(hits(rules, it), c.hits) << (c.members.empty() ? "<none>" : c.members.front());
  }
}

}  // namespace
