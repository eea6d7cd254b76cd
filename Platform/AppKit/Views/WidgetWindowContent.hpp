#pragma once

#include "Platform/AppKit/NSAppearance.hpp"
#include "Platform/AppKit/NSWindowContent.hpp"
#include "Platform/Simulator/Model/Accessibility.hpp"

#include <QEvent>
#include <QGraphicsScene>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QAccessibleInterface;
class QGraphicsProxyWidget;
class QPainter;

// A window's content made of widgets. The widget tree never becomes a native window: it lives in a graphics scene
// of its own (one proxy item), which is how input reaches it (clicks, drags, hover, wheel, keys to the focus
// widget), how it is drawn (at any scale) and how its changes are heard. Its widgets are published into the
// machine's Accessibility tree under the window (role, title, value, frame, enabled, and the press action of
// buttons). The window's background colour fills the content unless the window is not opaque. The palette is the
// system's in the window's effective appearance (texts, controls, selection), taken again whenever that
// appearance changes, so a widget that sets no colour of its own follows it; colours the content set on its root
// itself stay. Main thread only.
class WidgetWindowContent final : public QObject, public NSWindowContent {
public:
    // Takes the widget, which goes with the content.
    explicit WidgetWindowContent(QWidget* widget);
    ~WidgetWindowContent() override;

    // The system's palette in an appearance: window background, label, text and control colours, the text
    // background, placeholder and link colours, and the accent as the selection, as AppKit's system colours are in
    // that appearance (disabled texts in the tertiary label colour).
    static QPalette systemPalette(const NSAppearance& appearance);
    // What every widget of a content receives when the appearance it is drawn in may have changed: its window's
    // effective appearance (the window's own, the application's, the system's), or a colour scheme set on it or
    // an ancestor. Views that keep colours of their own read them again then.
    static QEvent::Type appearanceChangeEventType();
    // Sends that event to `root` and every widget under it.
    static void noteAppearanceChangedBelow(QWidget& root);

    QWidget* widget() const { return widget_; }
    NSWindow* window() const { return window_; }
    // The window of this program a widget is shown in (null when none).
    static std::shared_ptr<NSWindow> windowOfWidget(const QWidget* widget);
    static WidgetWindowContent* contentOfWindow(const NSWindow& window);

    // The window's content size follows the widgets' size hint (a hosting controller sized by its intrinsic size).
    void setSizesWindowToFit(bool fits);

    // Draws the content into `target` of a painter (the content area, in points).
    void render(QPainter& painter, const QRectF& target);

    // Observers hear that some window's content may look different (a widget changed, the window's state
    // changed); on the main thread. For the viewer.
    using DisplayObserver = std::function<void(NSWindow* window)>;
    static std::uint64_t addDisplayObserver(DisplayObserver observer);
    static void removeDisplayObserver(std::uint64_t token);

    // Publishes the widget tree into the machine's Accessibility tree now (it also happens after each change).
    void publishAccessibility();

    // NSWindowContent
    void attach(NSWindow* window) override;
    CGSize fittingSize() override;
    CGSize minimumContentSize() override;
    void setContentSize(CGSize size) override;
    bool handleEvent(const NSEvent& event, CGPoint location) override;
    bool performResponderAction(const std::string& selectorName) override;
    void windowStateDidChange() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void displayChanged();
    // The palette and background from the window's effective appearance; the widgets hear when it changed (true
    // then).
    bool applyAppearance();
    void trackPointer(const NSEvent& event, QPointF point);
    void pointerLeft(const NSEvent& event);
    bool sendKey(const NSEvent& event);
    void sendPointer(const NSEvent& event, QPointF point);
    // While a drag begun in this window runs, the pointer's drags and release are the session's.
    bool routeToDraggingSession(const NSEvent& event, QPointF point);
    void scheduleAccessibility();
    // Takes the published elements off the machine: they belong to the window they were published under.
    void withdrawAccessibility();
    void pressElement(Simulator::ElementID element);

    QPointer<QWidget> widget_;
    QGraphicsScene scene_;
    QGraphicsProxyWidget* proxy_ = nullptr;
    NSWindow* window_ = nullptr;
    bool sizesWindowToFit_ = false;
    // The appearance the widgets were last given, and the palette this content set on the root then.
    std::optional<NSAppearanceName> appliedAppearance_;
    std::optional<QPalette> appliedPalette_;
    bool accessibilityScheduled_ = false;
    // Buttons held, and where each went down, for the scene's mouse events.
    Qt::MouseButtons buttons_;
    QPointF pressPoint_;
    bool pointerInside_ = false;
    // What a widget's element shows; its attributes are made from this alone.
    struct PublishedLook {
        std::string_view role;
        QString title;
        QString description;
        std::optional<QString> value;
        bool enabled = false;
        CGPoint position;
        CGSize size;
        friend bool operator==(const PublishedLook&, const PublishedLook&) = default;
    };
    struct PublishedWidget {
        Simulator::ElementID element = 0;
        PublishedLook look;
        std::map<std::string, CFValue> attributes;
        // The widget's accessible interface, good while this same widget lives.
        QPointer<QWidget> widget;
        QAccessibleInterface* accessible = nullptr;
    };

    // The published elements by widget (with what they show), and the widgets by element.
    std::map<QWidget*, PublishedWidget> elements_;
    std::map<Simulator::ElementID, QPointer<QWidget>> widgetsByElement_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

public:
    // A focused text field or text editor.
    bool firstResponderIsTextView() const override;
    // The focused widget gives up the keys; a text field's field editor ends editing, unless the field refuses
    // (then false, and nothing changes).
    bool resignFirstResponder() override;
};
