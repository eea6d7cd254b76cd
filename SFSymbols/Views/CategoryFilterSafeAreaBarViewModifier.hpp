#pragma once

#include <QWidget>

class QFrame;

namespace SFSymbols {

// Docks a bar (the category strip) along the bottom edge of content. From macOS 26 on it is a bar in the safe
// area that the scrolled content passes beneath; earlier it is an inset under a divider on an ultra-thin
// material. A disabled bar shows nothing, on either system; what it holds fades over `fadeDuration` seconds.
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

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeBar();

    bool safeAreaBar_ = false;
    bool enabled_ = false;
    QWidget* content_ = nullptr;
    QWidget* barContent_ = nullptr;
    QWidget* holder_ = nullptr;
    QFrame* divider_ = nullptr;
};

} // namespace SFSymbols
