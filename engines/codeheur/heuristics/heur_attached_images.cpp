// Attached image and archived attachment rules: the image counters the cloud
// breaker stored (count, kinds, size and pixel bands of the largest image)
// and the office documents or scripts among the archive members it listed.
#include <span>
#include <string_view>

#include "common/bb_ids.h"
#include "engines/codeheur/codeheur_engine.h"
#include "engines/codeheur/heuristic_frame.h"
#include "engines/codeheur/heuristics/body_support.h"
#include "engines/codeheur/heuristics/bodyheur.h"

using namespace bodyheur;

namespace {

// The image counters, from nsBBItem::EmlImageCounters on.
constexpr uint32_t kImageCount = nsBBItem::EmlImageCounters;
// The ids are offsets from the first counter, so count, width, height, PNG, JPEG, GIF and size
// must sit at seven consecutive ids in that order. A changed offset makes its rules read another
// counter without a compile error.
constexpr uint32_t kWidth = kImageCount + 1, kHeight = kImageCount + 2, kPng = kImageCount + 3,
                   kJpeg = kImageCount + 4, kGif = kImageCount + 5, kSize = kImageCount + 6;

// low <= value < high, as one unsigned comparison: negatives are in no band.
bool inBand(int32_t value, int32_t low, int32_t high) {
  // Subtracting low shifts the band to start at zero, and a value below low wraps to a huge
  // number. For 300 to 600 the limit is 299: 300 gives 0 and 599 gives 299, both inside, while 600
  // gives 300 and 299 gives 4294967295, both outside. low must be less than high; with equal
  // bounds the limit itself wraps and every value would pass.
  return static_cast<uint32_t>(value) - static_cast<uint32_t>(low) <= static_cast<uint32_t>(high - 1 - low);
}

// An archive member whose extension has the bit.
float memberWithBit(CEmlContextInterface* eml, const CCodeHeurEngine& engine, unsigned int bit) {
  const BBStringList* members = listProperty(eml, nsBBItem::EmlAttachmentNames);
  if (!members) return 0.0f;
  for (uint64_t i = 0; i < members->getSize(); ++i) {
    std::string_view extension;
    // A member without an extension must not end the search, since a later one may still match.
    if (!lastExtension(view(members->getAt(i)), extension)) continue;
    const unsigned int* word = engine.extensionCategory(ascommon::sstring(extension.data(), extension.size()));
    // The word is null for an extension the table does not hold. It can carry several kinds at
    // once, hence the AND instead of an equality test.
    if (word && (*word & bit)) return 1.0f;
  }
  return 0.0f;
}

}  // namespace

// The test is pasted in as text and refers to the local named value, so that name is part of the
// macro's contract. A missing counter reads as 0, so a test has to be false for 0 or the rule
// would fire on messages without image data; this is why the lowest bands start at 1.
#define ORVEL_IMAGE_RULE(function, id, test)                               \
  float CCodeHeurEngine::function(void*, void* context, CAFeature*) {      \
    CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);  \
    if (!eml) return 0.0f;                                                 \
    const int32_t value = intProperty(eml, id, 0);                         \
    return (test) ? 1.0f : 0.0f;                                           \
  }
// The count tests exclude one another, and in the size, width and height groups an upper bound is
// the next lower bound, so a positive value meets exactly one rule of its group: size 10000 fails
// the first band and passes the second. The PNG, JPEG and GIF tests can hold together.
ORVEL_IMAGE_RULE(pfAttImgCount_1, kImageCount, value == 1)
ORVEL_IMAGE_RULE(pfAttImgCount_2, kImageCount, value == 2)
ORVEL_IMAGE_RULE(pfAttImgCount_3, kImageCount, value == 3)
ORVEL_IMAGE_RULE(pfAttImgCount_min4, kImageCount, value >= 4)
ORVEL_IMAGE_RULE(pfAttImgHasPNG, kPng, value > 0)
ORVEL_IMAGE_RULE(pfAttImgHasJPEG, kJpeg, value > 0)
ORVEL_IMAGE_RULE(pfAttImgHasGIF, kGif, value > 0)
ORVEL_IMAGE_RULE(pfAttImgSize_0_10k, kSize, inBand(value, 1, 10000))
ORVEL_IMAGE_RULE(pfAttImgSize_10_20k, kSize, inBand(value, 10000, 20000))
ORVEL_IMAGE_RULE(pfAttImgSize_20_50k, kSize, inBand(value, 20000, 50000))
ORVEL_IMAGE_RULE(pfAttImgSize_50_100k, kSize, inBand(value, 50000, 100000))
ORVEL_IMAGE_RULE(pfAttImgSize_min100k, kSize, value >= 100000)
ORVEL_IMAGE_RULE(pfAttImgRezX_1_300, kWidth, inBand(value, 1, 300))
ORVEL_IMAGE_RULE(pfAttImgRezX_300_600, kWidth, inBand(value, 300, 600))
ORVEL_IMAGE_RULE(pfAttImgRezX_600_900, kWidth, inBand(value, 600, 900))
ORVEL_IMAGE_RULE(pfAttImgRezX_min900, kWidth, value >= 900)
ORVEL_IMAGE_RULE(pfAttImgRezY_1_300, kHeight, inBand(value, 1, 300))
ORVEL_IMAGE_RULE(pfAttImgRezY_300_600, kHeight, inBand(value, 300, 600))
ORVEL_IMAGE_RULE(pfAttImgRezY_600_900, kHeight, inBand(value, 600, 900))
ORVEL_IMAGE_RULE(pfAttImgRezY_min900, kHeight, value >= 900)
#undef ORVEL_IMAGE_RULE

float CCodeHeurEngine::CTAttachedArchivedOffice(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  // 0x8 is the bit heur_attachments.cpp names kOffice, and 0x10 below is its kScript; the values
  // have to stay equal in both files.
  return eml ? memberWithBit(eml, *this, 0x8) : 0.0f;
}

float CCodeHeurEngine::CTAttachedArchivedScript(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  return eml ? memberWithBit(eml, *this, 0x10) : 0.0f;
}

namespace codeheur {

constexpr RuleBinding kAttachedImageRuleArray[] = {
    HEUR_BIND(H_ATTACHED_IMAGE_COUNT_1, pfAttImgCount_1),
    HEUR_BIND(H_ATTACHED_IMAGE_COUNT_2, pfAttImgCount_2),
    HEUR_BIND(H_ATTACHED_IMAGE_COUNT_3, pfAttImgCount_3),
    HEUR_BIND(H_ATTACHED_IMAGE_COUNT_MIN_4, pfAttImgCount_min4),
    HEUR_BIND(H_CT_ATTACHED_IMAGE_PNG, pfAttImgHasPNG),
    HEUR_BIND(H_CT_ATTACHED_IMAGE_JPEG, pfAttImgHasJPEG),
    HEUR_BIND(H_CT_ATTACHED_IMAGE_GIF, pfAttImgHasGIF),
    HEUR_BIND(H_ATTACHED_IMAGE_SIZE_0_10K, pfAttImgSize_0_10k),
    HEUR_BIND(H_ATTACHED_IMAGE_SIZE_10K_20K, pfAttImgSize_10_20k),
    HEUR_BIND(H_ATTACHED_IMAGE_SIZE_20K_50K, pfAttImgSize_20_50k),
    HEUR_BIND(H_ATTACHED_IMAGE_SIZE_50K_100K, pfAttImgSize_50_100k),
    HEUR_BIND(H_ATTACHED_IMAGE_SIZE_MIN_100K, pfAttImgSize_min100k),
    HEUR_BIND(H_ATTACHED_IMAGE_REZX_1_300, pfAttImgRezX_1_300),
    HEUR_BIND(H_ATTACHED_IMAGE_REZX_300_600, pfAttImgRezX_300_600),
    HEUR_BIND(H_ATTACHED_IMAGE_REZX_600_900, pfAttImgRezX_600_900),
    HEUR_BIND(H_ATTACHED_IMAGE_REZX_MIN_900, pfAttImgRezX_min900),
    HEUR_BIND(H_ATTACHED_IMAGE_REZY_1_300, pfAttImgRezY_1_300),
    HEUR_BIND(H_ATTACHED_IMAGE_REZY_300_600, pfAttImgRezY_300_600),
    HEUR_BIND(H_ATTACHED_IMAGE_REZY_600_900, pfAttImgRezY_600_900),
    HEUR_BIND(H_ATTACHED_IMAGE_REZY_MIN_900, pfAttImgRezY_min900),
    HEUR_BIND(H_CT_ATTACHED_ARCHIVED_OFFICE, CTAttachedArchivedOffice),
    HEUR_BIND(H_CT_ATTACHED_ARCHIVED_SCRIPT, CTAttachedArchivedScript),
};
const std::span<const RuleBinding> kAttachedImageRules{kAttachedImageRuleArray};

}  // namespace codeheur
