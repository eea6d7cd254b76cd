#pragma once

#include "Platform/Foundation/Values/PropertyListValue.hpp"

#include <any>
#include <map>
#include <string>

namespace Foundation {

// A posted notification: its name, the identity of the object that sent it (for observers that filter by
// sender), user info of property-list values, and opaque objects under user-info keys (a running application
// under "NSWorkspaceApplicationKey", say).
struct Notification {
    using Name = std::string;

    Name name;
    const void* object = nullptr;
    PropertyListValue::Dictionary userInfo;
    std::map<std::string, std::any> objects;

    // The object under `key` when it holds a `T`.
    template <class T> const T* objectForKey(const std::string& key) const {
        auto found = objects.find(key);
        return found == objects.end() ? nullptr : std::any_cast<T>(&found->second);
    }
};

} // namespace Foundation
