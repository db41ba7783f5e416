#include "image_summary.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace asscanlo {

namespace {

// Cosines of the DCT-II over kHashGrid samples for the kDescGrid lowest
// frequencies: cosine[u][x] = cos((2x + 1) u pi / 64).
struct CosineTable {
  double value[kDescGrid][kHashGrid];
  CosineTable() {
    const double pi = std::acos(-1.0);
    for (uint32_t u = 0; u < kDescGrid; ++u)
      for (uint32_t x = 0; x < kHashGrid; ++x)
        value[u][x] = std::cos((2.0 * x + 1.0) * u * pi / (2.0 * kHashGrid));
  }
};

const CosineTable& cosines() {
  static const CosineTable table;
  return table;
}

// A channel composited over white.
inline uint32_t overWhite(uint32_t channel, uint32_t alpha) {
  return (channel * alpha + 255u * (255u - alpha) + 127u) / 255u;
}

// BT.601 luma, 0 to 255: (299 r + 587 g + 114 b + 500) / 1000.
//
// One table entry per channel value carries both of a pixel's per-channel
// terms: the luma numerator's share above bit 6 and the channel's two top
// bits at their place in the 6-bit colour-histogram index below it. The
// three shares add without carrying into each other (the index fields are
// disjoint and the numerator stays under 2^26).
struct ChannelTable {
  uint32_t value[3][256];
  constexpr ChannelTable() : value() {
    constexpr uint32_t weight[3] = {299u, 587u, 114u};
    for (uint32_t channel = 0; channel < 3; ++channel)
      for (uint32_t v = 0; v < 256; ++v) {
        const uint32_t numerator = weight[channel] * v + (channel == 0 ? 500u : 0u);
        value[channel][v] = (numerator << 6) | ((v >> 6) << (4 - 2 * channel));
      }
  }
};
constexpr ChannelTable kChannels;

// The packed sum of a pixel's three entries.
inline uint32_t channelSum(uint32_t r, uint32_t g, uint32_t b) {
  return kChannels.value[0][r] + kChannels.value[1][g] + kChannels.value[2][b];
}
inline uint32_t histogramBin(uint32_t sum) { return sum & 63u; }
inline uint32_t lumaOfSum(uint32_t sum) { return (sum >> 6) / 1000u; }

void ranges(uint32_t length, uint32_t* start, uint32_t* end) {
  for (uint32_t c = 0; c < kHashGrid; ++c) {
    const uint64_t lo = static_cast<uint64_t>(c) * length / kHashGrid;
    const uint64_t hi = static_cast<uint64_t>(c + 1) * length / kHashGrid;
    start[c] = static_cast<uint32_t>(lo);
    end[c] = static_cast<uint32_t>(std::max(hi, lo + 1));
  }
}

}  // namespace

void PixelSummary::begin(uint32_t width, uint32_t height) {
  // Emptied in place: a fresh summary assigned over this one would build and
  // copy all of its sums once more.
  std::fill(&lumaSums_[0][0], &lumaSums_[0][0] + kHashGrid * kHashGrid, uint64_t{0});
  std::fill(histogram_, histogram_ + 64, uint64_t{0});
  rowsSeen_ = 0;
  pixels_ = 0;
  translucent_ = false;
  grey_ = true;
  width_ = width;
  height_ = height;
  ranges(width, colStart_, colEnd_);
  ranges(height, rowStart_, rowEnd_);
}

void PixelSummary::row(const uint8_t* rgba) {
  if (rowsSeen_ >= height_) return;
  // One pass per pixel: colour histogram, flags and the luma. A pixel equal
  // to the one before it (all four bytes) takes that one's luma, and a run
  // of them adds to its bin once, at the run's end: flat areas cost a compare
  // each and no store into the histogram. The flags gather in locals.
  uint32_t differing = 0;
  bool translucent = false;
  uint32_t lastWord;
  std::memcpy(&lastWord, rgba, 4);
  lastWord = ~lastWord;  // unlike the first pixel
  uint32_t lastLuma = 0;
  uint32_t lastBin = 0;
  uint64_t run = 0;
  const auto lumaOf = [&](const uint8_t* p) {
    uint32_t word;
    std::memcpy(&word, p, 4);
    if (word == lastWord) {
      ++run;
      return lastLuma;
    }
    histogram_[lastBin] += run;
    const uint32_t a = p[3];
    uint32_t r = p[0], g = p[1], b = p[2];
    if (a != 255) {
      translucent = true;
      r = overWhite(r, a);
      g = overWhite(g, a);
      b = overWhite(b, a);
    }
    differing |= (r ^ g) | (g ^ b);
    const uint32_t sum = channelSum(r, g, b);
    lastWord = word;
    lastBin = histogramBin(sum);
    lastLuma = lumaOfSum(sum);
    run = 1;
    return lastLuma;
  };
  uint64_t sums[kHashGrid];
  if (width_ >= kHashGrid) {
    // The grid columns partition the row: each cell sums its own run.
    for (uint32_t c = 0; c < kHashGrid; ++c) {
      uint64_t sum = 0;
      for (uint32_t x = colStart_[c]; x < colEnd_[c]; ++x) sum += lumaOf(rgba + 4u * x);
      sums[c] = sum;
    }
  } else {
    // Narrower rows keep their few luma values for the cells to sample.
    uint8_t narrow[kHashGrid];
    for (uint32_t x = 0; x < width_; ++x) narrow[x] = static_cast<uint8_t>(lumaOf(rgba + 4u * x));
    for (uint32_t c = 0; c < kHashGrid; ++c) sums[c] = narrow[colStart_[c]];
  }
  histogram_[lastBin] += run;
  if (translucent) translucent_ = true;
  if (differing != 0) grey_ = false;
  pixels_ += width_;
  addCellRow(sums);
  ++rowsSeen_;
}

void PixelSummary::addCellRow(const uint64_t* sums) {
  for (uint32_t r = 0; r < kHashGrid; ++r) {
    if (rowsSeen_ < rowStart_[r] || rowsSeen_ >= rowEnd_[r]) continue;
    for (uint32_t c = 0; c < kHashGrid; ++c) lumaSums_[r][c] += sums[c];
  }
}

uint32_t PixelSummary::cellMean(uint32_t cx, uint32_t cy) const {
  const uint64_t count =
      static_cast<uint64_t>(colEnd_[cx] - colStart_[cx]) * static_cast<uint64_t>(rowEnd_[cy] - rowStart_[cy]);
  return static_cast<uint32_t>((lumaSums_[cy][cx] + count / 2) / count);
}

uint64_t PixelSummary::hash() const {
  const CosineTable& cos = cosines();
  double grid[kHashGrid][kHashGrid];
  for (uint32_t y = 0; y < kHashGrid; ++y)
    for (uint32_t x = 0; x < kHashGrid; ++x) grid[y][x] = cellMean(x, y);

  // Separable transform, horizontal first; only the low frequencies.
  double horizontal[kHashGrid][kDescGrid];
  for (uint32_t y = 0; y < kHashGrid; ++y)
    for (uint32_t u = 0; u < kDescGrid; ++u) {
      double s = 0;
      for (uint32_t x = 0; x < kHashGrid; ++x) s += grid[y][x] * cos.value[u][x];
      horizontal[y][u] = s;
    }
  int64_t coefficient[kDescGrid * kDescGrid];
  for (uint32_t v = 0; v < kDescGrid; ++v)
    for (uint32_t u = 0; u < kDescGrid; ++u) {
      double s = 0;
      for (uint32_t y = 0; y < kHashGrid; ++y) s += horizontal[y][u] * cos.value[v][y];
      coefficient[v * kDescGrid + u] = std::llround(s * 64.0);
    }

  // The 63 coefficients after the constant term; their end is ac + kAcCount
  // (never formed as one past the whole grid and back).
  constexpr size_t kAcCount = kDescGrid * kDescGrid - 1;
  int64_t ac[kAcCount];
  std::copy(coefficient + 1, coefficient + 1 + kAcCount, ac);
  const size_t middle = kAcCount / 2;
  std::nth_element(ac, ac + middle, ac + kAcCount);
  const int64_t median = ac[middle];

  uint64_t bits = uint64_t{1} << 63;
  for (uint32_t k = 1; k < kDescGrid * kDescGrid; ++k)
    if (coefficient[k] > median) bits |= uint64_t{1} << (63 - k);
  return bits;
}

void PixelSummary::descriptor(uint8_t* out, bool severalFrames) const {
  std::memset(out, 0, ASSCANLO_DESCRIPTOR_SIZE);
  out[0] = ASSCANLO_DESCRIPTOR_VERSION;
  uint8_t flags = 0;
  if (translucent_) flags |= ASSCANLO_DESC_FLAG_ALPHA;
  if (severalFrames) flags |= ASSCANLO_DESC_FLAG_FRAMES;
  if (grey_) flags |= ASSCANLO_DESC_FLAG_GREY;
  out[1] = flags;
  for (int i = 0; i < 4; ++i) {
    out[4 + i] = static_cast<uint8_t>(width_ >> (24 - 8 * i));
    out[8 + i] = static_cast<uint8_t>(height_ >> (24 - 8 * i));
  }

  // Each descriptor cell is 4 x 4 hash cells: the mean over their pixels.
  constexpr uint32_t kSpan = kHashGrid / kDescGrid;
  uint8_t* cells = out + 12;
  for (uint32_t dy = 0; dy < kDescGrid; ++dy)
    for (uint32_t dx = 0; dx < kDescGrid; ++dx) {
      uint64_t sum = 0, count = 0;
      for (uint32_t cy = dy * kSpan; cy < (dy + 1) * kSpan; ++cy)
        for (uint32_t cx = dx * kSpan; cx < (dx + 1) * kSpan; ++cx) {
          sum += lumaSums_[cy][cx];
          count += static_cast<uint64_t>(colEnd_[cx] - colStart_[cx]) * (rowEnd_[cy] - rowStart_[cy]);
        }
      cells[dy * kDescGrid + dx] = static_cast<uint8_t>((sum + count / 2) / count);
    }

  uint8_t* bins = out + 12 + kDescGrid * kDescGrid;
  for (uint32_t i = 0; i < 64; ++i)
    bins[i] = pixels_ ? static_cast<uint8_t>((histogram_[i] * 255u + pixels_ / 2) / pixels_) : 0;
}

uint64_t descriptorHash(const uint8_t* bytes, size_t length) {
  uint64_t h = 14695981039346656037ull;
  for (size_t i = 0; i < length; ++i) {
    h ^= bytes[i];
    h *= 1099511628211ull;
  }
  return h ? h : 1;
}

}  // namespace asscanlo
