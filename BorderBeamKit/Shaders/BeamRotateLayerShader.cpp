#include "BorderBeamKit/Shaders/BeamShaders.hpp"
#include "BorderBeamKit/Shaders/BeamShaderSupport.hpp"

#include <numbers>
#include <optional>

// "beamRotateLayer": a ring of light around the rounded border whose bright part turns with the phase.
//
// Arguments: 0 layer size (pair), 1 phase (fraction of a turn), 2 corner radius, 3 border width, 4 kind (0 border,
// 1 inner, 2 bloom), 5 inner edge mask width, 6 gradient list, 7 ring stop list, 8 light theme (0 or 1), 9 mask
// stop list, 10 colour matrix, 11 opacity, 12 inner shadow colour, 13 inner shadow blur.
//
// A pixel's ring position is its angle around the centre (measured on the layer squeezed to a square, starting at
// the top and running clockwise) less the phase, as a fraction of a turn. Stop lists are (position, value) pairs
// over that position; an empty mask list masks nothing and an empty ring list gives no light. A gradient blob is 8
// numbers [width, height, centre x and y as fractions of the layer, red, green, blue, alpha]: an ellipse whose
// alpha falls smoothly from its centre to its edge; blobs are composited in order.
// - Border: the border band carries the gradient's colours with the ring's light laid over them (white on dark,
//   the colours deepened on light), seen through the mask.
// - Inner: the inside, faded to nothing at the inner edge mask width when that is above 0, carries the gradient
//   seen through the mask, over an inner shadow that falls from the edge to nothing at the blur width.
// - Bloom: the border band carries the ring's light alone (white on dark, grey on light), to be blurred.
// The colours go through the matrix (the shadow does not); the alpha is multiplied by the opacity. A number that is
// not finite draws nothing (a gradient blob with one is left out).
namespace BorderBeamKit {

namespace {

using namespace shading;

struct Gradient {
    float centreX = 0;
    float centreY = 0;
    float halfWidth = 0;
    float halfHeight = 0;
    std::array<float, 4> color{};
};

struct RotateLayer {
    float width = 0;
    float height = 0;
    float phase = 0;
    float radius = 0;
    float borderWidth = 0;
    int kind = 0;
    float innerEdge = 0;
    std::vector<Gradient> gradients;
    std::vector<float> ringStops;
    bool light = false;
    std::vector<float> maskStops;
    std::array<float, 9> matrix{};
    float opacity = 0;
    SwiftUI::Color::Resolved shadow;
    float shadowBlur = 0;

    bool hasShadow() const { return kind == 1 && shadow.opacity > 0 && shadowBlur > 0; }
};

std::vector<float> finitePairs(const std::vector<float>& values) {
    std::vector<float> pairs;
    for (std::size_t index = 0; index + 1 < values.size(); index += 2) {
        if (std::isfinite(values[index]) && std::isfinite(values[index + 1])) {
            pairs.insert(pairs.end(), {values[index], values[index + 1]});
        }
    }
    return pairs;
}

std::optional<RotateLayer> unpack(const std::vector<Argument>& arguments, float width, float height, bool& drawable) {
    RotateLayer layer;
    layer.width = width;
    layer.height = height;
    std::array<const float*, 8> numbers{arguments[1].number(), arguments[2].number(), arguments[3].number(),
                                        arguments[4].number(), arguments[5].number(), arguments[8].number(),
                                        arguments[11].number(), arguments[13].number()};
    const auto* gradients = arguments[6].array();
    const auto* ringStops = arguments[7].array();
    const auto* maskStops = arguments[9].array();
    const auto* matrix = arguments[10].array();
    const auto* shadow = arguments[12].colorValue();
    if (std::find(numbers.begin(), numbers.end(), nullptr) != numbers.end() || !gradients || !ringStops ||
        !maskStops || !matrix || matrix->size() != 9 || !shadow) {
        return std::nullopt;
    }
    layer.phase = *numbers[0];
    layer.radius = *numbers[1];
    layer.borderWidth = *numbers[2];
    float kind = *numbers[3];
    layer.innerEdge = *numbers[4];
    layer.light = *numbers[5] != 0;
    layer.opacity = std::min(*numbers[6], 1.0f);
    layer.shadowBlur = *numbers[7];
    layer.shadow = *shadow;
    std::copy(matrix->begin(), matrix->end(), layer.matrix.begin());
    std::array<float, 12> scalars{width, height, layer.phase, layer.radius, layer.borderWidth, kind, layer.innerEdge,
                                  *numbers[5], layer.opacity, layer.shadowBlur, shadow->red + shadow->green + shadow->blue,
                                  shadow->opacity};
    drawable = allFinite(scalars) && allFinite(layer.matrix) && layer.opacity > 0 && width > 0 && height > 0 &&
               (kind == 0 || kind == 1 || kind == 2);
    if (!drawable) {
        return layer;
    }
    layer.kind = static_cast<int>(kind);
    for (std::size_t start = 0; start + 8 <= gradients->size(); start += 8) {
        std::span<const float> record(gradients->data() + start, 8);
        if (!allFinite(record) || !(record[0] > 0) || !(record[1] > 0)) {
            continue;
        }
        layer.gradients.push_back({record[2] * width, record[3] * height, record[0] / 2, record[1] / 2,
                                   {record[4], record[5], record[6], record[7]}});
    }
    layer.ringStops = finitePairs(*ringStops);
    layer.maskStops = finitePairs(*maskStops);
    return layer;
}

// The gradient's colour at a point, premultiplied.
RGBA gradientAt(const RotateLayer& layer, float x, float y) {
    RGBA color;
    for (const auto& gradient : layer.gradients) {
        float dx = (x - gradient.centreX) / gradient.halfWidth;
        float dy = (y - gradient.centreY) / gradient.halfHeight;
        float falloff = std::clamp(1 - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
        float a = std::clamp(gradient.color[3] * falloff * falloff * (3 - 2 * falloff), 0.0f, 1.0f);
        float keep = 1 - a;
        color = {gradient.color[0] * a + color.r * keep, gradient.color[1] * a + color.g * keep,
                 gradient.color[2] * a + color.b * keep, a + color.a * keep};
    }
    return color;
}

bool drawRotateLayer(const SwiftUI::Shader& shader, SwiftUI::ColorEffectTarget& target) {
    const auto& arguments = shader.arguments();
    const auto* size = arguments.size() == 14 ? arguments[0].pair() : nullptr;
    if (!size) {
        return false;
    }
    bool drawable = false;
    auto unpacked = unpack(arguments, size->x, size->y, drawable);
    if (!unpacked) {
        return false;
    }
    const RotateLayer& layer = *unpacked;
    if (!drawable) {
        // Nothing drawn, nothing lit.
        target.markedLitPixels = true;
        return true;
    }
    float pixel = static_cast<float>(1 / target.scale);
    float shadowDepth = layer.hasShadow() ? layer.shadowBlur : 0;
    auto spansOfRow = [&](float y) {
        if (y < -pixel || y > layer.height + pixel) {
            return Spans{};
        }
        Spans whole{{-pixel, layer.width + pixel}};
        if (layer.kind != 1) {
            return edgeStrips(y, layer.width, layer.height, layer.radius, layer.borderWidth, pixel);
        }
        if (layer.innerEdge > 0) {
            return edgeStrips(y, layer.width, layer.height, layer.radius, std::max(layer.innerEdge, shadowDepth), pixel);
        }
        Spans spans;
        for (const auto& gradient : layer.gradients) {
            if (std::fabs(y - gradient.centreY) < gradient.halfHeight) {
                spans.emplace_back(gradient.centreX - gradient.halfWidth, gradient.centreX + gradient.halfWidth);
            }
        }
        if (shadowDepth > 0) {
            auto strips = edgeStrips(y, layer.width, layer.height, layer.radius, shadowDepth, pixel);
            spans.insert(spans.end(), strips.begin(), strips.end());
        }
        mergeSpans(spans);
        return intersectSpans(spans, whole);
    };
    auto shade = [&](float* out, float x, float y) {
        float distance = roundedRectDistance(x, y, layer.width, layer.height, layer.radius);
        float region = coverage(distance, pixel);
        if (layer.kind == 1) {
            if (layer.innerEdge > 0) {
                region *= std::clamp(1 + distance / layer.innerEdge, 0.0f, 1.0f);
            }
        } else {
            region *= coverage(-(distance + layer.borderWidth), pixel);
        }
        if (!(region > 0) && !layer.hasShadow()) {
            return;
        }
        float angle = std::atan2((y - layer.height / 2) / layer.height, (x - layer.width / 2) / layer.width);
        float turn = angle / (2 * std::numbers::pi_v<float>) + 0.25f - layer.phase;
        float position = turn - std::floor(turn);
        float mask = std::clamp(stopValue(layer.maskStops, position, 1), 0.0f, 1.0f);
        float ring = std::clamp(stopValue(layer.ringStops, position, 0), 0.0f, 1.0f);
        if (layer.hasShadow()) {
            float fall = std::clamp(1 + distance / layer.shadowBlur, 0.0f, 1.0f) * coverage(distance, pixel);
            blend(out, layer.shadow.red, layer.shadow.green, layer.shadow.blue, layer.shadow.opacity * fall * fall * layer.opacity,
                  identityMatrix, target.source);
        }
        RGBA color;
        if (layer.kind == 2) {
            float grey = layer.light ? 0.6f : 1.0f;
            color = {grey * ring, grey * ring, grey * ring, ring};
        } else {
            color = gradientAt(layer, x, y);
            if (layer.kind == 0 && ring > 0) {
                float keep = 1 - ring;
                if (layer.light) {
                    // On a light ground white would vanish: the ring deepens the colours under it instead.
                    float base = color.a > 0 ? 0.8f / color.a : 0.0f;
                    color = {color.r * base * ring + color.r * keep, color.g * base * ring + color.g * keep,
                             color.b * base * ring + color.b * keep, ring + color.a * keep};
                } else {
                    color = {ring + color.r * keep, ring + color.g * keep, ring + color.b * keep, ring + color.a * keep};
                }
            }
        }
        if (!(color.a > 0)) {
            return;
        }
        blend(out, color.r / color.a, color.g / color.a, color.b / color.a, color.a * region * mask * layer.opacity,
              layer.matrix, target.source);
    };
    walkLitPixels(target, spansOfRow, shade);
    return true;
}

} // namespace

SwiftUI::CompiledColorEffect beamRotateLayerCode() {
    return &drawRotateLayer;
}

} // namespace BorderBeamKit
