#pragma once

#include "Platform/CoreGraphics/Types/CGGeometry.hpp"

#include <nlohmann/json.hpp>

// The JSON form of geometry: a point [x, y], a size [width, height], a rectangle [[x, y], [width, height]].
// Reading wants numbers in those places (further elements are ignored) and throws the JSON library's error for
// anything else. A number that is not finite is written as it is; the encoder refuses it.

void to_json(nlohmann::json& json, const CGPoint& point);
void from_json(const nlohmann::json& json, CGPoint& point);
void to_json(nlohmann::json& json, const CGSize& size);
void from_json(const nlohmann::json& json, CGSize& size);
void to_json(nlohmann::json& json, const CGRect& rect);
void from_json(const nlohmann::json& json, CGRect& rect);
