#pragma once

#include "Deskloom/Settings/SettingsScreenPresence.hpp"
#include "Platform/AppKit/NSImage.hpp"
#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/AppKit/Views/NSView.hpp"
#include "Platform/Combine/Core/AnyCancellable.hpp"
#include "Platform/Combine/Subjects/PassthroughSubject.hpp"
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"
#include "Platform/SwiftUI/Animation.hpp"
#include "Platform/SwiftUI/Binding.hpp"
#include "Platform/SwiftUI/EnvironmentValues.hpp"
#include "Utils/Glass/LiquidGlassStyle.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QToolButton;

namespace Deskloom {

class ColorPickerButton;
class GlassEditorSchemeFade;
class VariantSlider;

// Edits a glass style over a miniature of the desktop picture: a glass card, drawn in the committed style,
// carries a scheme selector, a tint checkbox with its swatch, and the variant row. The controls edit a working
// copy, which is written into the binding 100 ms after the last edit, and at once when the editor leaves the
// screen. Main thread only, but for the debounce's timer.
class LiquidGlassEffectSelectView final : public NSView {
public:
    static constexpr double controlsHeight = 120;
    static constexpr double cardPadding = 20;
    static constexpr double backdropPadding = 36;
    static constexpr double cardCornerRadius = 26;
    static constexpr std::int64_t commitDelayMilliseconds = 100;

    explicit LiquidGlassEffectSelectView(SwiftUI::Binding<Utils::LiquidGlassStyle> style, QWidget* parent = nullptr);
    ~LiquidGlassEffectSelectView() override;

    // MARK: Working copy and commit

    const Utils::LiquidGlassStyle& updatingStyle() const { return updatingStyle_; }
    // A control's edit: the new working copy goes to the debounce.
    void setUpdatingStyle(const Utils::LiquidGlassStyle& style);
    // A debounced value: written when it still is the working copy and differs from the binding.
    void commitStyle(const Utils::LiquidGlassStyle& value);
    // The binding's value changed (from outside or by a commit): it replaces a differing working copy, and the
    // card follows it.
    void styleDidChange();
    void handleAppear();
    void handleDisappear();
    bool isSubscribed() const { return styleSubscription_.has_value(); }
    // The style the card's glass is drawn in (the committed one).
    const Utils::LiquidGlassStyle& cardStyle() const { return cardStyle_; }

    // MARK: Controls

    // The working copy's scheme from macOS 26 on, none before.
    std::optional<SwiftUI::ColorScheme> selectedScheme() const;
    // The selected scheme, else the host's.
    SwiftUI::ColorScheme effectiveScheme() const;
    // 0 for none (system), 32 for light, 64 for dark.
    static double indicatorOffset(std::optional<SwiftUI::ColorScheme> scheme);
    // The indicator's offset now: it slides to a newly selected option on a 0.18 s ease-in-out.
    static constexpr SwiftUI::Curve indicatorCurve{0.42, 0, 0.58, 1, 0.18};
    // The framework's default animation, for the controls going over to a newly selected scheme.
    static constexpr SwiftUI::Curve schemeCurve{0.42, 0, 0.58, 1, 0.35};
    double shownIndicatorOffset() const;
    // How far the capsule's colours are from the light scheme's toward the dark one's (0 to 1), now.
    double shownDarkness() const;
    // The opacity of the controls' picture in the scheme before, fading out; 0 at rest.
    double schemeFadeOpacity() const;
    // A click on a scheme option.
    void selectScheme(std::optional<SwiftUI::ColorScheme> scheme);
    // "Color": on keeps the tint or takes the accent colour at 0.2; off removes it.
    void setColorEnabled(bool on);
    void setShowSliderThumb(bool show);
    bool showSliderThumb() const { return *showSliderThumb_; }

    QToolButton* schemeButton(std::optional<SwiftUI::ColorScheme> scheme) const;
    QCheckBox* colorToggle() const { return colorToggle_; }
    ColorPickerButton* swatch() const { return swatch_; }
    VariantSlider* variantSlider() const { return slider_; }
    QWidget* controlsArea() const { return controls_; }
    QWidget* card() const { return card_; }

    // MARK: Wallpaper

    struct WallpaperRequest {
        // The picture's upright size.
        double width = 0;
        double height = 0;
        // The scale that just covers the editor at the display's density, at most 1.
        double scale = 1;
        std::size_t pixelWidth = 0;
        std::size_t pixelHeight = 0;
    };
    // What to decode for a picture of that stored size and orientation; nothing when the editor has no size yet
    // or the picture none.
    static std::optional<WallpaperRequest> wallpaperRequest(double pixelWidth, double pixelHeight,
                                                            std::int64_t orientation, CGSize previewSize,
                                                            double displayScale);
    // The first screen's desktop picture that loads, downsampled, sized in points at the display scale.
    static std::shared_ptr<NSImage> loadWallpaperImage(const std::vector<std::shared_ptr<NSScreen>>& screens,
                                                       CGSize previewSize, double displayScale);
    // Does nothing before the editor has a size.
    void loadWallpaper();
    const std::shared_ptr<NSImage>& wallpaper() const { return wallpaper_; }
    CGSize previewSize() const { return previewSize_; }
    double displayScale() const { return displayScale_; }
    int wallpaperLoads() const { return wallpaperLoads_; }

    void viewDidMoveToWindow() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void rebuildCard();
    void reloadControls();
    void layoutLayers();
    SwiftUI::ColorScheme hostScheme() const;
    bool isSchemeMoving(double now) const;
    void showSchemeFrame();
    // Pictures the controls as they are now (without the capsule, whose colours move on their own) for the fade.
    void pictureControlsForFade();

    SwiftUI::Binding<Utils::LiquidGlassStyle> style_;
    std::shared_ptr<NSImage> wallpaper_;
    CGSize previewSize_{0, 0};
    double displayScale_ = 2;
    Utils::LiquidGlassStyle updatingStyle_;
    Utils::LiquidGlassStyle cardStyle_;
    Combine::PassthroughSubject<Utils::LiquidGlassStyle> styleChanges_;
    std::shared_ptr<bool> showSliderThumb_ = std::make_shared<bool>(false);
    std::optional<Combine::AnyCancellable> styleSubscription_;
    std::optional<SwiftUI::ColorScheme> lastHostScheme_;
    std::vector<Foundation::NotificationCenter::ObserverToken> observers_;
    std::optional<Foundation::NotificationCenter::ObserverToken> workspaceObserver_;
    SettingsScreenPresence presence_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    int wallpaperLoads_ = 0;
    std::optional<std::optional<SwiftUI::ColorScheme>> shownSelection_;
    std::optional<SwiftUI::ColorScheme> lastEffectiveScheme_;
    SwiftUI::MotionValue indicatorOffset_{0};
    SwiftUI::MotionValue darkness_{0};
    SwiftUI::MotionTicker schemeFrames_;

    QWidget* card_ = nullptr;
    QWidget* cardGlass_ = nullptr;
    QWidget* controls_ = nullptr;
    QWidget* schemeSelector_ = nullptr;
    GlassEditorSchemeFade* schemeFade_ = nullptr;
    QToolButton* schemeButtons_[3] = {nullptr, nullptr, nullptr};
    QCheckBox* colorToggle_ = nullptr;
    ColorPickerButton* swatch_ = nullptr;
    VariantSlider* slider_ = nullptr;
};

} // namespace Deskloom
