#include "Platform/CoreGraphics/Types/CGGeometryCoding.hpp"

namespace {

// A number in a pair: the JSON library throws for a missing element or a value of another kind.
CGFloat element(const nlohmann::json& pair, std::size_t index) { return pair.at(index).get<CGFloat>(); }

} // namespace

void to_json(nlohmann::json& json, const CGPoint& point) { json = nlohmann::json::array({point.x, point.y}); }

void from_json(const nlohmann::json& json, CGPoint& point) { point = CGPoint{element(json, 0), element(json, 1)}; }

void to_json(nlohmann::json& json, const CGSize& size) { json = nlohmann::json::array({size.width, size.height}); }

void from_json(const nlohmann::json& json, CGSize& size) { size = CGSize{element(json, 0), element(json, 1)}; }

void to_json(nlohmann::json& json, const CGRect& rect) {
    json = nlohmann::json::array({nlohmann::json(rect.origin), nlohmann::json(rect.size)});
}

void from_json(const nlohmann::json& json, CGRect& rect) {
    rect = CGRect{json.at(0).get<CGPoint>(), json.at(1).get<CGSize>()};
}
