#include "BorderBeamKit/Shaders/BeamShaders.hpp"
#include "BorderBeamKit/Shaders/BeamShaderSupport.hpp"

#include <optional>

// "beamBlobLayer": soft elliptic blobs of light, composited in order, seen through the layer's masks.
//
// Arguments: 0 origin offset (pair), 1 layer size (pair), 2 corner radius, 3 border width, 4 fill (1: the blobs
// may light the whole layer; 0: only the border band, the strip within the border width inside the rounded edge),
// 5 inner edge mask width (above 0: the light fades from the rounded edge to nothing that far inside), 6 clip (1:
// nothing outside the rounded rectangle), 7 shape mask [centre x, centre y, width, height, soft stop position,
// soft stop value, switch] (switch 1: an elliptic mask, 1 at its centre, the soft stop value at the soft stop
// position of its radius, 0 at its edge), 8 blob list, 9 colour matrix, 10 opacity.
//
// A blob is 14 numbers [width, height, centre x, centre y, red, green, blue, alpha at the centre, position 1,
// alpha 1, position 2, alpha 2, position 3, side]: its alpha runs through the stops along the normalised radius of
// its ellipse and is 0 from position 3 on; side 1 turns the ellipse a quarter (for blobs along the left and right
// edges). A blob with a number that is not finite, or without area, is left out. The blobs' colour goes through
// the matrix; the layer's alpha is the blobs' times the masks times the opacity.
namespace BorderBeamKit {

namespace {

using namespace shading;

constexpr std::size_t blobLength = 14;

struct Blob {
    float centreX = 0;
    float centreY = 0;
    float halfWidth = 0;
    float halfHeight = 0;
    std::array<float, 3> color{};
    std::array<float, 8> stops{};
    Box box;
};

struct BlobLayer {
    float offsetX = 0;
    float offsetY = 0;
    float width = 0;
    float height = 0;
    float radius = 0;
    float borderWidth = 0;
    bool fill = false;
    float innerEdge = 0;
    bool clip = false;
    std::array<float, 7> shape{};
    std::vector<Blob> blobs;
    std::array<float, 9> matrix{};
    float opacity = 0;

    bool shapeOn() const { return shape[6] != 0; }
};

// Nothing when the arguments do not fit the function's parameters.
std::optional<BlobLayer> unpack(const std::vector<Argument>& arguments, bool& drawable) {
    if (arguments.size() != 11) {
        return std::nullopt;
    }
    const auto* offset = arguments[0].pair();
    const auto* size = arguments[1].pair();
    std::array<const float*, 5> numbers{arguments[2].number(), arguments[3].number(), arguments[4].number(),
                                        arguments[5].number(), arguments[6].number()};
    const auto* shape = arguments[7].array();
    const auto* blobs = arguments[8].array();
    const auto* matrix = arguments[9].array();
    const auto* opacity = arguments[10].number();
    if (!offset || !size || !shape || !blobs || !matrix || !opacity || shape->size() != 7 || matrix->size() != 9 ||
        std::find(numbers.begin(), numbers.end(), nullptr) != numbers.end()) {
        return std::nullopt;
    }
    BlobLayer layer;
    layer.offsetX = offset->x;
    layer.offsetY = offset->y;
    layer.width = size->x;
    layer.height = size->y;
    layer.radius = *numbers[0];
    layer.borderWidth = *numbers[1];
    layer.fill = *numbers[2] != 0;
    layer.innerEdge = *numbers[3];
    layer.clip = *numbers[4] != 0;
    std::copy(shape->begin(), shape->end(), layer.shape.begin());
    std::copy(matrix->begin(), matrix->end(), layer.matrix.begin());
    layer.opacity = std::min(*opacity, 1.0f);
    std::array<float, 11> scalars{layer.offsetX, layer.offsetY, layer.width,  layer.height, layer.radius,
                                  layer.borderWidth, *numbers[2], layer.innerEdge, *numbers[4], layer.opacity, 0};
    drawable = allFinite(scalars) && allFinite(layer.shape) && allFinite(layer.matrix) && layer.opacity > 0 &&
               layer.width > 0 && layer.height > 0 && (!layer.shapeOn() || (layer.shape[2] > 0 && layer.shape[3] > 0));
    if (!drawable) {
        return layer;
    }
    for (std::size_t start = 0; start + blobLength <= blobs->size(); start += blobLength) {
        std::span<const float> record(blobs->data() + start, blobLength);
        if (!allFinite(record) || !(record[0] > 0) || !(record[1] > 0) || !(record[12] > 0)) {
            continue;
        }
        Blob blob;
        bool side = record[13] >= 0.5f;
        blob.halfWidth = (side ? record[1] : record[0]) / 2;
        blob.halfHeight = (side ? record[0] : record[1]) / 2;
        blob.centreX = record[2];
        blob.centreY = record[3];
        blob.color = {record[4], record[5], record[6]};
        blob.stops = {0, record[7], record[8], record[9], record[10], record[11], record[12], 0};
        float reachX = blob.halfWidth * record[12];
        float reachY = blob.halfHeight * record[12];
        blob.box = {blob.centreX - reachX, blob.centreY - reachY, blob.centreX + reachX, blob.centreY + reachY};
        layer.blobs.push_back(blob);
    }
    return layer;
}

float shapeMask(const BlobLayer& layer, float x, float y) {
    float dx = (x - layer.shape[0]) / (layer.shape[2] / 2);
    float dy = (y - layer.shape[1]) / (layer.shape[3] / 2);
    float radius = std::sqrt(dx * dx + dy * dy);
    std::array<float, 6> stops{0, 1, layer.shape[4], layer.shape[5], 1, 0};
    return radius >= 1 ? 0.0f : std::clamp(stopValue(stops, radius, 0), 0.0f, 1.0f);
}

bool drawBlobLayer(const SwiftUI::Shader& shader, SwiftUI::ColorEffectTarget& target) {
    bool drawable = false;
    auto unpacked = unpack(shader.arguments(), drawable);
    if (!unpacked) {
        return false;
    }
    const BlobLayer& layer = *unpacked;
    if (!drawable || layer.blobs.empty()) {
        // Nothing drawn, nothing lit.
        target.markedLitPixels = true;
        return true;
    }
    float pixel = static_cast<float>(1 / target.scale);
    bool band = !layer.fill;
    std::vector<const Blob*> rowBlobs;
    auto spansOfRow = [&](float y) {
        float qy = y + layer.offsetY;
        Spans spans;
        rowBlobs.clear();
        for (const auto& blob : layer.blobs) {
            if (qy >= blob.box.top && qy < blob.box.bottom) {
                rowBlobs.push_back(&blob);
                spans.emplace_back(blob.box.left, blob.box.right);
            }
        }
        mergeSpans(spans);
        if (layer.shapeOn()) {
            float halfWidth = layer.shape[2] / 2;
            float halfHeight = layer.shape[3] / 2;
            if (qy < layer.shape[1] - halfHeight || qy >= layer.shape[1] + halfHeight) {
                return Spans{};
            }
            spans = intersectSpans(spans, {{layer.shape[0] - halfWidth, layer.shape[0] + halfWidth}});
        }
        if (band || layer.clip) {
            if (qy < -pixel || qy > layer.height + pixel) {
                return Spans{};
            }
            spans = intersectSpans(spans, {{-pixel, layer.width + pixel}});
        }
        if (band) {
            spans = intersectSpans(spans, edgeStrips(qy, layer.width, layer.height, layer.radius, layer.borderWidth, pixel));
        } else if (layer.innerEdge > 0) {
            spans = intersectSpans(spans, edgeStrips(qy, layer.width, layer.height, layer.radius, layer.innerEdge, pixel));
        }
        for (auto& span : spans) {
            span.first -= layer.offsetX;
            span.second -= layer.offsetX;
        }
        return spans;
    };
    auto shade = [&](float* out, float x, float y) {
        float qx = x + layer.offsetX;
        float qy = y + layer.offsetY;
        float distance = roundedRectDistance(qx, qy, layer.width, layer.height, layer.radius);
        float mask = 1;
        if (band) {
            mask = coverage(distance, pixel) * coverage(-(distance + layer.borderWidth), pixel);
        } else if (layer.clip) {
            mask = coverage(distance, pixel);
        }
        if (layer.innerEdge > 0) {
            mask *= std::clamp(1 + distance / layer.innerEdge, 0.0f, 1.0f);
        }
        if (layer.shapeOn() && mask > 0) {
            mask *= shapeMask(layer, qx, qy);
        }
        if (!(mask > 0)) {
            return;
        }
        float red = 0;
        float green = 0;
        float blue = 0;
        float alpha = 0;
        for (const Blob* blob : rowBlobs) {
            if (qx < blob->box.left || qx >= blob->box.right) {
                continue;
            }
            float dx = (qx - blob->centreX) / blob->halfWidth;
            float dy = (qy - blob->centreY) / blob->halfHeight;
            float a = std::clamp(stopValue(blob->stops, std::sqrt(dx * dx + dy * dy), 0), 0.0f, 1.0f);
            float keep = 1 - a;
            red = blob->color[0] * a + red * keep;
            green = blob->color[1] * a + green * keep;
            blue = blob->color[2] * a + blue * keep;
            alpha = a + alpha * keep;
        }
        if (!(alpha > 0)) {
            return;
        }
        blend(out, red / alpha, green / alpha, blue / alpha, alpha * mask * layer.opacity, layer.matrix, target.source);
    };
    walkLitPixels(target, spansOfRow, shade);
    return true;
}

} // namespace

SwiftUI::CompiledColorEffect beamBlobLayerCode() {
    return &drawBlobLayer;
}

} // namespace BorderBeamKit
