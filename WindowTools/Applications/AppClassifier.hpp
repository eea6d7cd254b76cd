#pragma once

#include "WindowTools/Applications/ApplicationInfo.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace WindowTools {

// Names a group of applications after what they are for: a browser and a reference application are Research, a
// terminal and a design tool Product Development. Each application gets one of 22 base categories (from its
// bundle identifier or its bundle's "LSApplicationCategoryType"); the group is named after its only category, the
// combined category of its two strongest ones, or both of them. Names come in English, German, French, Japanese
// and both Chinese scripts.
namespace AppClassifier {

// Raw values are the declaration indexes.
enum class BaseCategory : int {
    browsing,
    development,
    business,
    productivity,
    finance,
    design,
    photography,
    music,
    video,
    entertainment,
    gaming,
    education,
    reference,
    news,
    social,
    lifestyle,
    healthcareFitness,
    medical,
    sports,
    travel,
    weather,
    utilities,
};

// Raw values are the case names.
enum class CombinedCategory {
    media,
    office,
    leisureEntertainment,
    collaboration,
    visualArts,
    contentCreation,
    imageCreation,
    productDevelopment,
    research,
    learning,
    knowledge,
    edutainment,
    health,
    fitness,
    travelPlanning,
    leisureTravel,
    financeManagement,
    businessManagement,
    marketInsights,
};

const std::vector<BaseCategory>& allBaseCategories();
const std::vector<CombinedCategory>& allCombinedCategories();
int rawValue(BaseCategory category);
std::optional<BaseCategory> baseCategoryFromRawValue(int rawValue);
std::string rawValue(CombinedCategory category);
std::optional<CombinedCategory> combinedCategoryFromRawValue(const std::string& rawValue);

// One category, two categories that form no known pair (lower index first), or a combined category.
struct Classification {
    enum class Kind { base, baseCombine, combined };

    Kind kind = Kind::base;
    BaseCategory first = BaseCategory::browsing;
    BaseCategory second = BaseCategory::browsing;
    CombinedCategory combined = CombinedCategory::media;

    static Classification base(BaseCategory category) { return {Kind::base, category, category, {}}; }
    static Classification baseCombine(BaseCategory first, BaseCategory second) {
        return {Kind::baseCombine, first, second, {}};
    }
    static Classification combinedCategory(CombinedCategory category) {
        return {Kind::combined, {}, {}, category};
    }

    friend bool operator==(const Classification& a, const Classification& b);
};

// Nothing when no application has a category.
std::optional<Classification> classify(const std::vector<ApplicationInfo>& applications);
std::optional<BaseCategory> baseCategory(const ApplicationInfo& application);

// The English names, which are also the keys of the translations.
std::string englishName(BaseCategory category);
std::string englishName(CombinedCategory category);

// Display names in the user's language.
std::string localizedName(BaseCategory category);
std::string localizedName(CombinedCategory category);
std::string localizedName(const Classification& classification);

// "en", "de", "fr", "ja", "zh-Hans" or "zh-Hant": the best for "AppleLanguages" of the standard user defaults, else
// for the system's languages; "en" when none fits.
std::string preferredLanguage();
// The translation of an English name into the supported language that best fits `language`; the English name
// when there is none.
std::string localizedText(const std::string& englishName, const std::string& language);

} // namespace AppClassifier
} // namespace WindowTools

template <> struct std::hash<WindowTools::AppClassifier::Classification> {
    std::size_t operator()(const WindowTools::AppClassifier::Classification& classification) const noexcept;
};
