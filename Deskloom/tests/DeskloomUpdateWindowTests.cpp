/*
 * Hands the update view one state after another and checks its texts, the buttons on show and a
 * rendered picture, which is also saved as a PNG. The states go straight to the view, so no check
 * or download takes place. Afterwards it presses buttons by their label to see which of them reach
 * onClose.
 */
#include "Deskloom/Views/DeskloomUpdateWindow.hpp"
#include "Platform/TestSupport/QtTestApplication.hpp"

#include <QImage>
#include <QPushButton>
#include <gtest/gtest.h>

namespace DeskloomUpdateWindowTests {

using Deskloom::DeskloomUpdater;
using Phase = DeskloomUpdater::Phase;

std::string pngPath(const std::string& name) {
    return std::string(DESKLOOM_TEST_OUTPUT_DIR) + "/" + name + ".png";
}

TEST(DeskloomUpdateWindow, EachStateRendersItsTextsAndButtons) {
    // Qt needs its application object before the first widget is made.
    TestSupport::qtApplication();
    auto updater = DeskloomUpdater::make({}, {});
    Deskloom::DeskloomUpdateView view(updater);
    const Deskloom::DeskloomUpdateItem item{
        "1.2.0", std::nullopt, std::nullopt, *Foundation::URL::string("https://example.com/a.zip"), 10, "s"};
    struct Case {
        std::string name;
        DeskloomUpdater::State state;
        Deskloom::DeskloomUpdateWindowTexts texts;
    };
    const std::vector<Case> cases = {
        {"checking", {Phase::checking, std::nullopt, {}}, {"Checking for updates…", "", {"Cancel"}}},
        {"up-to-date",
         {Phase::upToDate, std::nullopt, {}},
         {"You're up to date!", "Deskloom is the newest version available.", {"OK"}}},
        {"update-found",
         {Phase::updateFound, item, {}},
         {"A new version of Deskloom is available!",
          "Deskloom 1.2.0 is available. Would you like to install it now?",
          {"Later", "Install Update"}}},
        {"failed",
         {Phase::failed, item, "The update's signature is not valid."},
         {"Update failed", "The update's signature is not valid.", {"OK"}}},
        {"unavailable",
         {Phase::unavailable, std::nullopt, "No update feed is configured."},
         {"Cannot check for updates", "No update feed is configured.", {"OK"}}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        view.display(entry.state);
        EXPECT_EQ(view.texts(), entry.texts);
        std::vector<std::string> shown;
        // findChildren also returns the hidden buttons. isHidden is asked because the view itself
        // is never shown: isVisible would be false for each button, offered or not.
        for (auto* button : view.findChildren<QPushButton*>()) {
            if (!button->isHidden()) {
                shown.push_back(button->text().toStdString());
            }
        }
        EXPECT_EQ(shown, entry.texts.buttons);
        QImage image = view.grab().toImage();
        EXPECT_FALSE(image.isNull());
        // save returns false if it cannot write the file, and it creates no folders, so the output
        // folder has to exist.
        EXPECT_TRUE(image.save(QString::fromStdString(pngPath("DeskloomUpdateWindow-" + entry.name))));
        // The picture is not blank: the title is drawn.
        bool varied = false;
        for (int y = 0; y < image.height() && !varied; ++y) {
            for (int x = 0; x < image.width() && !varied; ++x) {
                // One pixel that differs from the top left corner is enough, and both loops stop
                // there.
                varied = image.pixel(x, y) != image.pixel(0, 0);
            }
        }
        EXPECT_TRUE(varied);
    }
    // A button that the state does not offer does nothing.
    int closed = 0;
    view.onClose = [&] { ++closed; };
    // The view still shows the last case, "unavailable", which offers OK alone. The final count of
    // 1 also shows that the refused press did not close anything.
    EXPECT_FALSE(view.press("Install Update"));
    EXPECT_TRUE(view.press("OK"));
    EXPECT_EQ(closed, 1);
}

} // namespace DeskloomUpdateWindowTests
