/*
 * Turns a list of applications into one category label and renders that label in the user's
 * language. Each application is mapped to a base category through lookup tables, the categories
 * are ranked by count, and the top one or two decide the result. Naming then goes from a category
 * to its English text and from that text to a translation. The constant arrays are indexed by enum
 * value, so their rows must stay in the order of the enums. The lookup maps are built on first use
 * and are read-only afterwards.
 */
#include "WindowTools/Applications/AppClassifier.hpp"

#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Platform/Foundation/Defaults/UserDefaults.hpp"
#include "Platform/Foundation/Formatting/Locale.hpp"
#include "WindowTools/Support/Hasher.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

namespace WindowTools::AppClassifier {

namespace {

struct BaseEntry {
    BaseCategory category;
    const char* english;
};

// Row i must hold the category whose enum value is i, because englishName indexes this array
// directly: gaming is 10, and row 10 says "Games". The array's length is also the upper bound for
// accepted raw values, so a new category needs a row at the same position as in the enum.
const BaseEntry baseEntries[] = {
    {BaseCategory::browsing, "Browsing"},
    {BaseCategory::development, "Development"},
    {BaseCategory::business, "Business"},
    {BaseCategory::productivity, "Productivity"},
    {BaseCategory::finance, "Finance"},
    {BaseCategory::design, "Design"},
    {BaseCategory::photography, "Photography"},
    {BaseCategory::music, "Music"},
    {BaseCategory::video, "Video"},
    {BaseCategory::entertainment, "Entertainment"},
    {BaseCategory::gaming, "Games"},
    {BaseCategory::education, "Education"},
    {BaseCategory::reference, "Reference"},
    {BaseCategory::news, "News"},
    {BaseCategory::social, "Social"},
    {BaseCategory::lifestyle, "Lifestyle"},
    {BaseCategory::healthcareFitness, "Health & Fitness"},
    {BaseCategory::medical, "Medical"},
    {BaseCategory::sports, "Sports"},
    {BaseCategory::travel, "Travel"},
    {BaseCategory::weather, "Weather"},
    {BaseCategory::utilities, "Utilities"},
};

struct CombinedEntry {
    CombinedCategory category;
    // The text form that combinedCategoryFromRawValue parses back and that the hash is fed with.
    const char* raw;
    const char* english;
};

// The position rule of baseEntries holds here too: research is 8 and sits in row 8. A misplaced
// row would make rawValue and englishName answer for another category, while
// combinedCategoryFromRawValue, which searches the rows, would still return the row's own
// category.
const CombinedEntry combinedEntries[] = {
    {CombinedCategory::media, "media", "Media"},
    {CombinedCategory::office, "office", "Office"},
    {CombinedCategory::leisureEntertainment, "leisureEntertainment", "Leisure & Entertainment"},
    {CombinedCategory::collaboration, "collaboration", "Collaboration"},
    {CombinedCategory::visualArts, "visualArts", "Visual Arts"},
    {CombinedCategory::contentCreation, "contentCreation", "Content Creation"},
    {CombinedCategory::imageCreation, "imageCreation", "Image Creation"},
    {CombinedCategory::productDevelopment, "productDevelopment", "Product Development"},
    {CombinedCategory::research, "research", "Research"},
    {CombinedCategory::learning, "learning", "Learning"},
    {CombinedCategory::knowledge, "knowledge", "Knowledge & News"},
    {CombinedCategory::edutainment, "edutainment", "Edutainment"},
    {CombinedCategory::health, "health", "Health Management"},
    {CombinedCategory::fitness, "fitness", "Fitness"},
    {CombinedCategory::travelPlanning, "travelPlanning", "Travel Planning"},
    {CombinedCategory::leisureTravel, "leisureTravel", "Leisure Travel"},
    {CombinedCategory::financeManagement, "financeManagement", "Financial Management"},
    {CombinedCategory::businessManagement, "businessManagement", "Business Management"},
    {CombinedCategory::marketInsights, "marketInsights", "Market Insights"},
};

// Index 0 is the source language; each index matches a column of translationRows. A language added
// here therefore needs a wider row type and a column at the same index, otherwise the loop in
// tables() would read past the end of a row.
const std::vector<std::string> supportedLanguages = {"en", "de", "fr", "ja", "zh-Hans", "zh-Hant"};

// English name, then German, French, Japanese, Simplified and Traditional Chinese.
const char* const translationRows[][6] = {
    {"Browsing", "Surfen", "Navigation", "ブラウズ", "浏览", "瀏覽"},
    {"Development", "Entwicklung", "Développement", "開発", "开发", "開發"},
    {"Business", "Geschäft", "Entreprise", "ビジネス", "商务", "商務"},
    {"Productivity", "Produktivität", "Productivité", "仕事効率化", "效率", "生產力"},
    {"Finance", "Finanzen", "Finances", "ファイナンス", "财务", "財務"},
    {"Design", "Design", "Design", "デザイン", "设计", "設計"},
    {"Photography", "Fotografie", "Photographie", "写真", "摄影", "攝影"},
    {"Music", "Musik", "Musique", "ミュージック", "音乐", "音樂"},
    {"Video", "Video", "Vidéo", "ビデオ", "视频", "影片"},
    {"Entertainment", "Unterhaltung", "Divertissement", "エンターテインメント", "娱乐", "娛樂"},
    {"Games", "Spiele", "Jeux", "ゲーム", "游戏", "遊戲"},
    {"Education", "Bildung", "Éducation", "教育", "教育", "教育"},
    {"Reference", "Nachschlagewerke", "Références", "辞書・参考資料", "参考", "參考"},
    {"News", "Nachrichten", "Actualités", "ニュース", "新闻", "新聞"},
    {"Social", "Kommunikation", "Réseaux sociaux", "SNS", "社交", "社交"},
    {"Lifestyle", "Lifestyle", "Vie pratique", "ライフスタイル", "生活", "生活"},
    {"Health & Fitness", "Gesundheit & Fitness", "Santé et forme", "ヘルスケア／フィットネス", "健康健身", "健康健身"},
    {"Medical", "Medizin", "Médecine", "メディカル", "医疗", "醫療"},
    {"Sports", "Sport", "Sports", "スポーツ", "体育", "體育"},
    {"Travel", "Reisen", "Voyages", "旅行", "旅行", "旅遊"},
    {"Weather", "Wetter", "Météo", "天気", "天气", "天氣"},
    {"Utilities", "Dienstprogramme", "Utilitaires", "ユーティリティ", "工具", "工具"},
    {"Media", "Medien", "Multimédia", "メディア", "影音", "影音"},
    {"Office", "Büro", "Bureautique", "オフィス", "办公", "辦公"},
    {"Leisure & Entertainment", "Freizeit & Unterhaltung", "Loisirs et divertissement", "娯楽", "休闲娱乐", "休閒娛樂"},
    {"Collaboration", "Zusammenarbeit", "Collaboration", "コラボレーション", "协作沟通", "協作溝通"},
    {"Visual Arts", "Visuelle Kunst", "Arts visuels", "ビジュアルアート", "视觉艺术", "視覺藝術"},
    {"Content Creation", "Inhaltserstellung", "Création de contenu", "コンテンツ制作", "内容创作", "內容創作"},
    {"Image Creation", "Bildgestaltung", "Création visuelle", "映像制作", "影像创作", "影像創作"},
    {"Product Development", "Produktentwicklung", "Développement de produits", "製品開発", "产品研发", "產品研發"},
    {"Research", "Recherche", "Recherche", "調査", "资料研究", "資料研究"},
    {"Learning", "Lernen", "Apprentissage", "学習", "学习", "學習"},
    {"Knowledge & News", "Wissen & Nachrichten", "Connaissances et actualités", "知識・情報", "知识资讯", "知識資訊"},
    {"Edutainment", "Spielerisches Lernen", "Apprentissage ludique", "エデュテインメント", "寓教于乐", "寓教於樂"},
    {"Health Management", "Gesundheitsmanagement", "Gestion de la santé", "健康管理", "健康管理", "健康管理"},
    {"Fitness", "Fitness", "Entraînement physique", "フィットネス", "运动健身", "運動健身"},
    {"Travel Planning", "Reiseplanung", "Planification de voyages", "旅行計画", "出行规划", "出行規劃"},
    {"Leisure Travel", "Urlaubsreisen", "Voyages de loisirs", "レジャー旅行", "休闲出行", "休閒出行"},
    {"Financial Management", "Finanzverwaltung", "Gestion financière", "財務管理", "财务管理", "財務管理"},
    {"Business Management", "Unternehmensführung", "Gestion d\u2019entreprise", "経営管理", "经营管理", "經營管理"},
    {"Market Insights", "Finanznachrichten", "Actualités financières", "経済・金融情報", "财经资讯", "財經資訊"},
};

struct Tables {
    // Category type string declared by a bundle → base category, with the game genres included.
    std::unordered_map<std::string, BaseCategory> categoryTypes;
    // Bundle identifier → base category, consulted before the bundle is opened.
    std::unordered_map<std::string, BaseCategory> bundleOverrides;
    // Keys have the lower enum value first, so one entry serves both orders of a pair; a lookup
    // has to order its key the same way.
    std::map<std::pair<BaseCategory, BaseCategory>, CombinedCategory> pairs;
    // Language code → English name → text.
    std::unordered_map<std::string, std::unordered_map<std::string, std::string>> translations;
};

// The function-local static runs the builder at the first call, and once even when several threads
// arrive together. Later calls just return the same object.
const Tables& tables() {
    static const Tables made = [] {
        Tables t;
        const std::pair<const char*, BaseCategory> types[] = {
            {"public.app-category.developer-tools", BaseCategory::development},
            {"public.app-category.business", BaseCategory::business},
            {"public.app-category.productivity", BaseCategory::productivity},
            {"public.app-category.finance", BaseCategory::finance},
            {"public.app-category.graphics-design", BaseCategory::design},
            {"public.app-category.photography", BaseCategory::photography},
            {"public.app-category.music", BaseCategory::music},
            {"public.app-category.video", BaseCategory::video},
            {"public.app-category.entertainment", BaseCategory::entertainment},
            {"public.app-category.games", BaseCategory::gaming},
            {"public.app-category.education", BaseCategory::education},
            {"public.app-category.reference", BaseCategory::reference},
            {"public.app-category.news", BaseCategory::news},
            {"public.app-category.social-networking", BaseCategory::social},
            {"public.app-category.lifestyle", BaseCategory::lifestyle},
            {"public.app-category.healthcare-fitness", BaseCategory::healthcareFitness},
            {"public.app-category.medical", BaseCategory::medical},
            {"public.app-category.sports", BaseCategory::sports},
            {"public.app-category.travel", BaseCategory::travel},
            {"public.app-category.weather", BaseCategory::weather},
            {"public.app-category.utilities", BaseCategory::utilities},
        };
        for (const auto& entry : types) {
            t.categoryTypes.emplace(entry.first, entry.second);
        }
        // Game genres have types of their own that end in "-games", and all of these collapse into
        // gaming. The genre "music" yields "public.app-category.music-games", which does not
        // collide with the plain music type above.
        for (const char* genre : {"action", "adventure", "arcade", "board", "card", "casino", "dice", "educational",
                                  "family", "kids", "music", "puzzle", "racing", "role-playing", "simulation",
                                  "sports", "strategy", "trivia", "word"}) {
            t.categoryTypes.emplace(std::string("public.app-category.") + genre + "-games", BaseCategory::gaming);
        }
        // The type list above has no entry for browsing, so browsers are recognised by identifier.
        // Without these rows no application would be classed as browsing.
        for (const char* browser :
             {"com.apple.Safari", "com.apple.SafariTechnologyPreview", "com.google.Chrome", "org.chromium.Chromium",
              "org.mozilla.firefox", "com.microsoft.edgemac", "company.thebrowser.Browser", "com.brave.Browser",
              "com.vivaldi.Vivaldi", "com.operasoftware.Opera"}) {
            t.bundleOverrides.emplace(browser, BaseCategory::browsing);
        }
        // Terminals are listed so that they count as development whatever category their bundles
        // declare.
        t.bundleOverrides.emplace("com.apple.Terminal", BaseCategory::development);
        t.bundleOverrides.emplace("com.googlecode.iterm2", BaseCategory::development);

        using B = BaseCategory;
        using C = CombinedCategory;
        // A row may name its two categories in either order, since the loop below sorts them. If a
        // pair were listed twice, even reversed, the first row would win, because emplace leaves
        // an existing key alone.
        const std::tuple<B, B, C> pairs[] = {
            {B::music, B::video, C::media},
            {B::business, B::productivity, C::office},
            {B::music, B::gaming, C::leisureEntertainment},
            {B::video, B::gaming, C::leisureEntertainment},
            {B::entertainment, B::gaming, C::leisureEntertainment},
            {B::business, B::social, C::collaboration},
            {B::productivity, B::social, C::collaboration},
            {B::design, B::photography, C::visualArts},
            {B::design, B::music, C::contentCreation},
            {B::design, B::video, C::contentCreation},
            {B::photography, B::video, C::imageCreation},
            {B::development, B::design, C::productDevelopment},
            {B::browsing, B::education, C::research},
            {B::browsing, B::reference, C::research},
            {B::education, B::reference, C::learning},
            {B::news, B::reference, C::knowledge},
            {B::education, B::entertainment, C::edutainment},
            {B::education, B::gaming, C::edutainment},
            {B::healthcareFitness, B::medical, C::health},
            {B::healthcareFitness, B::sports, C::fitness},
            {B::travel, B::weather, C::travelPlanning},
            {B::lifestyle, B::travel, C::leisureTravel},
            {B::finance, B::productivity, C::financeManagement},
            {B::business, B::finance, C::businessManagement},
            {B::finance, B::news, C::marketInsights},
        };
        // The row news (13), reference (12) is stored under (12, 13). minmax returns a pair of
        // references, which is fine here because emplace copies the values into the key at once.
        for (const auto& [a, b, combined] : pairs) {
            t.pairs.emplace(std::minmax(a, b), combined);
        }
        for (const auto& row : translationRows) {
            // Starts at 1 because column 0 is the key itself. For the row "Music", index 1 puts
            // "Musik" under "de" and index 3 puts "ミュージック" under "ja". "en" gets no table, which
            // localizedText relies on to hand back the English text.
            for (std::size_t language = 1; language < supportedLanguages.size(); ++language) {
                t.translations[supportedLanguages[language]].emplace(row[0], row[language]);
            }
        }
        return t;
    }();
    return made;
}

// The supported language that best fits the preference list; "en" when none does.
std::string matchLanguage(const std::optional<std::vector<std::string>>& preferences) {
    auto matched = Foundation::Bundle::preferredLocalizations(supportedLanguages, preferences);
    return matched.empty() ? "en" : matched.front();
}

} // namespace

// Compares just the fields that matter for the kind and ignores the rest. The hash at the end of
// the file picks the same fields; hashing one that is ignored here would let two equal values get
// different hashes and break unordered containers.
bool operator==(const Classification& a, const Classification& b) {
    if (a.kind != b.kind) {
        return false;
    }
    switch (a.kind) {
    case Classification::Kind::base:
        return a.first == b.first;
    case Classification::Kind::baseCombine:
        return a.first == b.first && a.second == b.second;
    case Classification::Kind::combined:
        return a.combined == b.combined;
    }
    return false;
}

// Collects the categories from baseEntries in row order at the first call and hands out that same
// list afterwards.
const std::vector<BaseCategory>& allBaseCategories() {
    static const std::vector<BaseCategory> all = [] {
        std::vector<BaseCategory> list;
        for (const auto& entry : baseEntries) {
            list.push_back(entry.category);
        }
        return list;
    }();
    return all;
}

const std::vector<CombinedCategory>& allCombinedCategories() {
    static const std::vector<CombinedCategory> all = [] {
        std::vector<CombinedCategory> list;
        for (const auto& entry : combinedEntries) {
            list.push_back(entry.category);
        }
        return list;
    }();
    return all;
}

int rawValue(BaseCategory category) { return static_cast<int>(category); }

std::optional<BaseCategory> baseCategoryFromRawValue(int raw) {
    // Accepts 0 to 21, so both -1 and 22 give nothing. The range is checked before the cast
    // because a value outside it would later make englishName read beyond baseEntries.
    if (raw < 0 || raw >= static_cast<int>(std::size(baseEntries))) {
        return std::nullopt;
    }
    return static_cast<BaseCategory>(raw);
}

// Indexes without a bounds check, so the argument has to be one of the declared categories.
std::string rawValue(CombinedCategory category) { return combinedEntries[static_cast<int>(category)].raw; }

// Searches for an exact, case-sensitive match on the raw text: "media" is found, while the English
// name "Media" is not.
std::optional<CombinedCategory> combinedCategoryFromRawValue(const std::string& raw) {
    for (const auto& entry : combinedEntries) {
        if (raw == entry.raw) {
            return entry.category;
        }
    }
    return std::nullopt;
}

std::string englishName(BaseCategory category) { return baseEntries[static_cast<int>(category)].english; }

std::string englishName(CombinedCategory category) { return combinedEntries[static_cast<int>(category)].english; }

// Tries the identifier table first and then the type declared in the bundle. A missing link on the
// second path (no URL, no bundle, no key, a value that is not a string, an unlisted type) ends in
// nothing rather than in a default category, and classify then leaves the application out of its
// counts.
std::optional<BaseCategory> baseCategory(const ApplicationInfo& application) {
    const auto& t = tables();
    // An override wins over the bundle's own declaration and needs no bundle URL, so a browser is
    // recognised by its identifier alone.
    if (auto found = t.bundleOverrides.find(application.bundleIdentifier); found != t.bundleOverrides.end()) {
        return found->second;
    }
    if (!application.bundleURL) {
        return std::nullopt;
    }
    auto bundle = Foundation::Bundle::atURL(*application.bundleURL);
    if (!bundle) {
        return std::nullopt;
    }
    auto value = bundle->objectForInfoDictionaryKey("LSApplicationCategoryType");
    // The pointer refers to a string inside value, so value has to stay alive until the lookup
    // below is done.
    const auto* text = value ? value->getIf<std::string>() : nullptr;
    if (!text) {
        return std::nullopt;
    }
    auto found = t.categoryTypes.find(*text);
    return found == t.categoryTypes.end() ? std::nullopt : std::optional<BaseCategory>(found->second);
}

// Ranks the categories by number of applications and uses at most the top two. Two games and one
// music application give gaming 2 and music 1; the key becomes (7, 10), which is found as
// leisureEntertainment. With browsing, development and design at one each, the tie goes to
// browsing and development; that pair is not in the table, so both are named and design is
// dropped.
std::optional<Classification> classify(const std::vector<ApplicationInfo>& applications) {
    std::set<std::string> counted;
    std::map<BaseCategory, int> counts;
    for (const auto& application : applications) {
        // A repeated identifier adds nothing, so an application listed five times weighs as much
        // as one listed once. Entries with an empty identifier cannot be told apart and are left
        // out.
        if (application.bundleIdentifier.empty() || counted.count(application.bundleIdentifier)) {
            continue;
        }
        auto category = baseCategory(application);
        if (!category) {
            continue;
        }
        // The identifier is marked after a category was found, not before. A later entry with the
        // same identifier, for instance one that does carry a bundle URL, can then still be
        // counted.
        counted.insert(application.bundleIdentifier);
        ++counts[*category];
    }
    if (counts.empty()) {
        return std::nullopt;
    }
    std::vector<std::pair<BaseCategory, int>> ranked(counts.begin(), counts.end());
    // Larger counts first; equal counts by lower index (the map's order, kept by the stable sort).
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    // Must come before the pairing below, which reads ranked[1].
    if (ranked.size() == 1) {
        return Classification::base(ranked[0].first);
    }
    // Orders the two by enum value to match the table's keys. The rank is lost here: a baseCombine
    // result names the lower index first even when the other category had more applications. The
    // pair holds references into ranked, so ranked must not change while the pair is in use.
    auto pair = std::minmax(ranked[0].first, ranked[1].first);
    const auto& pairs = tables().pairs;
    if (auto found = pairs.find(pair); found != pairs.end()) {
        return Classification::combinedCategory(found->second);
    }
    return Classification::baseCombine(pair.first, pair.second);
}

// Falls back to the system's list when no array is stored. A stored array without any strings
// leaves the preferences empty but does not trigger the fallback. The defaults are read again at
// each call, so a changed setting shows in the next name that is asked for.
std::string preferredLanguage() {
    std::vector<std::string> preferences;
    if (auto stored = Foundation::UserDefaults::standard().arrayForKey("AppleLanguages")) {
        for (const auto& language : *stored) {
            // Elements that are not strings are skipped; the others keep their order, which is the
            // order of preference.
            if (const auto* text = language.getIf<std::string>()) {
                preferences.push_back(*text);
            }
        }
    } else {
        preferences = Foundation::Locale::preferredLanguages();
    }
    return matchLanguage(preferences);
}

// The language is matched to a supported one before the tables are searched. "Music" with "de"
// gives "Musik"; with "en" there is no table and the input comes back. Text that has no row is
// returned unchanged too, so a caller gets something to show in each case.
std::string localizedText(const std::string& english, const std::string& language) {
    auto matched = matchLanguage(std::vector<std::string>{language});
    const auto& translations = tables().translations;
    auto table = translations.find(matched);
    if (table == translations.end()) {
        return english;
    }
    auto found = table->second.find(english);
    // An empty translation counts as missing, so a blank cell in the rows would show the English
    // name instead of an empty label.
    return found == table->second.end() || found->second.empty() ? english : found->second;
}

std::string localizedName(BaseCategory category) { return localizedText(englishName(category), preferredLanguage()); }

std::string localizedName(CombinedCategory category) {
    return localizedText(englishName(category), preferredLanguage());
}

// A base or combined classification has one name and returns from inside the switch; a baseCombine
// leaves it and is joined from two translated names. Browsing with Development becomes "Browsing &
// Development" in English, "Navigation et Développement" in French, "ブラウズ・開発" in Japanese and
// "浏览开发" in Simplified Chinese.
std::string localizedName(const Classification& classification) {
    switch (classification.kind) {
    case Classification::Kind::base:
        return localizedName(classification.first);
    case Classification::Kind::combined:
        return localizedName(classification.combined);
    case Classification::Kind::baseCombine:
        break;
    }
    // Determined once and used for both names and the separator, so the parts of the label agree
    // even if the preference changes in between.
    auto language = matchLanguage(std::vector<std::string>{preferredLanguage()});
    // Stays in effect for the languages without a branch below, English and German.
    std::string separator = " & ";
    if (language == "zh-Hans" || language == "zh-Hant") {
        separator = "";
    } else if (language == "ja") {
        // U+30FB is the katakana middle dot, which separates listed terms in Japanese.
        separator = "\u30FB";
    } else if (language == "fr") {
        separator = " et ";
    }
    return localizedText(englishName(classification.first), language) + separator +
           localizedText(englishName(classification.second), language);
}

} // namespace WindowTools::AppClassifier

std::size_t std::hash<WindowTools::AppClassifier::Classification>::operator()(
    const WindowTools::AppClassifier::Classification& classification) const noexcept {
    using Kind = WindowTools::AppClassifier::Classification::Kind;
    WindowTools::Hasher hasher;
    // The kind goes in first, so a base and a baseCombine value that share their first category
    // feed different sequences to the hasher.
    hasher.combine(static_cast<int>(classification.kind));
    switch (classification.kind) {
    case Kind::base:
        hasher.combine(static_cast<int>(classification.first));
        break;
    case Kind::baseCombine:
        hasher.combine(static_cast<int>(classification.first));
        hasher.combine(static_cast<int>(classification.second));
        break;
    case Kind::combined:
        // Feeds the raw name rather than the enum's number. Equal categories have equal names, so
        // the result still agrees with operator==.
        hasher.combine(WindowTools::AppClassifier::rawValue(classification.combined));
        break;
    }
    return hasher.finalize();
}
