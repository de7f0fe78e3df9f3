// Every ASF file begins with the Header Object's GUID.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace rk::asf {

inline constexpr std::size_t kSignatureSize = 16;

// Whether `head` begins with the Header Object's GUID as stored.
bool StartsWithHeaderObject(std::span<const std::uint8_t> head);

}  // namespace rk::asf
