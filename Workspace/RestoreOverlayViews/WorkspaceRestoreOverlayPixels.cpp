#include "Workspace/RestoreOverlayViews/WorkspaceRestoreOverlayPixels.hpp"

#include "Platform/CoreGraphics/CGImageBridge.hpp"
#include "Platform/CoreGraphics/CGPixelArithmetic.hpp"

#include <QRegion>

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define OVERLAY_PIXELS_AVX2 1
#endif

namespace Workspace::RestoreOverlayPainting {

namespace {

using CoreGraphicsBridge::pixelsInterpolated;
#if defined(OVERLAY_PIXELS_AVX2)
using CoreGraphicsBridge::pixelsInterpolatedWide;
using CoreGraphicsBridge::pixelsTimesWide;
using CoreGraphicsBridge::WideProducts;
#endif

inline quint32 pixelsAddedSaturating(quint32 x, quint32 y) {
    quint32 sum = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        sum |= std::min<quint32>(((x >> shift) & 0xff) + ((y >> shift) & 0xff), 0xff) << shift;
    }
    return sum;
}

// Plus mode at `alpha` of 255: the sum, then the sum at alpha and what lay below at the rest.
inline quint32 pixelAdded(quint32 below, quint32 source, quint32 alpha) {
    const quint32 sum = pixelsAddedSaturating(below, source);
    return alpha == 255 ? sum : pixelsInterpolated(sum, alpha, below, 255 - alpha);
}

// The row loops, one pixel at a time from `from`: all of a row where the processor has no wider vectors, else
// what the vector loops below leave over.

// Source-over of `colour`: the colour, and what lies below at the colour's missing alpha.
void layColourOverRowRest(quint32* row, int from, int count, quint32 colour) {
    const quint32 missing = 255 - qAlpha(colour);
    for (int at = from; at < count; ++at) {
        row[at] = colour + pixelsInterpolated(row[at], missing, 0, 0);
    }
}

// `source[at / step]` added to `row[at]` (`step` 1 or 2).
void addRowRest(quint32* row, const quint32* source, int from, int count, int step, quint32 alpha) {
    for (int at = from; at < count; ++at) {
        row[at] = pixelAdded(row[at], source[at / step], alpha);
    }
}

#if defined(OVERLAY_PIXELS_AVX2)
__attribute__((target("avx2"))) void layColourOverRowWide(quint32* row, int count, quint32 colour) {
    const __m256i colours = _mm256_set1_epi32(static_cast<int>(colour));
    const __m256i missing = _mm256_set1_epi16(static_cast<short>(255 - qAlpha(colour)));
    const __m256i nothing = _mm256_setzero_si256();
    int done = 0;
    for (; done + 8 <= count; done += 8) {
        auto* at = reinterpret_cast<__m256i*>(row + done);
        // What lies below at the missing alpha, and nothing at none.
        const __m256i kept = pixelsInterpolatedWide(_mm256_loadu_si256(at), missing, nothing, nothing);
        _mm256_storeu_si256(at, _mm256_add_epi32(colours, kept));
    }
    layColourOverRowRest(row, done, count, colour);
}

__attribute__((target("avx2"))) void addRowWide(quint32* row, const quint32* source, int count, int step,
                                                quint32 alpha) {
    const __m256i kept = _mm256_set1_epi16(static_cast<short>(alpha));
    const __m256i rest = _mm256_set1_epi16(static_cast<short>(255 - alpha));
    int done = 0;
    for (; done + 8 <= count; done += 8) {
        auto* at = reinterpret_cast<__m256i*>(row + done);
        const __m256i below = _mm256_loadu_si256(at);
        __m256i laid;
        if (step == 2) {
            // Four pixels, each twice: widened to 64-bit lanes, then copied into their upper halves.
            laid =
                _mm256_cvtepu32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + done / 2)));
            laid = _mm256_or_si256(laid, _mm256_slli_epi64(laid, 32));
        } else {
            laid = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + done));
        }
        const __m256i sum = _mm256_adds_epu8(below, laid);
        _mm256_storeu_si256(at, alpha == 255 ? sum : pixelsInterpolatedWide(sum, kept, below, rest));
    }
    addRowRest(row, source, done, count, step, alpha);
}

// One layer added over device rows: its picture row, read at `step` (1 or 2) pixels a source pixel.
struct RowLayer {
    const quint32* source;
    int step;
    quint32 alpha;
};

constexpr std::size_t wideRowsMost = 8;
constexpr std::size_t wideLayersMost = 4;

__attribute__((target("avx2"))) inline __m256i sourcePixelsWide(const RowLayer& layer, int done) {
    if (layer.step == 2) {
        // Four pixels, each twice: widened to 64-bit lanes, then copied into their upper halves.
        const __m256i laid =
            _mm256_cvtepu32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(layer.source + done / 2)));
        return _mm256_or_si256(laid, _mm256_slli_epi64(laid, 32));
    }
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(layer.source + done));
}

// What a laying of rows needs in vectors.
struct WideLaying {
    bool opaque = false;
    bool over = false;
    __m256i colours;
    __m256i missing;
    __m256i kept[wideLayersMost];
    __m256i rest[wideLayersMost];
    const RowLayer* layers = nullptr;
    std::size_t layerCount = 0;
};

// The colour over eight pixels.
__attribute__((target("avx2"), always_inline)) inline __m256i layColourWide(__m256i below, const WideLaying& laying) {
    if (laying.opaque) {
        return laying.colours;
    }
    if (laying.over) {
        return _mm256_add_epi32(laying.colours, pixelsInterpolatedWide(below, laying.missing, _mm256_setzero_si256(),
                                                                       _mm256_setzero_si256()));
    }
    return below;
}

// Each layer from `from` on over eight pixels the colour (and the layers before `from`) were laid on.
__attribute__((target("avx2"), always_inline)) inline __m256i layAddedWide(__m256i below, const WideLaying& laying,
                                                                           const __m256i* laid, std::size_t from = 0) {
    for (std::size_t index = from; index < laying.layerCount; ++index) {
        const __m256i sum = _mm256_adds_epu8(below, laid[index]);
        below = laying.layers[index].alpha == 255
                    ? sum
                    : pixelsInterpolatedWide(sum, laying.kept[index], below, laying.rest[index]);
    }
    return below;
}

// The colour, then each layer, over eight pixels.
__attribute__((target("avx2"), always_inline)) inline __m256i layPixelsWide(__m256i below, const WideLaying& laying,
                                                                            const __m256i* laid) {
    return layAddedWide(layColourWide(below, laying), laying, laid);
}

// Whether all sixteen pixels hold `value` in every lane.
__attribute__((target("avx2"), always_inline)) inline bool allHold(__m256i low, __m256i high, __m256i value) {
    const __m256i same = _mm256_and_si256(_mm256_cmpeq_epi32(low, value), _mm256_cmpeq_epi32(high, value));
    return _mm256_movemask_epi8(same) == -1;
}

// Eight pixels of each row from `done`: a row whose pixels below hold what the first row's hold takes the first
// row's result.
__attribute__((target("avx2"), always_inline)) inline void layEightWide(quint32* const* rows, std::size_t rowCount,
                                                                        int done, const WideLaying& laying) {
    __m256i laid[wideLayersMost];
    for (std::size_t index = 0; index < laying.layerCount; ++index) {
        laid[index] = sourcePixelsWide(laying.layers[index], done);
    }
    auto* firstAt = reinterpret_cast<__m256i*>(rows[0] + done);
    const __m256i firstBelow = _mm256_loadu_si256(firstAt);
    const __m256i firstLaid = layPixelsWide(firstBelow, laying, laid);
    _mm256_storeu_si256(firstAt, firstLaid);
    for (std::size_t other = 1; other < rowCount; ++other) {
        auto* at = reinterpret_cast<__m256i*>(rows[other] + done);
        const __m256i below = _mm256_loadu_si256(at);
        const __m256i differs = _mm256_xor_si256(below, firstBelow);
        _mm256_storeu_si256(at, _mm256_testz_si256(differs, differs) ? firstLaid : layPixelsWide(below, laying, laid));
    }
}

// Whether each even pixel's right neighbour holds what it holds.
__attribute__((target("avx2"))) inline bool pairsRepeat(__m256i pixels) {
    const __m256i evens = _mm256_shuffle_epi32(pixels, _MM_SHUFFLE(2, 2, 0, 0));
    return _mm256_movemask_epi8(_mm256_cmpeq_epi32(pixels, evens)) == -1;
}

// Eight pixels each laid twice: sixteen device pixels, the first eight and the last eight.
struct WidePairs {
    __m256i low;
    __m256i high;
};

__attribute__((target("avx2"), always_inline)) inline WidePairs spreadPairsWide(__m256i pixels) {
    return {_mm256_permutevar8x32_epi32(pixels, _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3)),
            _mm256_permutevar8x32_epi32(pixels, _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7))};
}

__attribute__((target("avx2"), always_inline)) inline void storePairsWide(quint32* at, const WidePairs& pairs) {
    auto* vectors = reinterpret_cast<__m256i*>(at);
    _mm256_storeu_si256(vectors, pairs.low);
    _mm256_storeu_si256(vectors + 1, pairs.high);
}

// Layers read at two device pixels a picture pixel over rows that each hold one value below, the same in all
// of them, as a cleared or one-colour panel does: the colour over that value, and its share of each pixel the
// first layer lays, are worked out once while it lasts. Lays sixteen pixels at a time from `done` and returns
// where the rows stopped holding one value.
__attribute__((target("avx2"), noinline)) int layOverUniformWide(quint32* const* rows, std::size_t rowCount, int done,
                                                       int count, const WideLaying& laying) {
    if (done + 16 > count || laying.layerCount == 0) {
        return done;
    }
    const RowLayer& first = laying.layers[0];
    const bool full = first.alpha == 255;
    __m256i uniform = _mm256_set1_epi32(static_cast<int>(rows[0][done]));
    __m256i coloured = layColourWide(uniform, laying);
    WideProducts share = pixelsTimesWide(coloured, laying.rest[0]);
    for (; done + 16 <= count; done += 16) {
        const auto* firstAt = reinterpret_cast<const __m256i*>(rows[0] + done);
        const __m256i low = _mm256_loadu_si256(firstAt);
        const __m256i high = _mm256_loadu_si256(firstAt + 1);
        if (!allHold(low, high, uniform)) {
            const __m256i value = _mm256_broadcastd_epi32(_mm256_castsi256_si128(low));
            if (!allHold(low, high, value)) {
                return done;
            }
            uniform = value;
            coloured = layColourWide(uniform, laying);
            share = pixelsTimesWide(coloured, laying.rest[0]);
        }
        for (std::size_t other = 1; other < rowCount; ++other) {
            const auto* at = reinterpret_cast<const __m256i*>(rows[other] + done);
            if (!allHold(_mm256_loadu_si256(at), _mm256_loadu_si256(at + 1), uniform)) {
                return done;
            }
        }
        const __m256i sum =
            _mm256_adds_epu8(coloured, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first.source + done / 2)));
        __m256i laid[wideLayersMost];
        for (std::size_t index = 1; index < laying.layerCount; ++index) {
            laid[index] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(laying.layers[index].source + done / 2));
        }
        const __m256i result =
            layAddedWide(full ? sum : pixelsInterpolatedWide(sum, laying.kept[0], share), laying, laid, 1);
        const WidePairs pairs = spreadPairsWide(result);
        for (std::size_t index = 0; index < rowCount; ++index) {
            storePairsWide(rows[index] + done, pairs);
        }
    }
    return done;
}

// The colour, then each layer, over device rows that show the same picture row, in one pass.
__attribute__((target("avx2"))) void layRowsWide(quint32* const* rows, std::size_t rowCount, int count,
                                                 std::optional<QRgb> colour, const RowLayer* layers,
                                                 std::size_t layerCount) {
    WideLaying laying;
    laying.opaque = colour && qAlpha(*colour) == 255;
    laying.over = colour && !laying.opaque && *colour != 0;
    const quint32 colourValue = colour.value_or(0);
    laying.colours = _mm256_set1_epi32(static_cast<int>(colourValue));
    laying.missing = _mm256_set1_epi16(static_cast<short>(255 - qAlpha(colourValue)));
    for (std::size_t index = 0; index < layerCount; ++index) {
        laying.kept[index] = _mm256_set1_epi16(static_cast<short>(layers[index].alpha));
        laying.rest[index] = _mm256_set1_epi16(static_cast<short>(255 - layers[index].alpha));
    }
    laying.layers = layers;
    laying.layerCount = layerCount;
    int done = 0;
    if (std::all_of(layers, layers + layerCount, [](const RowLayer& layer) { return layer.step == 2; })) {
        // Each picture pixel covers two device pixels: where both hold the same below they come out the same,
        // and sixteen device pixels are laid as eight.
        for (; done + 16 <= count; done += 16) {
            done = layOverUniformWide(rows, rowCount, done, count, laying);
            if (done + 16 > count) {
                break;
            }
            auto* firstAt = reinterpret_cast<__m256i*>(rows[0] + done);
            const __m256i low = _mm256_loadu_si256(firstAt);
            const __m256i high = _mm256_loadu_si256(firstAt + 1);
            if (!pairsRepeat(low) || !pairsRepeat(high)) {
                layEightWide(rows, rowCount, done, laying);
                layEightWide(rows, rowCount, done + 8, laying);
                continue;
            }
            // The even pixels of both halves, in order.
            const __m256i evens = _mm256_permute4x64_epi64(
                _mm256_blend_epi32(_mm256_shuffle_epi32(low, _MM_SHUFFLE(2, 0, 2, 0)),
                                   _mm256_shuffle_epi32(high, _MM_SHUFFLE(2, 0, 2, 0)), 0b11001100),
                _MM_SHUFFLE(3, 1, 2, 0));
            __m256i laid[wideLayersMost];
            for (std::size_t index = 0; index < layerCount; ++index) {
                laid[index] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(layers[index].source + done / 2));
            }
            const __m256i result = layPixelsWide(evens, laying, laid);
            const WidePairs pairs = spreadPairsWide(result);
            storePairsWide(rows[0] + done, pairs);
            for (std::size_t other = 1; other < rowCount; ++other) {
                auto* at = reinterpret_cast<__m256i*>(rows[other] + done);
                const __m256i differs = _mm256_or_si256(_mm256_xor_si256(_mm256_loadu_si256(at), low),
                                                        _mm256_xor_si256(_mm256_loadu_si256(at + 1), high));
                if (_mm256_testz_si256(differs, differs)) {
                    storePairsWide(rows[other] + done, pairs);
                } else {
                    layEightWide(rows + other, 1, done, laying);
                    layEightWide(rows + other, 1, done + 8, laying);
                }
            }
        }
    }
    for (; done + 8 <= count; done += 8) {
        layEightWide(rows, rowCount, done, laying);
    }
    for (std::size_t index = 0; index < rowCount; ++index) {
        quint32* row = rows[index];
        if (laying.opaque) {
            std::fill(row + done, row + count, colourValue);
        } else if (laying.over) {
            layColourOverRowRest(row, done, count, colourValue);
        }
        for (std::size_t layer = 0; layer < layerCount; ++layer) {
            addRowRest(row, layers[layer].source, done, count, layers[layer].step, layers[layer].alpha);
        }
    }
}

bool hasWideVectors() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

void layColourOverPixels(quint32* row, int count, quint32 colour) {
#if defined(OVERLAY_PIXELS_AVX2)
    if (hasWideVectors()) {
        layColourOverRowWide(row, count, colour);
        return;
    }
#endif
    layColourOverRowRest(row, 0, count, colour);
}

void addPixels(quint32* row, const quint32* source, int count, int step, quint32 alpha) {
#if defined(OVERLAY_PIXELS_AVX2)
    if (hasWideVectors()) {
        addRowWide(row, source, count, step, alpha);
        return;
    }
#endif
    addRowRest(row, source, 0, count, step, alpha);
}

} // namespace

bool layLayers(QPainter& painter, QSize size, std::optional<QRgb> colour,
               std::initializer_list<AddedPicture> pictures) {
    for (const auto& added : pictures) {
        const QImage& picture = *added.picture;
        if (picture.isNull() || picture.size() != size ||
            picture.format() != QImage::Format_ARGB32_Premultiplied || picture.devicePixelRatio() != 1) {
            return false;
        }
    }
    const auto pixels = CoreGraphicsBridge::painterPixels(painter);
    if (!pixels || (pictures.size() > 0 && pixels->scale > 1 &&
                    painter.testRenderHint(QPainter::SmoothPixmapTransform))) {
        return false;
    }
    struct Layer {
        const QImage* picture;
        // The opacity in 256ths cut down, as the engine keeps it, applied to full coverage.
        quint32 alpha;
        std::vector<quint32> widened;
    };
    std::vector<Layer> layers;
    for (const auto& added : pictures) {
        const int opacity = static_cast<int>(std::clamp(added.opacity, 0.0, 1.0) * 256);
        layers.push_back({added.picture, static_cast<quint32>((255 * opacity) >> 8), {}});
    }
    const int scale = pixels->scale;
    for (const QRect& part : pixels->clip& QRect(pixels->origin, size * scale)) {
        const auto width = static_cast<std::size_t>(part.width());
        // Each device pixel takes the picture's pixel it lies in, as a draw without smooth sampling does.
        const int into = part.left() - pixels->origin.x();
        // At one or two pixels a point from a whole point the rows are read in place, else widened once per
        // picture row.
        const bool inPlace = scale == 1 || (scale == 2 && into % 2 == 0);
        const auto lay = [&](quint32* row, int sourceRow) {
            // One layer after the other, while the row is at hand.
            if (colour && qAlpha(*colour) == 255) {
                std::fill(row, row + width, *colour);
            } else if (colour && *colour != 0) {
                layColourOverPixels(row, part.width(), *colour);
            }
            for (const auto& layer : layers) {
                const auto* source =
                    reinterpret_cast<const quint32*>(layer.picture->constScanLine(sourceRow));
                addPixels(row, inPlace ? source + into / scale : layer.widened.data(), part.width(),
                          inPlace ? scale : 1, layer.alpha);
            }
        };
        for (int y = part.top(); y <= part.bottom();) {
            // The device rows of one point's row, within the part.
            const int sourceRow = (y - pixels->origin.y()) / scale;
            const int last = std::min(part.bottom(), pixels->origin.y() + (sourceRow + 1) * scale - 1);
            if (!inPlace) {
                for (auto& layer : layers) {
                    layer.widened.resize(width);
                    const quint32* from =
                        reinterpret_cast<const quint32*>(layer.picture->constScanLine(sourceRow)) +
                        into / scale;
                    int repeats = scale - into % scale;
                    for (auto at = layer.widened.begin(); at != layer.widened.end();
                         ++from, repeats = scale) {
                        at = std::fill_n(at, std::min<std::ptrdiff_t>(repeats, layer.widened.end() - at),
                                         *from);
                    }
                }
            }
#if defined(OVERLAY_PIXELS_AVX2)
            if (hasWideVectors() && layers.size() <= wideLayersMost) {
                std::array<quint32*, wideRowsMost> rows{};
                for (int other = y; other <= last; ++other) {
                    rows[static_cast<std::size_t>(other - y)] = pixels->row(other) + part.left();
                }
                std::array<RowLayer, wideLayersMost> rowLayers{};
                for (std::size_t index = 0; index < layers.size(); ++index) {
                    const auto* source =
                        reinterpret_cast<const quint32*>(layers[index].picture->constScanLine(sourceRow));
                    rowLayers[index] = {inPlace ? source + into / scale : layers[index].widened.data(),
                                        inPlace ? scale : 1, layers[index].alpha};
                }
                layRowsWide(rows.data(), static_cast<std::size_t>(last - y + 1), part.width(), colour,
                            rowLayers.data(), layers.size());
                y = last + 1;
                continue;
            }
#endif
            // They read the same picture pixels: those that hold what the first holds (a clear or one-colour
            // panel) come out as it does, and take its result.
            quint32* first = pixels->row(y) + part.left();
            std::array<bool, 8> repeatsFirst{};
            for (int other = y + 1; other <= last; ++other) {
                const quint32* row = pixels->row(other) + part.left();
                repeatsFirst[static_cast<std::size_t>(other - y)] = std::equal(first, first + width, row);
            }
            lay(first, sourceRow);
            for (int other = y + 1; other <= last; ++other) {
                quint32* row = pixels->row(other) + part.left();
                if (repeatsFirst[static_cast<std::size_t>(other - y)]) {
                    std::copy(first, first + width, row);
                } else {
                    lay(row, sourceRow);
                }
            }
            y = last + 1;
        }
    }
    return true;
}

std::optional<QRgb> uniformColour(const QImage& picture) {
    if (picture.isNull() || picture.depth() != 32) {
        return std::nullopt;
    }
    const QRgb first = reinterpret_cast<const QRgb*>(picture.constScanLine(0))[0];
    for (int y = 0; y < picture.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        if (std::any_of(row, row + picture.width(), [&](QRgb pixel) { return pixel != first; })) {
            return std::nullopt;
        }
    }
    return first;
}

} // namespace Workspace::RestoreOverlayPainting
