/*
 * Wraps small page providers in the type-erased preference view and checks that the wrapper
 * forwards to them and guards their pages. The wrapper takes the host's optional page selection as
 * a binding and hands the provider a narrowed one, which reads as none for a page the provider
 * does not know. The provider keeps that binding, so a test can read and write through it and
 * watch the shared outer value. Other tests cover a missing footer, a foreign page's detail and
 * telling provider types apart.
 */
#include "Workspace/Manage/AnyWorkspaceProfilesPreferenceView.hpp"

#include "Platform/TestSupport/QtTestApplication.hpp"

#include <gtest/gtest.h>

#include <QWidget>

#include <set>

namespace AnyWorkspaceProfilesPreferenceViewTests {

using namespace Workspace;
using Page = WorkspaceProfilesPreferenceView::Page;

// Pages "general" and "about"; each view it makes is named after what it shows. The footer keeps the binding
// it was handed.
class GeneralPages : public WorkspaceProfilesPreferenceView {
public:
    // Passing false makes hasFooter() answer no; the wrapper then has no footer function at all,
    // even though footer() could still build a widget.
    explicit GeneralPages(bool withFooter = true) : withFooter_(withFooter) {}

    Page defaultPage() const override { return "general"; }
    bool isPage(const Page& page) const override { return pages_.contains(page); }
    bool hasFooter() const override { return withFooter_; }
    std::unique_ptr<QWidget> footer(SwiftUI::Binding<std::optional<Page>> selection) const override {
        // Each call replaces the binding kept before, so a test sees the one from the latest
        // footer.
        handed = std::move(selection);
        auto view = std::make_unique<QWidget>();
        view->setObjectName("footer");
        return view;
    }
    std::unique_ptr<QWidget> detail(const Page& page) const override {
        auto view = std::make_unique<QWidget>();
        // The page is part of the name, so a test can tell which page reached the provider:
        // "about" gives "detail about".
        view->setObjectName(QString::fromStdString("detail " + page));
        return view;
    }
    std::unique_ptr<QWidget> emptyStateActions(const std::shared_ptr<WorkspaceStore>&) const override {
        auto view = std::make_unique<QWidget>();
        view->setObjectName("actions");
        return view;
    }

    // Mutable because footer() is const and still has to store what it was handed.
    mutable std::optional<SwiftUI::Binding<std::optional<Page>>> handed;

private:
    bool withFooter_;
    std::set<Page> pages_{"general", "about"};
};

// Another provider type with the same page names.
class OtherPages final : public GeneralPages {};

class AnyWorkspaceProfilesPreferenceViewTest : public testing::Test {
protected:
    // Qt needs its application object before the first QWidget is made, so it is created ahead of
    // each test body.
    AnyWorkspaceProfilesPreferenceViewTest() { (void)TestSupport::qtApplication(); }

    // Declared before the binding, since members are initialised in this order and the binding is
    // built over this pointer.
    std::shared_ptr<std::optional<Page>> outer = std::make_shared<std::optional<Page>>();
    SwiftUI::Binding<std::optional<Page>> outerBinding = SwiftUI::Binding<std::optional<Page>>::stored(outer);
};

TEST_F(AnyWorkspaceProfilesPreferenceViewTest, AProviderWithoutAFooterAddsNone) {
    AnyWorkspaceProfilesPreferenceView erased(std::make_shared<GeneralPages>(false));
    EXPECT_FALSE(erased.footer.has_value());
    EXPECT_EQ(erased.defaultPage, "general");
    EXPECT_EQ(erased.emptyStateActions(nullptr)->objectName(), "actions");
}

TEST_F(AnyWorkspaceProfilesPreferenceViewTest, TheFooterReadsOnlyItsOwnPagesAndWritesThrough) {
    // The test keeps its own pointer to the provider, because the binding handed to it cannot be
    // reached through the wrapper.
    auto provider = std::make_shared<GeneralPages>();
    AnyWorkspaceProfilesPreferenceView erased(provider);
    ASSERT_TRUE(erased.footer.has_value());
    auto footer = (*erased.footer)(outerBinding);
    ASSERT_TRUE(footer);
    EXPECT_EQ(footer->objectName(), "footer");
    ASSERT_TRUE(provider->handed.has_value());
    // A reference into the provider's optional, so it must not be used once that optional is reset
    // at the end.
    const auto& selection = *provider->handed;

    struct Case {
        std::optional<Page> outer;
        std::optional<Page> read;
    };
    const std::vector<Case> cases{{std::nullopt, std::nullopt},
                                  {"about", "about"},
                                  {"shortcuts", std::nullopt}, // a page of another provider
                                  {"", std::nullopt}};
    // The outer value changes under one and the same binding, so each read has to look at it
    // afresh. "shortcuts" stays stored outside while the provider reads none.
    for (const auto& each : cases) {
        SCOPED_TRACE(each.outer.value_or("(none)"));
        *outer = each.outer;
        EXPECT_EQ(selection.get(), each.read);
    }
    selection.set("general");
    EXPECT_EQ(*outer, std::optional<Page>("general"));
    // Writing none selects no host page.
    selection.set(std::nullopt);
    EXPECT_EQ(*outer, std::nullopt);
    // The kept binding holds the provider.
    provider->handed.reset();
}

TEST_F(AnyWorkspaceProfilesPreferenceViewTest, APageOfAnotherProviderShowsAnEmptyDetail) {
    AnyWorkspaceProfilesPreferenceView erased(std::make_shared<GeneralPages>());
    EXPECT_EQ(erased.detail("about")->objectName(), "detail about");
    // For a page the provider does not know, the wrapper supplies a widget of its own: not null,
    // but without the name that the provider's detail() would have set.
    auto foreign = erased.detail("shortcuts");
    ASSERT_TRUE(foreign);
    EXPECT_TRUE(foreign->objectName().isEmpty());
    EXPECT_TRUE(foreign->children().isEmpty());
}

TEST_F(AnyWorkspaceProfilesPreferenceViewTest, TwoProviderTypesWithEqualPagesAreToldApart) {
    AnyWorkspaceProfilesPreferenceView general(std::make_shared<GeneralPages>());
    AnyWorkspaceProfilesPreferenceView generalAgain(std::make_shared<GeneralPages>());
    AnyWorkspaceProfilesPreferenceView other(std::make_shared<OtherPages>());
    EXPECT_EQ(general.defaultPage, other.defaultPage);
    // Two separate provider objects of one type compare equal, so the comparison rests on the type
    // and not on the instance.
    EXPECT_EQ(general.providerType, generalAgain.providerType);
    EXPECT_NE(general.providerType, other.providerType);
    // The erased provider is the dynamic one, not the pointer's static type.
    std::shared_ptr<const WorkspaceProfilesPreferenceView> asBase = std::make_shared<OtherPages>();
    EXPECT_EQ(AnyWorkspaceProfilesPreferenceView(asBase).providerType, other.providerType);
}

} // namespace AnyWorkspaceProfilesPreferenceViewTests
