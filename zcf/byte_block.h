// Scanning bytes a block at a time: a block is loaded, tested for the bytes that matter in a
// few operations, and the first of them found from the result. Texts and notes meet such a
// byte once in dozens, so most blocks need nothing but the test and a copy.
//
// Two forms, chosen at build time, give the same answers:
//   - 16-byte SSE2 blocks where the compiler targets SSE2 (every x86-64 compiler does);
//   - 8-byte words in plain C++ (zcf/word_scan.h) everywhere else, and wherever the build
//     sets ZCF_PORTABLE, so that one CI build runs every test on this form.
// Callers see only kBlockSize, the block operations, first_match() and match_bits().
//
// A copy a block at a time may write up to a block past the bytes that count; later stores
// overwrite those bytes, or nothing reads them. Each function that copies so says how far
// past its destination's end it may write.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "zcf/word_scan.h"

// The SSE2 form earns its place: on bench/run.sh's inputs, zcfdump takes 68.1 ms with it and
// 89.8 ms with the portable form on 1,000,000 cities (7.6 against 9.6 ms on 100,000), zcfload
// 41.7 against 49.4 ms on the 32,000 cities with notes and 5.6 against 6.7 ms on the 32,000
// short ones: medians of 15 alternating runs of the two builds (the bench preset, and the
// same with -DZCF_PORTABLE=ON) under bench/timed.cc.
#if defined(__SSE2__) && !defined(ZCF_PORTABLE)
#define ZCF_VECTOR_BLOCKS 1
#include <emmintrin.h>
#else
#define ZCF_VECTOR_BLOCKS 0
#endif

namespace zcf {

// The largest block of either form: what a buffer scanned in blocks keeps readable behind it
// (zcf/buffer.h), and how far past its bytes a destination written in blocks may be written.
inline constexpr size_t kMaxBlockSize = 16;
// The size of a destination for n bytes written a block at a time.
inline constexpr size_t block_store_size(size_t n) {
  return n + kMaxBlockSize;
}

#if ZCF_VECTOR_BLOCKS

inline constexpr size_t kBlockSize = 16;
inline constexpr const char* kBlockForm = "SSE2, 16 bytes";

struct Block {
  __m128i v;
};
// The bytes of a block that are among those looked for: 0xFF in each, 0 elsewhere.
struct Matches {
  __m128i v;
};

inline Block load_block(const void* p) {
  return {_mm_loadu_si128(static_cast<const __m128i*>(p))};
}
inline void store_block(void* p, Block b) {
  _mm_storeu_si128(static_cast<__m128i*>(p), b.v);
}
inline Matches bytes_equal(Block b, uint8_t c) {
  return {_mm_cmpeq_epi8(b.v, _mm_set1_epi8(static_cast<char>(c)))};
}
// Bytes below n (1 <= n <= 128): the unsigned minimum with n - 1 leaves exactly those as they are.
inline Matches bytes_below(Block b, unsigned n) {
  __m128i limit = _mm_set1_epi8(static_cast<char>(n - 1));
  return {_mm_cmpeq_epi8(_mm_min_epu8(b.v, limit), b.v)};
}
inline Matches operator|(Matches a, Matches b) {
  return {_mm_or_si128(a.v, b.v)};
}
// The index of the first matching byte; kBlockSize when none matches.
inline size_t first_match(Matches m) {
  auto bits = static_cast<unsigned>(_mm_movemask_epi8(m.v)) | (1u << kBlockSize);
  return static_cast<size_t>(std::countr_zero(bits));
}
// True when any byte matches.
inline bool any_match(Matches m) {
  return _mm_movemask_epi8(m.v) != 0;
}
// Bit i set for each matching byte i.
inline uint32_t match_bits(Matches m) {
  return static_cast<uint32_t>(_mm_movemask_epi8(m.v));
}

#else

inline constexpr size_t kBlockSize = 8;
inline constexpr const char* kBlockForm = "portable, 8 bytes";

struct Block {
  uint64_t w;
};
// The high bit of each matching byte of a word, and nothing else, so that match_bits() may
// read every flag.
struct Matches {
  uint64_t w;
};

inline Block load_block(const void* p) {
  return {load_word(p)};
}
inline void store_block(void* p, Block b) {
  store_word(p, b.w);
}
// Bytes below n (1 <= n <= 128): adding 128 - n to the low seven bits of a byte sets its
// high bit exactly when they reach n, and never carries into the next byte; a byte of 128
// or more has the high bit already. What is left clear is below n.
inline Matches bytes_below(Block b, unsigned n) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
  return {~(((b.w & kLow7) + kByteOnes * (128 - n)) | b.w) & ~kLow7};
}
inline Matches bytes_equal(Block b, uint8_t c) {
  return bytes_below(Block{b.w ^ (kByteOnes * c)}, 1);
}
inline Matches operator|(Matches a, Matches b) {
  return {a.w | b.w};
}
inline size_t first_match(Matches m) {
  return first_flagged(m.w);
}
inline bool any_match(Matches m) {
  return m.w != 0;
}
// Bit i set for each matching byte i, in memory order. On a little-endian machine the
// multiplication gathers the eight high bits into the top byte: each lands on a bit of its
// own, so nothing carries.
inline uint32_t match_bits(Matches m) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<uint32_t>((((m.w >> 7) & kByteOnes) * 0x0102040810204080u) >> 56);
  } else {
    uint32_t bits = 0;
    for (unsigned i = 0; i < 8; ++i) bits |= static_cast<uint32_t>((m.w >> (63 - 8 * i)) & 1) << i;
    return bits;
  }
}

#endif

// The bytes below 14 (kPastCr): 0, LF and CR, which texts and lines give a meaning to, found
// in one test with the other control bytes up to 13, which then end a scan early and are
// looked at on their own.
inline constexpr unsigned kPastCr = '\r' + 1;
inline Matches low_control_bytes(Block b) {
  return bytes_below(b, kPastCr);
}

}  // namespace zcf
