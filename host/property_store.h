// The host's property store: one entry per id, holding a value of one type.
// A text is one value in two forms: stored narrow (UTF-8) or wide (UTF-16),
// it answers a Get of either type, the other form made on first request.
// Not locked: an item and its stores are used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <unordered_map>
#include <variant>

#include "common/array.h"
#include "common/bbint.h"
#include "common/sstring.h"
#include "common/usstring.h"

namespace orvelhost {

class CPropertyStore final : public BBInt {
 public:
  CPropertyStore() = default;
  ~CPropertyStore() override = default;
  CPropertyStore(const CPropertyStore&) = delete;
  CPropertyStore& operator=(const CPropertyStore&) = delete;

  int32_t Set(uint32_t id, uint32_t type, uint32_t flags, ...) override;
  void* Get(uint32_t id, uint32_t type, uint32_t flags, ...) override;
  int32_t SetText(uint32_t id, const char* text) override;
  int32_t SetWText(uint32_t id, const char16_t* text) override;
  bool Has(uint32_t id) override;
  uint32_t Count() override;
  void Clear() override;
  int32_t SetList(uint32_t id, const BBWideStringList* list) override;
  int32_t Remove(uint32_t id) override;

  // The type code stored under id, or -1.
  int32_t typeOf(uint32_t id) const;

 private:
  struct Object {
    void* pointer;
  };
  // A text and its other form, made on request (unset until then).
  struct Text {
    ascommon::sstring narrow;
    ascommon::usstring wide;
    bool storedWide;
    ascommon::sstring* asNarrow();
    ascommon::usstring* asWide();
  };
  using Value = std::variant<uint8_t, int32_t, uint64_t, double, Text, Object,
                             BBStringList, BBWideStringList>;

  int32_t store(uint32_t id, Value&& value);
  int32_t storeNarrow(uint32_t id, ascommon::sstring&& text);
  int32_t storeWide(uint32_t id, ascommon::usstring&& text);

  // The entries' nodes come from an arena of the store's own: an item makes
  // about a hundred of them and frees them together when it ends.
  std::pmr::monotonic_buffer_resource pool_{16384};
  // Node-based: a pointer Get returned stays valid while other ids are set.
  std::pmr::unordered_map<uint32_t, Value> values_{&pool_};
};

}  // namespace orvelhost
