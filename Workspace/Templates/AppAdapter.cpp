#include "Workspace/Templates/AppAdapter.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/Foundation/Files/FileManager.hpp"
#include "Platform/Foundation/Formatting/NSRegularExpression.hpp"
#include "Platform/Foundation/Formatting/TextOperations.hpp"

namespace Workspace {

AppAdapter& AppAdapter::shared() {
    static AppAdapter* adapter = new AppAdapter();
    return *adapter;
}

AppAdapter::TemplateCollections AppAdapter::templateCollections() const {
    std::lock_guard lock(mutex_);
    return collections_;
}

void AppAdapter::setTemplateCollections(TemplateCollections collections) {
    std::lock_guard lock(mutex_);
    collections_ = std::move(collections);
}

std::optional<AppTemplate> AppAdapter::templateForBundleIdentifier(std::string_view bundleIdentifier) const {
    if (auto custom = findTemplate(bundleIdentifier, true)) {
        return custom;
    }
    return findTemplate(bundleIdentifier, false);
}

std::optional<AppTemplate> AppAdapter::findTemplate(std::string_view bundleIdentifier, bool custom) const {
    if (bundleIdentifier.empty()) {
        return std::nullopt;
    }
    auto collections = templateCollections();
    return firstMatchingTemplate(custom ? collections.custom : collections.official, bundleIdentifier);
}

std::optional<AppTemplate> AppAdapter::templateForFile(std::string_view path) const {
    std::string expanded(path);
    auto home = Foundation::FileManager::defaultManager().homeDirectoryForCurrentUser().path();
    if (!expanded.empty() && expanded.front() == '~') {
        expanded = home + expanded.substr(1);
    }
    auto wanted = expanded.starts_with("/") ? Foundation::URL::fileURLWithPath(expanded, false)
                                            : Foundation::URL::fileURLWithPath(home, true).appendingPathComponent(expanded);
    wanted = wanted.standardized();
    auto collections = templateCollections();
    for (const auto* list : {&collections.custom, &collections.official}) {
        for (const auto& candidate : *list) {
            if (candidate.fileURL && candidate.fileURL->standardized().path() == wanted.path()) {
                return candidate;
            }
        }
    }
    return std::nullopt;
}

std::optional<AppTemplate> AppAdapter::firstMatchingTemplate(const std::vector<AppTemplate>& templates,
                                                             std::string_view bundleIdentifier) {
    const AppTemplate* best = nullptr;
    int bestScore = -1;
    // Every pattern is scored; a later template wins only with a higher score.
    for (const auto& candidate : templates) {
        for (const auto& pattern : candidate.bundleIds) {
            int score = -1;
            if (pattern == "*") {
                score = 0;
            } else if (pattern == bundleIdentifier) {
                score = 2;
            } else if (isRegularExpressionPattern(pattern) && matches(pattern, bundleIdentifier)) {
                score = 1;
            }
            if (score > bestScore) {
                best = &candidate;
                bestScore = score;
            }
        }
    }
    return best ? std::optional<AppTemplate>(*best) : std::nullopt;
}

bool AppAdapter::isRegularExpressionPattern(std::string_view pattern) {
    if (pattern.find_first_of("*+?[]{}|") != std::string_view::npos) {
        return true;
    }
    for (std::size_t i = 0; i + 1 < pattern.size(); ++i) {
        if (pattern[i] == '\\' && std::string_view("dDwWsS").find(pattern[i + 1]) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

bool AppAdapter::matches(std::string_view pattern, std::string_view value) {
    try {
        NSRegularExpression expression(pattern);
        return expression.firstMatch(value, {}, NSRange{0, Foundation::utf16Count(value)}).has_value();
    } catch (const Foundation::Error&) {
        CoreSupport::Logger::warning("Invalid application template Bundle ID regular expression:", std::string(pattern));
        return false;
    }
}

} // namespace Workspace
