#include "accessibility-element/CGWindowInfoHelper.hpp"

#include "Platform/CoreGraphics/CGWindowList.hpp"
#include "Platform/ObjCRuntime/ObjCRuntime.hpp"

#include <memory>

namespace AccessibilityElement {

namespace {

const bool published = [] {
    ObjCRuntime::ClassDescription description;
    description.name = "CGWindowInfoHelper";
    description.instanceMethods["init"] = [](std::any, const std::vector<std::any>&) -> std::any {
        return std::make_shared<CGWindowInfoHelper>();
    };
    ObjCRuntime::registerClass(description);
    return true;
}();

} // namespace

std::optional<std::vector<CGWindowInfoHelper::WindowInfo>> CGWindowInfoHelper::windowInfoList(CGWindowListOption option,
                                                                                          CGWindowID relativeTo) {
    (void)published;
    auto list = CGWindowListCopyWindowInfo(option, relativeTo);
    const auto* array = list ? list->getIf<CFValue::Array>() : nullptr;
    if (!array) {
        return std::nullopt;
    }
    std::vector<WindowInfo> result;
    result.reserve(array->size());
    for (const auto& member : *array) {
        const auto* dictionary = member.getIf<CFValue::Dictionary>();
        if (!dictionary) {
            return std::nullopt;
        }
        result.push_back(*dictionary);
    }
    return result;
}

std::optional<std::vector<CGWindowInfoHelper::WindowInfo>> CGWindowInfoHelper::windowInfoList(CGWindowListOption option) {
    return windowInfoList(option, kCGNullWindowID);
}

std::optional<std::vector<CGWindowInfoHelper::WindowInfo>> CGWindowInfoHelper::onScreenWindowInfoList() {
    return windowInfoList(kCGWindowListOptionOnScreenOnly | kCGWindowListExcludeDesktopElements);
}

std::optional<std::vector<CGWindowInfoHelper::WindowInfo>> CGWindowInfoHelper::onScreenWindowInfoListWithDesktop() {
    return windowInfoList(kCGWindowListOptionOnScreenOnly);
}

std::optional<CGWindowInfoHelper::WindowInfo> CGWindowInfoHelper::windowInfo(std::int64_t number,
                                                                            CGWindowListOption option) {
    auto list = windowInfoList(option);
    if (!list) {
        return std::nullopt;
    }
    for (auto& info : *list) {
        auto found = info.find(kCGWindowNumber);
        auto value = found == info.end() || found->second.getIf<bool>() ? std::nullopt : found->second.int64Value();
        if (value && *value == number) {
            return std::move(info);
        }
    }
    return std::nullopt;
}

} // namespace AccessibilityElement
