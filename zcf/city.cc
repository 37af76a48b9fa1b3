// The checked reads of a city payload's columns (zcf/city.h).
#include "zcf/city.h"

#include <cstring>

#include "zcf/format.h"

namespace zcf {

std::string_view CityRecord::text(int k) const {
  size_t slot = slot_offset(k);
  if (slot + kSlotSize > size) return {};
  size_t offset = get_u16(payload + slot);
  // Must come before the subtraction: with offset above size, size - offset would wrap to a huge
  // length.
  if (offset >= size) return {};
  size_t left = size - offset;
  if (left > kMaxText) left = kMaxText;
  const auto* start = payload + offset;
  const void* zero = std::memchr(start, 0, left);
  size_t n = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - start) : left;
  // Points into the payload without copying, so it is valid only while those bytes are.
  return {reinterpret_cast<const char*>(start), n};
}

int16_t CityRecord::number(int k) const {
  size_t slot = slot_offset(k);
  // Column 4 has its slot at bytes 8 and 9, so a 9-byte payload gives 0.
  if (slot + kSlotSize > size) return 0;
  return static_cast<int16_t>(get_u16(payload + slot));
}

}  // namespace zcf
