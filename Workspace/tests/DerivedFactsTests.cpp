/*
 * Checks the values that window snapshots, layouts, open arguments and display records work out
 * from their stored fields, and how a template is chosen for a window. Most tests build a record
 * with the support helpers, change one field and ask again, so each expectation isolates the
 * effect of that field. The template tests go through the process-wide AppAdapter, which their
 * fixture fills and then empties. The last two tests need a simulated Mac, since screen names and
 * bundle details come from the system rather than from the record.
 */
#include "Platform/Foundation/Files/FileManager.hpp"
#include "WindowTools/tests/SimulatedMac.hpp"
#include "Workspace/Templates/AppAdapter.hpp"
#include "Workspace/tests/WorkspaceTestSupport.hpp"

#include <gtest/gtest.h>

namespace DerivedFactsTests {

using namespace WorkspaceTesting;

namespace {

// The file URL is set just when a path is given. A template made without one can be reached
// through its bundle patterns but not through a launch template path.
AppTemplate makeTemplate(const std::string& name, std::vector<std::string> patterns, AppTemplate::ArgumentPolicy policy,
                         AppTemplateOperation launch, AppTemplateOperation openNewWindow,
                         std::optional<std::string> path = std::nullopt) {
    AppTemplate made;
    made.templateName = name;
    made.bundleIds = std::move(patterns);
    made.argumentPolicy = policy;
    made.launchApplicationOperation = std::move(launch);
    made.openNewWindowOperation = std::move(openNewWindow);
    if (path) {
        made.fileURL = Foundation::URL::fileURLWithPath(*path, false);
    }
    return made;
}

// The shared registry holds what a test gives it, and nothing after.
class InstalledTemplates : public ::testing::Test {
protected:
    void install(AppAdapter::TemplateCollections collections) {
        AppAdapter::shared().setTemplateCollections(std::move(collections));
    }
    // Runs after a failed assertion too, so one test's templates cannot decide a match in the next
    // test of the same process.
    ~InstalledTemplates() override { AppAdapter::shared().setTemplateCollections({}); }

    std::string home = Foundation::FileManager::defaultManager().homeDirectoryForCurrentUser().path();
};

} // namespace

TEST(AXWindowSnapshot, PlacementPredicatesAndValidFrames) {
    // The negative size is valid because a CGRect with origin 10,10 and size -5,-5 covers the area
    // from 5,5 to 10,10. A bare check of the stored width against zero would wrongly reject it.
    for (const auto& [label, frame, valid] : std::vector<std::tuple<std::string, CGRect, bool>>{
             {"ordinary", CGRectMake(0, 0, 10, 10), true},
             {"negative size", CGRectMake(10, 10, -5, -5), true},
             {"zero width", CGRectMake(0, 0, 0, 10), false},
             {"null", CGRectNull, false},
             {"infinite height", CGRectMake(0, 0, 10, INFINITY), false},
             {"not-a-number width", CGRectMake(0, 0, NAN, 10), false}}) {
        EXPECT_EQ(isValidWindowFrame(frame), valid) << label;
    }

    auto regular = window("com.example.a");
    // The helper's window has a usable frame but no display, as the "nowhere" case below relies
    // on. Placement needs both, so the display is added here.
    regular.display = display("DISPLAY-A");
    EXPECT_TRUE(regular.hasResolvedPlacement());
    EXPECT_TRUE(regular.isResolvedRegularWindow());
    EXPECT_TRUE(regular.isVisibleResolvedRegularWindow());
    EXPECT_FALSE(regular.isResolvedFullScreenWindow());

    // Full screen decides the kind of window and minimised decides its visibility, independently:
    // this one stays a resolved full-screen window while no longer counting as visible, and it is
    // never a regular one.
    auto minimisedFullScreen = regular;
    minimisedFullScreen.isFullScreen = true;
    minimisedFullScreen.isMinimized = true;
    EXPECT_TRUE(minimisedFullScreen.isResolvedFullScreenWindow());
    EXPECT_FALSE(minimisedFullScreen.isVisibleResolvedFullScreenWindow());
    EXPECT_FALSE(minimisedFullScreen.isResolvedRegularWindow());

    // Hiding the application works like minimising: the window keeps its kind and loses its
    // visibility.
    auto hidden = regular;
    hidden.appHidden = true;
    EXPECT_TRUE(hidden.isResolvedRegularWindow());
    EXPECT_FALSE(hidden.isVisibleResolvedRegularWindow());

    // A valid frame on no known display has no placement at all.
    auto nowhere = window("com.example.a");
    EXPECT_FALSE(nowhere.hasResolvedPlacement() || nowhere.isResolvedRegularWindow() ||
                 nowhere.isResolvedFullScreenWindow());
    // The opposite half of the placement rule: the display is known, but a height of 0 makes the
    // frame invalid.
    auto flat = regular;
    flat.frame = CGRectMake(0, 0, 10, 0);
    EXPECT_FALSE(flat.hasResolvedPlacement());

    EXPECT_TRUE(excludedBundleIdentifiers().contains("com.quorvane.Deskloom"));
    EXPECT_TRUE(excludedBundleIdentifiers().contains("com.quorvane.Vantrel"));
    // Identifiers are compared with their case. This one differs from the entry above by a single
    // small letter and is not excluded.
    EXPECT_FALSE(excludedBundleIdentifiers().contains("com.quorvane.vantrel"));
}

TEST(WorkspaceBinding, IsFullScreenOnlyWithWindowsAllFullScreen) {
    // An empty layout is not full screen, although "all windows are full screen" would hold for an
    // empty list. The count has to be checked as well.
    EXPECT_FALSE(layout(display("D"), {}).isFullScreen());
    EXPECT_TRUE(layout(display("D"), {window("a", true), window("b", true)}).isFullScreen());
    EXPECT_FALSE(layout(display("D"), {window("a", true), window("b")}).isFullScreen());
}

TEST(AppOpenNewWindowArgs, ArgumentListURLsAndDocumentPath) {
    struct Case {
        std::optional<std::string> arg;
        std::vector<std::string> args;
        std::vector<std::string> expected;
    };
    // A list with entries replaces the single argument before its empty strings are dropped. So
    // "ignored" with {""} gives nothing instead of falling back, while "b" with an empty list
    // gives {"b"}.
    for (const auto& c : std::vector<Case>{{std::nullopt, {"", "a", ""}, {"a"}},
                                           {"ignored", {""}, {}},
                                           {"b", {}, {"b"}},
                                           {"", {}, {}},
                                           {std::nullopt, {}, {}}}) {
        // The switch is false in these cases and the arguments still come back: argumentList does
        // not look at it. The extra parentheses keep the macro from splitting the braced
        // initialiser at its commas.
        EXPECT_EQ((AppOpenNewWindowArgs{false, c.arg, c.args, std::nullopt}.argumentList()), c.expected);
    }

    // An entry without a scheme gets https, one with a scheme stays as it is, and one that makes
    // no URL is left out, so three entries give two URLs.
    AppOpenNewWindowArgs links{true, std::nullopt, {"example.com/page", "file:///tmp/notes.txt", "bad host name"}, {}};
    std::vector<std::string> texts;
    for (const auto& url : links.urls()) {
        texts.push_back(url.absoluteString());
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"https://example.com/page", "file:///tmp/notes.txt"}));
    // Switching the arguments off empties the URLs but leaves the raw list at its three entries.
    links.enableArg = false;
    EXPECT_TRUE(links.urls().empty());
    EXPECT_EQ(links.argumentList().size(), 3u);

    auto home = Foundation::FileManager::defaultManager().homeDirectoryForCurrentUser().path();
    // The document is the first argument, with its tilde expanded to the home folder; the second
    // entry plays no part.
    AppOpenNewWindowArgs document{true, std::nullopt, {"~/Documents/a.txt", "/tmp/b"}, {}};
    EXPECT_EQ(document.documentPath(), home + "/Documents/a.txt");
    document.enableArg = false;
    EXPECT_EQ(document.documentPath(), std::nullopt);
}

using TemplateFactsTest = InstalledTemplates;

TEST_F(TemplateFactsTest, TemplateByPathFirstThenByBundleIdentifier) {
    // Each template can be found in one way: this one has a pattern and no file, the next a file
    // and no pattern. Whichever comes back therefore shows the route taken.
    auto byBundle = makeTemplate("Editor", {"com.example.editor"}, AppTemplate::ArgumentPolicy::one,
                                 AppTemplateOperation::appleScript("tell app"), AppTemplateOperation::commandN());
    auto byPath = makeTemplate("Pinned", {}, AppTemplate::ArgumentPolicy::many, AppTemplateOperation::reuseExisting(),
                               AppTemplateOperation::shell("open -n"), home + "/Templates/Pinned.yaml");
    install({.official = {byBundle}, .custom = {byPath}});

    auto w = window("com.example.editor");
    EXPECT_EQ(w.appTemplate(), byBundle);
    EXPECT_EQ(w.launchApplicationOperation(), WLLaunchApplication::appleScript("tell app"));
    EXPECT_EQ(w.openNewWindowOperation().kind, WLOpenNewWindow::Kind::commandN);
    EXPECT_FALSE(w.acceptsMultipleArguments());

    // A path bound to a template wins, in any of its spellings; a launch operation that is no script reads as
    // an empty shell script.
    for (const auto& path : std::vector<std::string>{"~/Templates/Pinned.yaml", "Templates/Pinned.yaml",
                                                    home + "/Templates/../Templates/Pinned.yaml"}) {
        // The second spelling has neither a tilde nor a leading slash and is still taken from the
        // home folder; the third needs its ".." folded before it equals the template's file path.
        w.openArgs.launchTemplatePath = path;
        EXPECT_EQ(w.appTemplate(), byPath) << path;
    }
    EXPECT_EQ(w.launchApplicationOperation(), WLLaunchApplication::shell(""));
    EXPECT_EQ(w.openNewWindowOperation(), (WLOpenNewWindow{WLOpenNewWindow::Kind::shell, "open -n"}));
    EXPECT_TRUE(w.acceptsMultipleArguments());
    EXPECT_EQ(w.openArgs.launchApplicationOperation(), WLLaunchApplication::shell(""));
    EXPECT_TRUE(w.openArgs.acceptsMultipleArguments());

    // A path that names no template falls back to the bundle identifier; the open arguments alone do not.
    w.openArgs.launchTemplatePath = "~/Templates/Missing.yaml";
    EXPECT_EQ(w.appTemplate(), byBundle);
    EXPECT_EQ(w.openArgs.launchApplicationOperation(), WLLaunchApplication::shell(""));
    // The bundle template has commandN and the single-argument policy, so reuseExisting and
    // several arguments here are the defaults for no template, not values taken from it.
    EXPECT_EQ(w.openArgs.openNewWindowOperation().kind, WLOpenNewWindow::Kind::reuseExisting);
    EXPECT_TRUE(w.openArgs.acceptsMultipleArguments());

    // No template at all.
    auto unknown = window("com.example.unknown");
    EXPECT_EQ(unknown.appTemplate(), std::nullopt);
    EXPECT_EQ(unknown.launchApplicationOperation(), WLLaunchApplication::shell(""));
    EXPECT_EQ(unknown.openNewWindowOperation().kind, WLOpenNewWindow::Kind::reuseExisting);
    EXPECT_TRUE(unknown.acceptsMultipleArguments());
}

using AppAdapterTest = InstalledTemplates;

TEST_F(AppAdapterTest, BestPatternWinsCustomBeforeOfficial) {
    // The launch scripts "a" to "e" differ so that templates with equal patterns still compare
    // unequal.
    auto exact = makeTemplate("Alpha", {"com.example.Editor"}, {}, AppTemplateOperation::shell("a"), {});
    auto regex = makeTemplate("Beta", {"com.example.*"}, {}, AppTemplateOperation::shell("b"), {});
    auto secondExact = makeTemplate("Gamma", {"com.example.Editor"}, {}, AppTemplateOperation::shell("c"), {});
    auto any = makeTemplate("Any", {"*"}, {}, AppTemplateOperation::shell("d"), {});
    auto broken = makeTemplate("Broken", {"com.example.["}, {}, AppTemplateOperation::shell("e"), {});

    // An exact identifier beats a regular expression even when the expression is listed first.
    // Between two exact matches the earlier one wins, so Alpha comes before Gamma.
    EXPECT_EQ(AppAdapter::firstMatchingTemplate({regex, exact, secondExact}, "com.example.Editor"), exact);
    // The pattern is a real regular expression: its ".*" takes in "XEditor", with no dot needed
    // after "example". It also ranks above the bare "*".
    EXPECT_EQ(AppAdapter::firstMatchingTemplate({regex, any}, "com.exampleXEditor"), regex);
    EXPECT_EQ(AppAdapter::firstMatchingTemplate({exact}, "com.example.editor"), std::nullopt);
    // The unclosed bracket cannot be compiled. Such a pattern matches nothing and the search goes
    // on to the next template instead of failing.
    EXPECT_EQ(AppAdapter::firstMatchingTemplate({broken, any}, "com.example.x"), any);
    EXPECT_TRUE(AppAdapter::isRegularExpressionPattern("a\\d"));
    // Dots and parentheses alone do not make a pattern a regular expression, whereas a backslash
    // does.
    EXPECT_FALSE(AppAdapter::isRegularExpressionPattern("com.example.(Editor)"));

    install({.official = {exact}, .custom = {any}});
    // Collection order outranks pattern quality: the custom "*" beats the official exact match.
    // Passing false on the next line gives the official template instead.
    EXPECT_EQ(AppAdapter::shared().templateForBundleIdentifier("com.example.Editor"), any);
    EXPECT_EQ(AppAdapter::shared().findTemplate("com.example.Editor", false), exact);
    // An empty identifier finds nothing, even with "*" installed.
    EXPECT_EQ(AppAdapter::shared().templateForBundleIdentifier(""), std::nullopt);
}

using WorkspaceDisplaySnapshotOnAMac = WindowToolsTesting::SimulatedMac;

TEST_F(WorkspaceDisplaySnapshotOnAMac, NamesComeFromTheConnectedScreenElseTheRecord) {
    Simulator::World::load(*machine, nlohmann::json::parse(WindowToolsTesting::twoDisplayWorld));
    auto current = WorkspaceDisplaySnapshot::currentDisplays();
    ASSERT_EQ(current.size(), 2u);
    EXPECT_EQ(current[0].displayIdentifier, "DISPLAY-A");
    EXPECT_EQ(current[0].name, "Built-in");
    EXPECT_EQ(current[1].displayIdentifier, "DISPLAY-B");

    auto recorded = display("DISPLAY-B");
    recorded.name = "Old name";
    // DISPLAY-B is connected in this world, so the screen's present name replaces the recorded
    // one.
    EXPECT_EQ(recorded.resolvedName(), "External");
    EXPECT_EQ(recorded.displayName(), "External");

    auto gone = display("DISPLAY-GONE");
    EXPECT_EQ(gone.displayName(), "DISPLAY-GONE name");
    // An empty recorded name counts as missing, just like no name at all below, and both give the
    // placeholder text.
    gone.name = "";
    EXPECT_EQ(gone.displayName(), "Unknown display");
    gone.name = std::nullopt;
    EXPECT_EQ(gone.resolvedName(), std::nullopt);
    EXPECT_EQ(gone.displayName(), "Unknown display");
}

TEST_F(WorkspaceDisplaySnapshotOnAMac, ApplicationFactsFallBackToTheBundle) {
    Simulator::ApplicationSpec spec;
    spec.bundleIdentifier = "com.example.bundled";
    spec.name = "Bundled";
    auto bundleURL = machine->installApplication(spec);

    // The record holds a bundle URL and no identifier or name, so both have to be read from the
    // installed bundle.
    AXWindowSnapshot w;
    w.appInfo.bundleURL = bundleURL;
    EXPECT_EQ(w.bundleIdentifier(), "com.example.bundled");
    EXPECT_EQ(w.appName(), Foundation::FileManager::defaultManager().displayName(bundleURL.path()));
    // The borrowing form gives the same, made into the caller's string only when the record has no identifier.
    std::string derived;
    // Comparing addresses shows which string the returned reference belongs to; equal text alone
    // could not tell the caller's buffer from the record's field.
    EXPECT_EQ(&w.bundleIdentifier(derived), &derived);
    EXPECT_EQ(derived, "com.example.bundled");
    w.appInfo.bundleIdentifier = "com.example.recorded";
    // Cleared first, so that finding it still empty afterwards proves the recorded identifier was
    // returned without writing to the buffer.
    derived.clear();
    EXPECT_EQ(&w.bundleIdentifier(derived), &w.appInfo.bundleIdentifier);
    EXPECT_EQ(derived, "");

    AXWindowSnapshot anonymous;
    EXPECT_EQ(anonymous.bundleIdentifier(), "");
    EXPECT_EQ(anonymous.bundleIdentifier(derived), "");
    EXPECT_EQ(anonymous.appName(), "Unknown application");
    anonymous.appInfo.localizedName = "Named";
    EXPECT_EQ(anonymous.appName(), "Named");
}

} // namespace DerivedFactsTests
