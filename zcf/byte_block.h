// Scanning bytes a block at a time: a block is loaded, tested for the bytes that matter in a
// few operations, and the first of them found from the result. Texts and notes meet such a
// byte once in dozens, so most blocks need nothing but the test and a copy.
//
// Two forms, chosen at build time, give the same answers:
//   - 16-byte SSE2 blocks where the compiler targets SSE2 (every x86-64 compiler does);
//   - 8-byte words in plain C++ (zcf/word_scan.h) everywhere else, and wherever the build
//     sets ZCF_PORTABLE, so that one CI build runs every test on this form.
// Callers see only kBlockSize, the block operations and first_match().
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "zcf/word_scan.h"

#if defined(__SSE2__) && !defined(ZCF_PORTABLE)
#define ZCF_VECTOR_BLOCKS 1
#include <emmintrin.h>
#else
#define ZCF_VECTOR_BLOCKS 0
#endif

namespace zcf {

// The largest block of either form: what a buffer scanned in blocks keeps readable behind it.
inline constexpr size_t kMaxBlockSize = 16;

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

#else

inline constexpr size_t kBlockSize = 8;
inline constexpr const char* kBlockForm = "portable, 8 bytes";

struct Block {
  uint64_t w;
};
// Flags in the bytes of a word (see word_scan.h): only the first flag is exact, which is all
// that first_match() reads.
struct Matches {
  uint64_t w;
};

inline Block load_block(const void* p) {
  return {load_word(p)};
}
inline void store_block(void* p, Block b) {
  store_word(p, b.w);
}
inline Matches bytes_equal(Block b, uint8_t c) {
  return {zcf::bytes_equal(b.w, c)};
}
inline Matches bytes_below(Block b, unsigned n) {
  return {zcf::bytes_below(b.w, n)};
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

#endif

}  // namespace zcf
