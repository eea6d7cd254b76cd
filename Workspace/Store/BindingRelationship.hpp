#pragma once

#include "Platform/Foundation/Values/UUID.hpp"

#include <nlohmann/json.hpp>

namespace Workspace {

// Puts one layout of a profile onto one of its desktops.
struct BindingRelationship {
    Foundation::UUID bindingID;
    Foundation::UUID desktopID;

    friend bool operator==(const BindingRelationship&, const BindingRelationship&) = default;
};

// Both ids are required.
void to_json(nlohmann::json& json, const BindingRelationship& relationship);
void from_json(const nlohmann::json& json, BindingRelationship& relationship);

} // namespace Workspace

template <> struct std::hash<Workspace::BindingRelationship> {
    std::size_t operator()(const Workspace::BindingRelationship& relationship) const noexcept;
};
