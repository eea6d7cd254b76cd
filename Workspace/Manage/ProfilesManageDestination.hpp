#pragma once

#include "Platform/Foundation/Values/UUID.hpp"

#include <optional>
#include <string>

namespace Workspace {

// The page the Manage Workspaces window opens on.
struct ProfilesManageDestination {
    enum class Kind { profile, preference, stash };

    Kind kind = Kind::profile;
    // `profile`: none stands for the profile selected at that moment.
    std::optional<Foundation::UUID> profileID;
    // `preference`: none stands for the last chosen host page, else the provider's default page.
    std::optional<std::string> page;

    static ProfilesManageDestination profile(std::optional<Foundation::UUID> profileID = std::nullopt) {
        return {Kind::profile, std::move(profileID), std::nullopt};
    }
    static ProfilesManageDestination preference(std::optional<std::string> page = std::nullopt) {
        return {Kind::preference, std::nullopt, std::move(page)};
    }
    static ProfilesManageDestination stash() { return {Kind::stash, std::nullopt, std::nullopt}; }

    bool operator==(const ProfilesManageDestination&) const = default;
};

} // namespace Workspace
