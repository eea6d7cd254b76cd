#pragma once

#include "Platform/SwiftUI/Animation.hpp"
#include "Platform/SwiftUI/Binding.hpp"
#include "Platform/SwiftUI/Color.hpp"
#include "Platform/SwiftUI/EnvironmentValues.hpp"
#include "Platform/SwiftUI/Image.hpp"
#include "Platform/SwiftUI/Views/TimelineView.hpp"

#include <QColor>
#include <QGraphicsEffect>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class NSPopover;
class NSView;
class QLabel;
class QLineEdit;
class QToolButton;

namespace SFSymbols {

// The colours of the window surfaces the pickers draw on, per colour scheme.
struct SymbolSurfaceColors {
    QColor windowBackground;
    QColor secondaryWindowBackground;
    QColor separator;
    QColor placeholderText;
    QColor accent;

    static SymbolSurfaceColors of(SwiftUI::ColorScheme scheme);
};

QColor symbolQColor(const SwiftUI::Color& color, SwiftUI::ColorScheme scheme);
// The symbol drawn at `pointSize` points and `scale` pixels a point (device pixel ratio set); null for an
// unknown name.
QImage symbolQImage(const SwiftUI::Image& image, SwiftUI::ColorScheme scheme, double pointSize,
                    double scale = 2);

// Runs `body` (which reads observable models and updates widgets) now and again after every change of what it
// read, once the change has taken effect, as long as `owner` lives. Nothing runs while nothing changes.
void refreshOnChange(QObject* owner, std::function<void()> body);

// An indeterminate circular progress indicator: its spokes turn, a step every tenth of a second, while it is shown
// (a hidden one asks for no frames). As on the Mac, where the system turns it, its turning is no work of the
// program's: the machine can be idle while it turns.
class SymbolProgressIndicator : public SwiftUI::TimelineView {
public:
    static constexpr int spokeCount = 8;
    static constexpr double stepsPerSecond = 10;

    explicit SymbolProgressIndicator(double diameter, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // The spoke drawn brightest in the frame being drawn.
    int leadingSpoke() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double diameter_;
};

// The platform's empty-state panel: a large symbol over a title and a description, centred. The symbol may be
// invisible (it only reserves its space) and may have a progress indicator over it.
class SymbolEmptyStatePanel : public QWidget {
public:
    struct Content {
        std::string symbolName;
        bool symbolVisible = true;
        bool showsProgress = false;
        std::string title;
        std::string description;
    };
    explicit SymbolEmptyStatePanel(Content content, QWidget* parent = nullptr);

    const Content& content() const { return content_; }
    void setContent(Content content);
    void setColorScheme(SwiftUI::ColorScheme scheme);

private:
    void rebuild();

    Content content_;
    SwiftUI::ColorScheme scheme_ = SwiftUI::ColorScheme::light;
    QLabel* symbol_ = nullptr;
    SymbolProgressIndicator* progress_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* description_ = nullptr;
};

// The pickers' search row: a magnifying glass, a borderless field whose every keystroke reaches the bound
// text, and a clear button shown while there is any text. Each picker's own search field builds on it.
class SymbolSearchRow : public QWidget {
public:
    QLineEdit* field() const { return field_; }
    QToolButton* clearButton() const { return clear_; }
    // The bound text changed from elsewhere.
    void refresh();
    // The field's look and its glyphs (the magnifying glass, the clear button) in a scheme.
    void setColorScheme(SwiftUI::ColorScheme scheme);

protected:
    SwiftUI::ColorScheme scheme_ = SwiftUI::ColorScheme::light;

    // `focusAfterClear`: clearing moves the keyboard focus into the field.
    SymbolSearchRow(SwiftUI::Binding<std::string> searchText, const std::string& title, bool focusAfterClear,
                    QWidget* parent);

private:
    SwiftUI::Binding<std::string> searchText_;
    QLabel* glass_ = nullptr;
    QLineEdit* field_ = nullptr;
    QToolButton* clear_ = nullptr;
};

// Draws its widget at the opacity `opacity()` gives as it paints, so a picture taken between two frames of a
// fade shows it where it is at that moment.
class SymbolFadeEffect : public QGraphicsEffect {
public:
    SymbolFadeEffect(std::function<double()> opacity, QObject* parent);

protected:
    void draw(QPainter* painter) override;

private:
    std::function<double()> opacity_;
};

// Fades a widget in and out: its opacity moves linearly over `duration` seconds to 1 when shown and to 0 when not.
// While it fades it keeps its place; with `hidesWhenOut` it leaves the layout once it has faded out. Belongs to the
// widget.
class SymbolOpacityTransition : public QObject {
public:
    SymbolOpacityTransition(QWidget* target, double duration, bool shown, bool hidesWhenOut);
    ~SymbolOpacityTransition() override;

    bool isShown() const { return shown_; }
    void setShown(bool shown);
    // How much of the widget shows now.
    double opacity() const;
    double duration() const { return duration_; }

private:
    void frame();

    QWidget* target_;
    double duration_;
    bool shown_;
    bool hidesWhenOut_;
    std::unique_ptr<SwiftUI::MotionValue> opacity_;
    std::unique_ptr<SwiftUI::MotionTicker> ticker_;
};

// A flat button drawing a symbol (no bezel): for clear buttons and menus' icons.
QPixmap symbolPixmap(const std::string& name, SwiftUI::ColorScheme scheme, double pointSize,
                     const SwiftUI::Color& color, SwiftUI::FontWeight weight = SwiftUI::FontWeight::regular);

} // namespace SFSymbols

namespace SFSymbols {

// Shows or closes a picker's popover to match `isPresented`: a new transient popover with `makeContent()` on
// the anchor's whole bounds, its arrow at the top edge; the user's dismissal sets the flag back to false.
void updateSymbolPopover(std::shared_ptr<NSPopover>& popover, NSView* anchor,
                         const SwiftUI::Binding<bool>& isPresented,
                         const std::function<QWidget*()>& makeContent, QSizeF contentSize);
// Closes it without telling the flag (its owner goes).
void dismissSymbolPopover(const std::shared_ptr<NSPopover>& popover);

} // namespace SFSymbols
