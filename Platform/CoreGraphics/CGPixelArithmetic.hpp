#pragma once

// The raster engine's arithmetic on premultiplied 8-bit pixels, for pixel loops that must give the pixels the engine
// gives: one pixel at a time, and eight at a time where the processor has wide vectors.

#include <cstdint>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

namespace CoreGraphicsBridge {

// Two channels at a time in 16-bit halves: `x` at `a` and `y` at `b` (a + b <= 255), each channel's sum over 255
// rounded as the engine rounds it.
inline std::uint32_t pixelsInterpolated(std::uint32_t x, std::uint32_t a, std::uint32_t y, std::uint32_t b) {
    std::uint32_t redBlue = (x & 0xff00ff) * a + (y & 0xff00ff) * b;
    redBlue = ((redBlue + ((redBlue >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    std::uint32_t alphaGreen = ((x >> 8) & 0xff00ff) * a + ((y >> 8) & 0xff00ff) * b;
    alphaGreen = (alphaGreen + ((alphaGreen >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return alphaGreen | redBlue;
}

#if defined(__GNUC__) && defined(__x86_64__)
// Eight pixels at a time, each channel in a 16-bit lane: the same arithmetic.
// `y` at `b` as its alpha-green and red-blue products, which a caller laying one `y` over many may keep.
struct WideProducts {
    __m256i alphaGreen;
    __m256i redBlue;
};

__attribute__((target("avx2"), always_inline)) inline WideProducts pixelsTimesWide(__m256i y, __m256i b) {
    const __m256i redBlueMask = _mm256_set1_epi32(0x00ff00ff);
    return {_mm256_mullo_epi16(_mm256_srli_epi16(y, 8), b), _mm256_mullo_epi16(_mm256_and_si256(y, redBlueMask), b)};
}

// `x` at `a` and the products of a `y` at its `b`.
__attribute__((target("avx2"), always_inline)) inline __m256i pixelsInterpolatedWide(__m256i x, __m256i a,
                                                                                    const WideProducts& y) {
    const __m256i redBlueMask = _mm256_set1_epi32(0x00ff00ff);
    const __m256i half = _mm256_set1_epi16(0x80);
    __m256i alphaGreen = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_srli_epi16(x, 8), a), y.alphaGreen);
    __m256i redBlue = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_and_si256(x, redBlueMask), a), y.redBlue);
    redBlue = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(redBlue, _mm256_srli_epi16(redBlue, 8)), half), 8);
    alphaGreen = _mm256_add_epi16(_mm256_add_epi16(alphaGreen, _mm256_srli_epi16(alphaGreen, 8)), half);
    return _mm256_or_si256(_mm256_andnot_si256(redBlueMask, alphaGreen), redBlue);
}

__attribute__((target("avx2"), always_inline)) inline __m256i pixelsInterpolatedWide(__m256i x, __m256i a, __m256i y,
                                                                                    __m256i b) {
    return pixelsInterpolatedWide(x, a, pixelsTimesWide(y, b));
}
#endif

} // namespace CoreGraphicsBridge
