// Feature values: the typed value a heuristic stores beside the float it
// returns, when its caller hands it a feature object.
//
// Contract:
// - Three kinds derive from CAFeature: an integer (CIntFeature), a UTF-8 text
//   (CUtf8StringFeature) and a letter-shape summary (CSummaryFeature). Each
//   measures its distance to a value of its kind, copies itself, gives a text
//   form and reads that form back; integers also build a weighted mean.
// - A feature owns its normaliser. Clone and ComputeCentroid return heap
//   objects (host allocation) that the caller owns.
// - Failures throw the system's exceptions after their trace line; a failed
//   operation leaves the feature as it was.
// - The edit distances keep three rows of cells: memory linear in the other
//   value's length, time the product of both lengths. They are meant for
//   offline callers, never for a per-message path.
// - No locks: one feature, one thread at a time. The summary cost tables are
//   process constants, built once on first use (thread-safe).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/host_alloc.h"
#include "common/sstring.h"

// The kind of feature a rule fills, as the engine records it per rule.
enum CAFeatureType : int32_t {
  FEATURE_TYPE_VALUE = 0,    // none: the rule only returns its float
  FEATURE_TYPE_INT = 1,      // CIntFeature
  FEATURE_TYPE_STRING = 4,   // CUtf8StringFeature
  FEATURE_TYPE_SUMMARY = 5,  // CSummaryFeature
};

// Scales a distance by a factor (1 unless told otherwise).
class DistanceNormalizator : public ascommon::CHostAllocated {
 public:
  DistanceNormalizator() = default;
  explicit DistanceNormalizator(float factor) : factor(factor) {}
  virtual ~DistanceNormalizator() = default;

  // distance := distance x factor, truncated toward zero and kept within the
  // unsigned 32-bit range (a negative or undefined product gives 0).
  virtual void normalize(uint32_t& distance) const;

  float factor = 1.0f;
};

class CAFeature;

// One member of a weighted mean.
struct SWeightedFeature {
  CAFeature* feature;
  int32_t weight;
};

class CAFeature : public ascommon::CHostAllocated {
 public:
  CAFeature() = default;
  // Copies the other's normaliser (none when that copy cannot be allocated).
  CAFeature(const CAFeature& other);
  CAFeature& operator=(const CAFeature&) = delete;

  virtual uint32_t ComputeDistance(const CAFeature* other) const = 0;
  // A new feature that the caller owns, or null where the kind has no mean.
  virtual CAFeature* ComputeCentroid(std::span<const SWeightedFeature> members) const = 0;
  virtual CAFeature* Clone() const = 0;
  // Reads the text form at position (in/out); end bounds the start only.
  virtual void ParseFrom(const ascommon::sstring& text, uint32_t& position, uint32_t end) = 0;
  virtual const ascommon::sstring& GetText() const = 0;
  virtual bool IsNumeric() const = 0;
  // Takes ownership of normalizator (the previous one is destroyed); null
  // throws ASException "NULL distance normalizator!" and keeps the previous.
  virtual void SetNormalizator(DistanceNormalizator* normalizator);
  virtual DistanceNormalizator* GetNormalizator() const;
  virtual ~CAFeature();

 protected:
  DistanceNormalizator* m_pNormalizator = nullptr;
};
