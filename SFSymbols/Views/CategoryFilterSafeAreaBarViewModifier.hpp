#pragma once

#include "Platform/SwiftUI/Animation.hpp"

#include <QWidget>

class QFrame;

namespace SFSymbols {

// Docks a bar (the category strip) along the bottom edge of content. From macOS 26 on it is a bar in the safe
// area that the scrolled content passes beneath; earlier it is an inset under a divider on an ultra-thin
// material. A disabled bar shows nothing, on either system; what it holds fades in and out linearly over
// `fadeDuration` seconds, keeping its place until it has faded out.
class CategoryFilterSafeAreaBarViewModifier : public QWidget {
public:
    static constexpr double fadeDuration = 0.15;

    // Takes both widgets; the form is chosen now, by the running system.
    CategoryFilterSafeAreaBarViewModifier(QWidget* content, QWidget* barContent, bool isEnabled,
                                          QWidget* parent = nullptr);

    bool usesSafeAreaBar() const { return safeAreaBar_; }
    bool isBarEnabled() const { return enabled_; }
    void setBarEnabled(bool enabled);
    QWidget* content() const { return content_; }
    QWidget* barContent() const { return barContent_; }
    // What the bar shows: the padded content, and before macOS 26 the divider and material with it; null when
    // off.
    QWidget* bar() const;
    QFrame* divider() const { return divider_; }
    // How much of the bar shows now (0 while it is out).
    double barOpacity() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeBar();
    void fadeFrame();

    bool safeAreaBar_ = false;
    bool enabled_ = false;
    QWidget* content_ = nullptr;
    QWidget* barContent_ = nullptr;
    QWidget* holder_ = nullptr;
    QFrame* divider_ = nullptr;
    SwiftUI::MotionValue opacity_;
    SwiftUI::MotionTicker fadeTicker_;
};

} // namespace SFSymbols
