/*
 * Checks how a window's open arguments become an identity that can be compared and hashed, and
 * when such arguments count as content. The fixture puts two made-up templates in the shared
 * AppAdapter, and window() builds a snapshot whose bundle identifier selects one of them. A
 * template taking many arguments leads to a browser identity made of addresses; otherwise the
 * first argument names a document. Missing or disabled arguments lead to no identity. The last
 * test needs no templates and stands outside the fixture.
 */
#include "Platform/Foundation/Files/FileManager.hpp"
#include "Platform/Foundation/tests/TestFolder.hpp"
#include "Workspace/Recorder/WorkspaceOpenArgsResourceIdentity.hpp"
#include "Workspace/Store/AXWindowSnapshot.hpp"
#include "Workspace/Templates/AppAdapter.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace WorkspaceOpenArgsResourceIdentityTests {

using Workspace::AppOpenNewWindowArgs;
using Workspace::AppTemplate;
using Workspace::AXWindowSnapshot;
using Identity = Workspace::WorkspaceOpenArgsResourceIdentity;

// A browser template (many arguments) and a document template (one argument), in the shared catalog for a test.
class WorkspaceOpenArgsResourceIdentity : public ::testing::Test {
protected:
    // The catalog is shared by the process, so it is filled before each test and dropped again in
    // the destructor.
    WorkspaceOpenArgsResourceIdentity() {
        AppTemplate browser;
        browser.templateName = "Browser";
        browser.bundleIds = {"com.example.browser"};
        browser.argumentPolicy = AppTemplate::ArgumentPolicy::many;
        AppTemplate editor;
        editor.templateName = "Editor";
        editor.bundleIds = {"com.example.editor"};
        editor.argumentPolicy = AppTemplate::ArgumentPolicy::one;
        Workspace::AppAdapter::shared().setTemplateCollections({{browser, editor}, {}});
    }
    // Keeps the made-up templates from staying in the shared adapter for whatever test runs next.
    ~WorkspaceOpenArgsResourceIdentity() override { Workspace::AppAdapter::shared().invalidateTemplateCache(); }

    // The bundle identifier decides which template applies, and one that neither template lists
    // gives the case without a template.
    static AXWindowSnapshot window(const std::string& bundleIdentifier, std::vector<std::string> args,
                                   bool enableArg = true) {
        AXWindowSnapshot snapshot;
        snapshot.appInfo.bundleIdentifier = bundleIdentifier;
        snapshot.openArgs.enableArg = enableArg;
        snapshot.openArgs.args = std::move(args);
        return snapshot;
    }
};

TEST_F(WorkspaceOpenArgsResourceIdentity, EqualityAndHashingTakeTheCaseTheBundleAndThePayload) {
    auto document = Identity::document("com.example.editor", "/Users/me/a.txt");
    auto browser = Identity::browser("com.example.browser", {"https://a.example/", "https://b.example/"});
    struct Case {
        const char* name;
        Identity other;
        bool equal;
    };
    // Each entry differs from the document in one respect. The last keeps the bundle but changes
    // the kind, which alone must make the two unequal.
    std::vector<Case> documentCases{
        {"the same", Identity::document("com.example.editor", "/Users/me/a.txt"), true},
        {"another bundle", Identity::document("com.example.other", "/Users/me/a.txt"), false},
        {"another path", Identity::document("com.example.editor", "/Users/me/b.txt"), false},
        {"a browser of the same bundle", Identity::browser("com.example.editor", {}), false},
    };
    for (const auto& test : documentCases) {
        EXPECT_EQ(document == test.other, test.equal) << test.name;
    }
    // Identity::browser keeps the addresses in the order given, so a different order is a
    // different identity. Sorting happens earlier, when the identity is derived from a window.
    std::vector<Case> browserCases{
        {"the same", Identity::browser("com.example.browser", {"https://a.example/", "https://b.example/"}), true},
        {"another order", Identity::browser("com.example.browser", {"https://b.example/", "https://a.example/"}),
         false},
        {"fewer", Identity::browser("com.example.browser", {"https://a.example/"}), false},
    };
    for (const auto& test : browserCases) {
        EXPECT_EQ(browser == test.other, test.equal) << test.name;
    }
    std::hash<Identity> hash;
    // Equal identities have to hash alike, or a hashed container would not find one by an equal
    // key.
    EXPECT_EQ(hash(document), hash(Identity::document("com.example.editor", "/Users/me/a.txt")));
    EXPECT_EQ(hash(browser), hash(browserCases[0].other));
    // Unequal values may share a hash in general; this pair shows that the order of the addresses
    // does enter it.
    EXPECT_NE(hash(browser), hash(browserCases[1].other));
}

TEST_F(WorkspaceOpenArgsResourceIdentity, ManyArgumentWindowsAreNamedByTheirSortedAddresses) {
    auto identity = window("com.example.browser", {"z.example/page", "https://a.example/x"}).openArgsResourceIdentity();
    ASSERT_TRUE(identity);
    EXPECT_EQ(*identity, Identity::browser("com.example.browser", {"https://a.example/x", "https://z.example/page"}));

    // No addresses, or arguments switched off: nothing, even where a document path could be read.
    EXPECT_EQ(window("com.example.browser", {}).openArgsResourceIdentity(), std::nullopt);
    EXPECT_EQ(window("com.example.browser", {"/Users/me/a.txt"}, false).openArgsResourceIdentity(), std::nullopt);
}

TEST_F(WorkspaceOpenArgsResourceIdentity, DocumentsAreNamedByTheFileTheyResolveTo) {
    auto folder = makeTestFolder("identity");
    auto real = folder.appendingPathComponent("real.txt");
    // The file has to exist, because std::filesystem::canonical fails on a path that does not.
    Foundation::Data("text").write(real);
    auto link = folder.appendingPathComponent("link.txt");
    std::filesystem::create_symlink(real.path(), link.path());
    // The folder "sub" is not created here, so the dots must be removed from the text of the path;
    // looking them up through the missing folder would fail. What remains is link.txt, which leads
    // to real.txt.
    auto viaDots = folder.appendingPathComponent("sub").path() + "/../link.txt";

    auto identity = window("com.example.editor", {viaDots}).openArgsResourceIdentity();
    ASSERT_TRUE(identity);
    // The expected path is made canonical too, since the test folder itself may lie behind a
    // symbolic link.
    EXPECT_EQ(*identity, Identity::document("com.example.editor", std::filesystem::canonical(real.path()).string()));
    // Without a template the first argument still names the document.
    auto untemplated = window("com.example.plain", {real.path()}).openArgsResourceIdentity();
    // Stops before the dereference when no identity came back.
    ASSERT_TRUE(untemplated);
    EXPECT_EQ(untemplated->kind, Identity::Kind::document);
    EXPECT_EQ(window("com.example.editor", {}).openArgsResourceIdentity(), std::nullopt);
    EXPECT_EQ(window("com.example.editor", {real.path()}, false).openArgsResourceIdentity(), std::nullopt);
}

TEST(AppOpenNewWindowArgs, HasContentWhenAnArgumentIsNotBlankOrATemplatePathIsSet) {
    struct Case {
        const char* name;
        std::function<void(AppOpenNewWindowArgs&)> change;
        bool hasContent;
    };
    // When args has entries, arg is not looked at: {" "} with arg "x" has no content, while arg
    // "x" alone has. The template path is tested for being empty, not blank, so " " counts. The
    // enableArg switch plays no part in the answer.
    std::vector<Case> cases{
        {"nothing", [](AppOpenNewWindowArgs&) {}, false},
        {"blanks and line breaks only", [](AppOpenNewWindowArgs& a) { a.args = {" ", "\n\t"}; }, false},
        {"one word", [](AppOpenNewWindowArgs& a) { a.args = {" ", "a"}; }, true},
        {"arg alone", [](AppOpenNewWindowArgs& a) { a.arg = "x"; }, true},
        {"a blank arg alone", [](AppOpenNewWindowArgs& a) { a.arg = "  "; }, false},
        {"arg behind blank args", [](AppOpenNewWindowArgs& a) { a.args = {" "}; a.arg = "x"; }, false},
        {"a template path", [](AppOpenNewWindowArgs& a) { a.launchTemplatePath = "~/t.yaml"; }, true},
        {"an empty template path", [](AppOpenNewWindowArgs& a) { a.launchTemplatePath = ""; }, false},
        {"a blank template path, taken as it is", [](AppOpenNewWindowArgs& a) { a.launchTemplatePath = " "; }, true},
        {"switched off with content", [](AppOpenNewWindowArgs& a) { a.enableArg = false; a.args = {"a"}; }, true},
    };
    for (const auto& test : cases) {
        // A new object per case, so nothing carries over from the one before. The switch is set
        // before the change, which lets the last case turn it off.
        AppOpenNewWindowArgs args;
        args.enableArg = true;
        test.change(args);
        EXPECT_EQ(args.hasContent(), test.hasContent) << test.name;
    }
}

} // namespace WorkspaceOpenArgsResourceIdentityTests
