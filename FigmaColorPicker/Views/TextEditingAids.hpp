#pragma once

#include "Platform/AppKit/Views/NSView.hpp"
#include "Platform/Foundation/Objects/NSObject.hpp"
#include "Platform/SwiftUI/Animation.hpp"
#include "Platform/SwiftUI/Binding.hpp"

#include <QAbstractButton>
#include <QObject>

#include <QSizeF>

#include <memory>
#include <optional>
#include <string>

namespace FigmaColorPicker {

// Applied to a text field: every single click focuses the field and, on a later turn of the main queue, selects
// all of its text (the click never places the insertion point). The keyboard edits as usual.
class SelectAllOnClick : public QObject {
public:
    // `isFocused` is the field's focus binding; the modifier belongs to the field.
    SelectAllOnClick(QWidget* field, SwiftUI::Binding<bool> isFocused);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SwiftUI::Binding<bool> isFocused_;
};

// Command-X, -C, -V and -A in the picker's text fields, with or without an Edit menu: a key-down monitor that
// lives exactly as long as this (zero-sized) view.
class TextEditingShortcuts : public NSView {
public:
    class Coordinator {
    public:
        Coordinator() = default;
        ~Coordinator() { stopMonitoring(); }
        Coordinator(const Coordinator&) = delete;
        Coordinator& operator=(const Coordinator&) = delete;

        void startMonitoring();
        void stopMonitoring();
        const std::shared_ptr<NSObject>& monitor() const { return monitor_; }

        // What the monitor does with a key-down: the event back (pass it on) or null (handled).
        static std::shared_ptr<NSEvent> handle(const std::shared_ptr<NSEvent>& event);
        // The editing action of Command with a character ("cut:" …); empty for none.
        static std::string actionForCharacters(const std::string& characters);

    private:
        std::shared_ptr<NSObject> monitor_;
    };

    explicit TextEditingShortcuts(QWidget* parent = nullptr);
    ~TextEditingShortcuts() override;

    Coordinator& coordinator() { return *coordinator_; }

private:
    std::unique_ptr<Coordinator> coordinator_;
};

// The picker's borderless icon button: a soft plate while hovered, the label dimmed to 64 % and the whole shrunk
// to 95 % while pressed, around the label with 8 points of padding. Both changes ease out over 0.1 s.
class SolidButton : public QAbstractButton {
public:
    explicit SolidButton(QWidget* parent = nullptr);

    static SwiftUI::Curve stateChange() { return SwiftUI::Curve::easeOut(0.1); }

    bool isHovered() const { return isHovered_; }
    // The label's opacity and the button's scale for a pressed state.
    static double labelOpacity(bool pressed) { return pressed ? 0.64 : 1; }
    static double scale(bool pressed) { return pressed ? 0.95 : 1; }
    // How far the plate (0…1) and the press (0 released, 1 pressed) have come now.
    double plateOpacity() const;
    double pressAmount() const;

    // The label: an image drawn centred in the padded area.
    void setLabelImage(QImage image);
    // The label's frame, which the padding goes around (the image's own size until set); the image is centred
    // in it at its own size.
    void setLabelFrame(QSizeF frame);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setPressed(bool pressed);

    QImage label_;
    std::optional<QSizeF> labelFrame_;
    bool isHovered_ = false;
    SwiftUI::MotionValue plate_;
    SwiftUI::MotionValue press_;
    SwiftUI::MotionTicker ticker_;
};

} // namespace FigmaColorPicker
