/*
 * Checks how a list of application records becomes a category and how that category is named in
 * the user's language. A record gets its category either from its identifier alone or from a
 * bundle installed on the simulated machine, which is reached through the record's URL. The tests
 * go from the category of one record to the ranking over several, then to the names and the raw
 * values.
 */
#include "WindowTools/Applications/AppClassifier.hpp"

#include "SimulatedMac.hpp"
#include "Platform/Foundation/Defaults/UserDefaults.hpp"

namespace AppClassifierTests {

namespace WT = WindowTools;
namespace Classifier = WindowTools::AppClassifier;
using Classifier::BaseCategory;
using Classifier::Classification;
using Classifier::CombinedCategory;

class AppClassifier : public WindowToolsTesting::SimulatedMac {
protected:
    // The language preference sits in the standard defaults, which outlive the fixture. Left in
    // place, the last language a test set would carry over into the next test.
    ~AppClassifier() override { Foundation::UserDefaults::standard().removeObject("AppleLanguages"); }

    // An application record whose bundle declares the category type.
    WT::ApplicationInfo app(const std::string& identifier, std::optional<std::string> category) {
        Simulator::ApplicationSpec spec;
        spec.bundleIdentifier = identifier;
        spec.name = identifier;
        spec.category = category;
        // No process is started, hence the pid of -1. The URL returned by the installation is what
        // connects the record with the declared category.
        return WT::ApplicationInfo{-1, identifier, identifier, machine->installApplication(spec), std::nullopt};
    }
    WT::ApplicationInfo music(std::string id) { return app(id, "public.app-category.music"); }
    WT::ApplicationInfo video(std::string id) { return app(id, "public.app-category.video"); }
    WT::ApplicationInfo design(std::string id) { return app(id, "public.app-category.graphics-design"); }

    // The preference is an ordered list, so it is stored as an array even though the tests here
    // pass a single language each time.
    static void prefer(std::vector<std::string> languages) {
        Foundation::PropertyListValue::Array list(languages.begin(), languages.end());
        Foundation::UserDefaults::standard().set(list, "AppleLanguages");
    }
};

TEST_F(AppClassifier, CategoryFromOverridesThenTheBundle) {
    // This record has no bundle URL, so `development` can only come from its identifier.
    EXPECT_EQ(Classifier::baseCategory(WT::ApplicationInfo{1, "com.apple.Terminal", "Terminal", {}, {}}),
              BaseCategory::development);
    EXPECT_EQ(Classifier::baseCategory(app("com.example.kids", "public.app-category.kids-games")),
              BaseCategory::gaming);
    // Category types are matched with their case: `Music` with a capital gives nothing, while the
    // lower-case form used by `music` below is recognised.
    EXPECT_EQ(Classifier::baseCategory(app("com.example.odd", "public.app-category.Music")), std::nullopt);
    EXPECT_EQ(Classifier::baseCategory(app("com.example.none", std::nullopt)), std::nullopt);
    EXPECT_EQ(Classifier::baseCategory(WT::ApplicationInfo{1, "com.example.x", "X", {}, {}}), std::nullopt);
}

TEST_F(AppClassifier, ClassifiesByTheTwoStrongestCategories) {
    auto safari = WT::ApplicationInfo{1, "com.apple.Safari", "Safari", {}, {}};
    auto terminal = WT::ApplicationInfo{2, "com.apple.Terminal", "Terminal", {}, {}};
    struct Case {
        std::vector<WT::ApplicationInfo> apps;
        std::optional<Classification> expected;
    };
    // In the media case music and video count two each and design one, so design drops out and the
    // leading pair has a combined category. Browsing with music has none, so the answer keeps both
    // base categories. A record with neither identifier nor bundle gives no answer, just like an
    // empty list.
    std::vector<Case> cases{
        {{}, std::nullopt},
        {{WT::ApplicationInfo{1, "", "Nameless", {}, {}}}, std::nullopt},
        {{safari, safari}, Classification::base(BaseCategory::browsing)},
        {{terminal, design("com.example.sketch")}, Classification::combinedCategory(CombinedCategory::productDevelopment)},
        {{safari, music("com.example.player")}, Classification::baseCombine(BaseCategory::browsing, BaseCategory::music)},
        {{music("m1"), music("m2"), video("v1"), video("v2"), design("d1")},
         Classification::combinedCategory(CombinedCategory::media)},
        // Equal counts: the lower indexes win (design, music), and the pair is content creation.
        {{video("v1"), video("v2"), design("d1"), design("d2"), music("m1"), music("m2")},
         Classification::combinedCategory(CombinedCategory::contentCreation)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Classifier::classify(c.apps), c.expected);
    }
    // A record without a category does not use up its identifier for a later one that has one.
    auto withoutCategory = WT::ApplicationInfo{3, "com.example.shared", "S", {}, {}};
    auto withCategory = music("com.example.shared");
    // Both records carry the same identifier, but only the second has a bundle to read. If the
    // first had marked the identifier as seen, the answer would be nothing instead of music.
    EXPECT_EQ(Classifier::classify({withoutCategory, withCategory}), Classification::base(BaseCategory::music));
}

TEST_F(AppClassifier, NamesInTheUsersLanguage) {
    auto browsingMusic = Classification::baseCombine(BaseCategory::browsing, BaseCategory::music);
    struct Case {
        std::vector<std::string> languages;
        std::string expected;
    };
    // The two category names are joined in the manner of each language: a word in French, a middle
    // dot in Japanese, nothing in Chinese. `fr-FR` is served by the French names, and `pt-BR`
    // falls back to English.
    const Case cases[] = {
        {{"en"}, "Browsing & Music"},
        {{"fr-FR"}, "Navigation et Musique"},
        {{"ja"}, "ブラウズ・ミュージック"},
        {{"zh-Hans"}, "浏览音乐"},
        {{"de"}, "Surfen & Musik"},
        {{"pt-BR"}, "Browsing & Music"},
    };
    for (const auto& c : cases) {
        prefer(c.languages);
        EXPECT_EQ(Classifier::localizedName(browsingMusic), c.expected) << c.languages[0];
    }
    prefer({"fr"});
    EXPECT_EQ(Classifier::localizedName(Classification::combinedCategory(CombinedCategory::businessManagement)),
              "Gestion d\u2019entreprise");
    EXPECT_EQ(Classifier::localizedName(Classification::combinedCategory(CombinedCategory::productDevelopment)),
              "Développement de produits");
    // The English text is itself the key, so a text without a translation comes back unchanged.
    EXPECT_EQ(Classifier::localizedText("Not a category", "fr"), "Not a category");
    EXPECT_EQ(Classifier::localizedText("Games", "zh-Hant"), "遊戲");
}

TEST_F(AppClassifier, RawValuesAndCaseLists) {
    EXPECT_EQ(Classifier::allBaseCategories().size(), 22u);
    EXPECT_EQ(Classifier::allCombinedCategories().size(), 19u);
    EXPECT_EQ(Classifier::rawValue(BaseCategory::utilities), 21);
    // With 22 categories and 21 for `utilities`, 22 lies just past the end and gives nothing.
    EXPECT_EQ(Classifier::baseCategoryFromRawValue(22), std::nullopt);
    EXPECT_EQ(Classifier::rawValue(CombinedCategory::leisureEntertainment), "leisureEntertainment");
    EXPECT_EQ(Classifier::combinedCategoryFromRawValue("marketInsights"), CombinedCategory::marketInsights);
    // The raw value of a combined category is its name, compared with its case.
    EXPECT_EQ(Classifier::combinedCategoryFromRawValue("MarketInsights"), std::nullopt);
    // Hashes of different values may collide in general. Unequal ones here show that the category
    // inside the classification takes part in the hash.
    EXPECT_NE(std::hash<Classification>{}(Classification::base(BaseCategory::music)),
              std::hash<Classification>{}(Classification::base(BaseCategory::video)));
}

} // namespace AppClassifierTests
