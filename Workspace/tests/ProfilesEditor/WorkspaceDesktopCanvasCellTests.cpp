#include "Workspace/ProfilesEditor/Views/WorkspaceDesktopCanvasCell.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceLayoutFileView.hpp"
#include "Workspace/ProfilesEditor/WorkspaceWallpaper.hpp"
#include "Workspace/StageRail/WorkspaceStagePreviewWindowFolderView.hpp"
#include "Workspace/tests/ProfilesEditor/ProfilesEditorViewTesting.hpp"

#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/AppKit/NSWorkspaceNotifications.hpp"
#include "Platform/Foundation/Coding/PropertyListEncoder.hpp"
#include "WindowTools/Displays/DisplaySpaces.hpp"
#include "Platform/Concurrency/Sleep.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace WorkspaceDesktopCanvasCellTests {

using namespace ProfilesEditorViewTesting;
using Cell = Workspace::WorkspaceDesktopCanvasCell;
using Tile = Workspace::WorkspaceLayoutFileView;

using WorkspaceDesktopCanvasCell = WorkspaceViewsOnAMac;

TEST_F(WorkspaceDesktopCanvasCell, CardSizesAndLabels) {
    struct SizeCase {
        CGSize display;
        double width;
        double height;
        double tileWidth;
    };
    const SizeCase sizes[] = {
        {CGSizeMake(1920, 1080), 1920.0 * 104 / 1080, 104, 90},
        {CGSizeMake(1080, 1920), 81, 144, 81},
        {CGSizeMake(1000, 1000), 104, 104, 90},
        {CGSizeMake(0, 0), 156, 104, 90},
        {CGSizeMake(INFINITY, 900), 156, 104, 90},
    };
    for (const auto& c : sizes) {
        const auto card = Cell::thumbnailSize(c.display);
        EXPECT_NEAR(card.width, c.width, 1e-9) << c.display.width << "×" << c.display.height;
        EXPECT_DOUBLE_EQ(card.height, c.height);
        auto fields = cellFields(layout(display("DISPLAY-A"), {window("com.apple.Safari")}));
        fields.displaySize = c.display;
        Cell cell(fields);
        cell.resize(cell.sizeHint());
        cell.show();
        ASSERT_TRUE(cell.tileView());
        EXPECT_NEAR(cell.tileView()->width(), c.tileWidth, 1.0);
    }

    struct LabelCase {
        bool fullScreen;
        bool showsNumber;
        long long number;
        std::string text;
    };
    const LabelCase labels[] = {
        {false, false, 3, "Desktop 3"}, {true, false, 2, "Full Screen"}, {true, true, 2, "Full Screen 2"}};
    for (const auto& c : labels) {
        auto fields = cellFields();
        fields.isFullScreen = c.fullScreen;
        fields.showsFullScreenNumber = c.showsNumber;
        fields.number = c.number;
        EXPECT_EQ(Cell(fields).labelText(), c.text);
    }
}

TEST_F(WorkspaceDesktopCanvasCell, HoverControlsAndRing) {
    int adds = 0;
    int removes = 0;
    auto fields = cellFields();
    fields.addLayouts = [&] { adds += 1; };
    fields.remove = [&] { removes += 1; };
    fields.canRemove = true;
    Cell cell(fields);
    cell.resize(cell.sizeHint());
    cell.show();
    // Nothing until the pointer is over the cell.
    EXPECT_FALSE(cell.showsAddButton());
    EXPECT_EQ(cell.removeControlOpacity(), 0);
    sendMouse(cell, QEvent::MouseMove, cell.cardRect().topLeft() + QPointF(2, 2));
    EXPECT_TRUE(cell.showsAddButton());
    EXPECT_DOUBLE_EQ(cell.addButtonOpacity(), 0.66);
    EXPECT_EQ(cell.removeControlOpacity(), 1);
    sendMouse(cell, QEvent::MouseMove, cell.addButtonRect().center());
    EXPECT_DOUBLE_EQ(cell.addButtonOpacity(), 1);
    click(cell, cell.addButtonRect().center());
    click(cell, cell.removeButtonRect().center());
    EXPECT_EQ(adds, 1);
    EXPECT_EQ(removes, 1);

    // Not on a desktop with windows, not without the action, not while a drag runs; a layout without windows is
    // an empty desktop.
    struct Case {
        const char* name;
        std::optional<WorkspaceBinding> binding;
        bool hasAction;
        bool dragging;
        bool shows;
    };
    const Case cases[] = {
        {"windows", layout(display("DISPLAY-A"), {window("com.apple.Safari")}), true, false, false},
        {"no windows", layout(display("DISPLAY-A"), {}), true, false, true},
        {"no action", std::nullopt, false, false, false},
        {"a drag runs", std::nullopt, true, true, false},
    };
    for (const auto& c : cases) {
        auto caseFields = fields;
        caseFields.binding = c.binding;
        if (!c.hasAction) {
            caseFields.addLayouts = nullptr;
        }
        if (c.dragging) {
            WorkspaceCanvasDragContext context;
            context.bindingID = Foundation::UUID();
            caseFields.dragContext = context;
        }
        cell.setFields(caseFields);
        EXPECT_EQ(cell.showsAddButton(), c.shows) << c.name;
        EXPECT_EQ(cell.tileView() != nullptr, c.binding && !c.binding->windows.empty()) << c.name;
    }
    // Leaving hides the controls again.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&cell, &leave);
    EXPECT_EQ(cell.removeControlOpacity(), 0);

    // The ring: selected, or this desktop is the drag's target; never outside the editable canvas.
    const Foundation::UUID desktopID;
    WorkspaceCanvasDragContext context;
    context.bindingID = Foundation::UUID();
    context.target = WorkspaceCanvasDropTarget::desktop(desktopID);
    auto ring = cellFields();
    ring.dragContext = context;
    cell.setFields(ring);
    EXPECT_FALSE(cell.showsRing());
    ring.desktopID = desktopID;
    cell.setFields(ring);
    EXPECT_TRUE(cell.isDropTarget());
    ring.dragContext->target = WorkspaceCanvasDropTarget::desktop(Foundation::UUID());
    ring.isDesktopSelected = true;
    cell.setFields(ring);
    EXPECT_FALSE(cell.isDropTarget());
    EXPECT_TRUE(cell.showsRing());
    // Without a context the tile neither drags nor has a menu; with one but no profile it drags only.
    auto passive = cellFields(layout(display("DISPLAY-A"), {window("com.apple.Safari")}));
    cell.setFields(passive);
    EXPECT_TRUE(cell.tileView()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_FALSE(cell.contextMenu());
    passive.dragContext = WorkspaceCanvasDragContext{};
    cell.setFields(passive);
    EXPECT_FALSE(cell.tileView()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_FALSE(cell.contextMenu());
    passive.profile = SwiftUI::Binding<WorkspaceProfile>::constant(emptyProfile());
    cell.setFields(passive);
    EXPECT_TRUE(cell.contextMenu());
}

TEST_F(WorkspaceDesktopCanvasCell, FlashPlaysOnTheVirtualClock) {
    // The curve: nothing for 0.35 s, the peak at 0.53 s, gone at 0.98 s; no peak for a change to none.
    EXPECT_EQ(Cell::flashValue(0.2, true), 0);
    EXPECT_NEAR(Cell::flashValue(0.53, true), 1, 1e-9);
    EXPECT_GT(Cell::flashValue(0.7, true), 0);
    EXPECT_EQ(Cell::flashValue(0.98, true), 0);
    EXPECT_EQ(Cell::flashValue(0.53, false), 0);

    auto fields = cellFields(layout(display("DISPLAY-A"), {window("com.apple.Safari")}));
    Cell cell(fields);
    cell.resize(cell.sizeHint());
    std::vector<double> seen;
    std::vector<double> drawn;
    double afterNone = -1;
    onTheVirtualClock([&]() -> Concurrency::Task<void> {
        fields.flashTrigger = Foundation::UUID();
        cell.setFields(fields);
        const auto start = Concurrency::ContinuousClock::now();
        for (double at : {0.2, 0.53, 0.7, 1.1}) {
            co_await Concurrency::sleepUntil(start + Concurrency::seconds(at));
            seen.push_back(cell.flashValue());
            drawn.push_back(cell.tileView()->flashValue());
        }
        // A change to none plays no visible flash.
        fields.flashTrigger = std::nullopt;
        cell.setFields(fields);
        co_await Concurrency::sleep(Concurrency::seconds(0.53));
        afterNone = cell.tileView()->flashValue();
    });
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], 0);
    EXPECT_NEAR(seen[1], 1, 1e-6);
    EXPECT_GT(seen[2], 0);
    EXPECT_LT(seen[2], 1);
    EXPECT_EQ(seen[3], 0);
    // The tile is drawn with the value of its latest frame (frames come while the flash plays, then stop).
    EXPECT_GT(drawn[1], 0.9);
    EXPECT_EQ(drawn[3], 0);
    EXPECT_EQ(afterNone, 0);
}

TEST_F(WorkspaceDesktopCanvasCell, PictureFallsBackToTheDefaultAndReloads) {
    writeDefaultPicture();
    // No wallpaper store on this Mac: the default picture.
    Cell cell(cellFields());
    cell.resize(cell.sizeHint());
    cell.show();
    EXPECT_FALSE(cell.wallpaper());
    ASSERT_TRUE(cell.defaultWallpaper());
    const auto held = cell.defaultWallpaper();
    // A disconnected display shows it as well; later failed loads keep it without rendering it again.
    auto fields = cellFields();
    fields.displayIdentifier = "NOT-CONNECTED";
    fields.displaySize = CGSizeMake(1920, 1080);
    cell.setFields(fields);
    EXPECT_EQ(cell.defaultWallpaper(), held);
    Foundation::NotificationCenter::workspaceCenter().post(NSWorkspaceActiveSpaceDidChangeNotification);
    EXPECT_EQ(cell.defaultWallpaper(), held);

    // A missing default picture: no picture, the card still draws its label.
    std::filesystem::remove(WorkspaceWallpaper::defaultDesktopURL().path());
    Cell bare(cellFields());
    bare.resize(bare.sizeHint());
    bare.show();
    EXPECT_FALSE(bare.defaultWallpaper());
    EXPECT_FALSE(bare.wallpaper());
}

// The colour in the middle of the cell's picture.
std::optional<TestImages::RGBA> pictureMiddle(const std::shared_ptr<NSImage>& image) {
    auto pixels = image ? image->CGImageForProposedRect(nullptr, nullptr, {}) : nullptr;
    if (!pixels) {
        return std::nullopt;
    }
    return TestImages::pixelAt(pixels, pixels->width() / 2, pixels->height() / 2);
}

// The system's wallpaper store names a dynamic HEIC for every display: the cell shows its light or dark image;
// once the file cannot be decoded, the default picture.
TEST_F(WorkspaceDesktopCanvasCell, WallpaperFromTheStoreAndTheFallbackForAnUndecodablePicture) {
    writeDefaultPicture(QColor(200, 200, 200));
    const auto screens = NSScreen::screens();
    ASSERT_FALSE(screens.empty());
    const auto picture = WorkspaceWallpaper::storeDirectory().appendingPathComponent("Dynamic.heic");
    ASSERT_TRUE(WallpaperPictures::writeHEIC(
        picture.path(), {{TestImages::red, TestImages::green, TestImages::blue}, 64, 40, 0,
                         WallpaperPictures::desktopIndices({{"l", 1}, {"d", 2}})}));
    using Dict = Foundation::PropertyListValue::Dictionary;
    using Array = Foundation::PropertyListValue::Array;
    const Dict choice{{"Provider", "com.apple.wallpaper.choice.image"},
                      {"Files", Array{Dict{{"relative", picture.absoluteString()}}}}};
    const Dict index{{"AllSpacesAndDisplays", Dict{{"Desktop", Dict{{"Content", Dict{{"Choices", Array{choice}}}}}}}}};
    const auto indexURL = WorkspaceWallpaper::storeDirectory().appendingPathComponent("Store", true).appendingPathComponent("Index.plist");
    std::filesystem::create_directories(indexURL.deletingLastPathComponent().path());
    Foundation::PropertyListEncoder::serialize(index, Foundation::PropertyListFormat::binary).write(indexURL);

    auto fields = cellFields();
    fields.displayIdentifier = WindowTools::displayIdentifier(*screens.front());
    Cell cell(fields);
    cell.resize(cell.sizeHint());
    cell.show();
    ASSERT_TRUE(cell.wallpaper());
    EXPECT_FALSE(cell.defaultWallpaper());
    auto light = pictureMiddle(cell.wallpaper());
    ASSERT_TRUE(light);
    EXPECT_TRUE(light->near(TestImages::green, 40)) << *light;
    EXPECT_TRUE(std::filesystem::exists(writeViewPNG(cell, "DesktopCanvasCell-wallpaper-light", false)));

    cell.setColorScheme(SwiftUI::ColorScheme::dark);
    auto dark = pictureMiddle(cell.wallpaper());
    ASSERT_TRUE(dark);
    EXPECT_TRUE(dark->near(TestImages::blue, 40)) << *dark;
    EXPECT_TRUE(std::filesystem::exists(writeViewPNG(cell, "DesktopCanvasCell-wallpaper-dark", true)));

    // The picture damaged (a new modification time): the next reload falls back to the default picture.
    const auto bytes = Foundation::Data::contentsOf(picture);
    Foundation::Data(std::string(bytes.view().substr(0, bytes.size() / 3))).write(picture);
    std::filesystem::last_write_time(picture.path(), std::filesystem::file_time_type::clock::now() + std::chrono::seconds(5));
    Foundation::NotificationCenter::workspaceCenter().post(NSWorkspaceActiveSpaceDidChangeNotification);
    EXPECT_FALSE(cell.wallpaper());
    auto fallback = pictureMiddle(cell.defaultWallpaper());
    ASSERT_TRUE(fallback);
    EXPECT_TRUE(fallback->near(TestImages::RGBA{200, 200, 200, 255}, 40)) << *fallback;
}

// A selected cell with a ring, a full-screen one and a grey one, drawn: each card shows the default picture, the
// selected one is ringed just outside its edge, the grey one shows the picture grey and faded, and every card has
// its label under it.
TEST_F(WorkspaceDesktopCanvasCell, PNGs) {
    const QColor picture(70, 110, 160);
    writeDefaultPicture(picture);
    const QColor accent = Workspace::WorkspaceLayoutFileView::accentColor();
    // The accent blended a tenth of the way toward white.
    const QColor ring(qRound(accent.red() * 0.9 + 25.5), qRound(accent.green() * 0.9 + 25.5), qRound(accent.blue() * 0.9 + 25.5));
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QWidget strip;
        strip.resize(640, 150);
        auto selected = cellFields(layout(display("DISPLAY-A"), {window("com.apple.Safari"), window("com.apple.mail")}));
        selected.isLayoutSelected = true;
        selected.isDesktopSelected = true;
        auto fullScreen = cellFields(layout(display("DISPLAY-A"), {window("com.apple.Safari", true)}));
        fullScreen.isFullScreen = true;
        auto grey = cellFields();
        grey.isLowGrayscale = true;
        std::vector<Cell*> cells;
        int x = 10;
        for (const auto& fields : {selected, fullScreen, grey}) {
            auto* cell = new Cell(fields, &strip);
            cell->setColorScheme(dark ? SwiftUI::ColorScheme::dark : SwiftUI::ColorScheme::light);
            cell->setGeometry(x, 10, cell->sizeHint().width(), cell->sizeHint().height());
            x += cell->width() + 16;
            cells.push_back(cell);
        }
        strip.show();
        settleViews();
        const QImage drawn = viewPicture(strip, dark);
        writePicturePNG(drawn, dark ? "DesktopCanvasCells-dark" : "DesktopCanvasCells-light");
        const QColor backdrop = viewBackdrop(dark);
        const auto card = [&](Cell* cell) { return cell->cardRect().translated(cell->pos()); };

        // The picture in the cards' top left corners, clear of the tiles.
        for (Cell* cell : {cells[0], cells[1]}) {
            const QColor corner = pictureColor(drawn, card(cell).topLeft() + QPointF(6, 6));
            EXPECT_TRUE(nearColor(corner, picture, 14)) << corner.name().toStdString();
        }
        // The ring, 3 points wide inside a rectangle 2 points larger than the card, on the selected card only:
        // probed on its inner point, over the card's edge.
        const auto ringSpot = [&](Cell* cell) {
            return pictureColor(drawn, QPointF(card(cell).left() + 0.5, card(cell).center().y()));
        };
        EXPECT_TRUE(nearColor(ringSpot(cells[0]), ring, 40)) << ringSpot(cells[0]).name().toStdString();
        EXPECT_TRUE(nearColor(ringSpot(cells[1]), picture, 14)) << ringSpot(cells[1]).name().toStdString();
        // Grey and faded: the picture's grey at 70 % over the backdrop.
        const int pictureGrey = qRound(0.2126 * picture.red() + 0.7152 * picture.green() + 0.0722 * picture.blue());
        const QColor greyed = pictureColor(drawn, card(cells[2]).center());
        EXPECT_TRUE(nearColor(greyed, QColor::fromRgb(qRound(0.7 * pictureGrey + 0.3 * backdrop.red()),
                                                      qRound(0.7 * pictureGrey + 0.3 * backdrop.green()),
                                                      qRound(0.7 * pictureGrey + 0.3 * backdrop.blue())),
                              10))
            << greyed.name().toStdString();
        // A tile in the middle of the cards with layouts, none on the empty one; a label under every card.
        EXPECT_GT(pixelsUnlike(drawn, QRectF(card(cells[0]).center() - QPointF(10, 10), QSizeF(20, 20)), picture, 40), 40);
        for (Cell* cell : cells) {
            EXPECT_GT(pixelsUnlike(drawn, cell->labelRect().translated(cell->pos()), backdrop), 20) << "a label";
        }
    }
}

} // namespace WorkspaceDesktopCanvasCellTests
