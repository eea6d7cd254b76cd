#pragma once

#include "Workspace/Templates/AppTemplate.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Workspace {

// The registry of app templates, one per process: custom templates are preferred over official ones. It holds
// the templates it is given; reading them from their folders is the catalog's work.
class AppAdapter {
public:
    struct TemplateCollections {
        std::vector<AppTemplate> custom;
        std::vector<AppTemplate> official;
    };

    static AppAdapter& shared();

    TemplateCollections templateCollections() const;
    void setTemplateCollections(TemplateCollections collections);

    // The best template for a bundle identifier: a custom one when any matches, else an official one. Nothing
    // for an empty identifier.
    std::optional<AppTemplate> templateForBundleIdentifier(std::string_view bundleIdentifier) const;
    // The best template of the custom (true) or official (false) list.
    std::optional<AppTemplate> findTemplate(std::string_view bundleIdentifier, bool custom) const;
    // The template whose file is at `path` ("~" and paths relative to the home folder allowed), custom templates
    // first.
    std::optional<AppTemplate> templateForFile(std::string_view path) const;

    // Scores every pattern: "*" 0, an exact match 2, a matching regular expression 1; the best score wins, and
    // among equal scores the earlier template.
    static std::optional<AppTemplate> firstMatchingTemplate(const std::vector<AppTemplate>& templates,
                                                            std::string_view bundleIdentifier);
    // A pattern with any of *+?[]{}| or a \d \D \w \W \s \S class is a regular expression; anything else is only
    // ever compared exactly.
    static bool isRegularExpressionPattern(std::string_view pattern);
    // Whether the expression matches anywhere in the value; a pattern that does not compile is logged and never
    // matches.
    static bool matches(std::string_view pattern, std::string_view value);

private:
    AppAdapter() = default;

    mutable std::mutex mutex_;
    TemplateCollections collections_;
};

} // namespace Workspace
