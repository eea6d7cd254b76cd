#pragma once

#include "MaterialView/Effects/MaterialEffect.hpp"
#include "Platform/AppKit/NSImage.hpp"
#include "Platform/AppKit/Views/NSVisualEffectView.hpp"
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"
#include "Platform/QuartzCore/CAFilter.hpp"

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace MaterialView {

// The toolkit's own blur material: the superclass manages no layers here. The view builds a tree of its own
// around a backdrop layer with saturation, blur and brightness filters, a tint with a compositing filter, an
// opaque fill for the accessibility modes, a two-line rim and an optional mask, and resolves its effect again
// whenever the window's main state, the emphasis, the accessibility options, the system colours or the
// appearance change. Main thread only.
class NSMaterialView : public NSVisualEffectView {
public:
    using Effect = MaterialEffect;

    // Views given one group share one backdrop group name. When the last owner lets it go, the views that carried
    // its name get fresh ones.
    class BlendGroup {
    public:
        static inline const std::string didDeinitNotification = "MaterialView.BlendGroup.deinit";
        BlendGroup();
        ~BlendGroup();
        BlendGroup(const BlendGroup&) = delete;
        BlendGroup& operator=(const BlendGroup&) = delete;
        static const std::shared_ptr<BlendGroup>& shared();
        const std::string& value() const { return value_; }

    private:
        std::string value_;
    };

    // The rim: its own border is the outer line, the border of `inner` the inner line.
    class RimLayer : public CALayer {
    public:
        RimLayer();
        NSColor innerColor = NSColor::clearColor();
        NSColor outerColor = NSColor::clearColor();
        // The material's corner radius, which the rim follows.
        double followedCornerRadius = 0;
        const std::shared_ptr<CALayer>& inner() const { return inner_; }
        // Inner line along the material's edge, outer line just outside it, both concentric.
        void applyCornerRadii();
        void layoutSublayers();

    private:
        std::shared_ptr<CALayer> inner_;
    };

    // The window settings a hosting material view overrides, saved to be put back.
    struct WindowConfigurator {
        std::optional<Foundation::NotificationCenter::ObserverToken> observer;
        bool shouldAutoFlattenLayerTree = true;
        bool canHostLayersInWindowServer = true;
        bool isOpaque = false;
        std::optional<NSColor> backgroundColor;
        // The window configured now (held weakly), so that exactly that one is restored, once.
        std::weak_ptr<NSWindow> configuredWindow;

        void configure(const std::shared_ptr<NSWindow>& window);
        void restore(const std::shared_ptr<NSWindow>& window);
        static void applyWindowTag(const std::weak_ptr<NSWindow>& window, std::int32_t connection);
    };

    // The tag bit set on a hosting view's window: bit 48 of 64.
    static constexpr std::uint64_t windowTag = std::uint64_t(1) << 48;

    explicit NSMaterialView(QWidget* parent = nullptr);
    ~NSMaterialView() override;

    // Debug lines go to standard output only while this is on (nothing turns it on).
    static bool isDebugLoggingEnabled;

    // MARK: Properties

    bool animatesImplicitStateChanges() const { return animatesImplicitStateChanges_; }
    void setAnimatesImplicitStateChanges(bool animates) { animatesImplicitStateChanges_ = animates; }
    const Effect& effect() const { return effect_; }
    void setEffect(Effect effect);
    std::shared_ptr<BlendGroup> blendingGroup() const { return blendingGroup_.lock(); }
    void setBlendingGroup(const std::shared_ptr<BlendGroup>& group);
    double blurRadius() const { return backdropKeyPath("gaussianBlur", "inputRadius"); }
    void setBlurRadius(double radius);
    double saturation() const { return backdropKeyPath("colorSaturate", "inputAmount"); }
    void setSaturation(double amount);
    double brightness() const { return backdropKeyPath("colorBrightness", "inputAmount"); }
    void setBrightness(double amount);
    double bleedAmount() const;
    void setBleedAmount(double amount);
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    CACornerMask cornerMask() const { return cornerMask_; }
    void setCornerMask(CACornerMask mask);
    double rimOpacity() const { return rimOpacity_; }
    void setRimOpacity(double opacity);
    double scale() const { return scale_; }
    void setScale(double scale);
    bool isContentView() const { return isContentView_; }
    void setIsContentView(bool isContentView) { isContentView_ = isContentView; }
    std::optional<bool> reduceTransparencyOverride() const { return reduceTransparencyOverride_; }
    void setReduceTransparencyOverride(std::optional<bool> value);
    std::optional<bool> increaseContrastOverride() const { return increaseContrastOverride_; }
    void setIncreaseContrastOverride(std::optional<bool> value);
    bool usesContinuousCorners() const { return usesContinuousCorners_; }
    void setUsesContinuousCorners(bool continuous);

    // MARK: The superclass's surface, overridden

    bool isEmphasized() const { return NSVisualEffectView::isEmphasized(); }
    void setEmphasized(bool emphasized);
    NSVisualEffectState state() const { return state_; }
    void setState(NSVisualEffectState state);
    // Behind-window for its window's content view or a view marked as one, else within-window. Setting is ignored.
    NSVisualEffectBlendingMode blendingMode() const;
    void setBlendingMode(NSVisualEffectBlendingMode) {}
    NSVisualEffectMaterial material() const { return NSVisualEffectMaterial::headerView; }
    void setMaterial(NSVisualEffectMaterial) {}
    const std::shared_ptr<NSImage>& maskImage() const { return maskImage_; }
    void setMaskImage(std::shared_ptr<NSImage> image);
    // The layer tree stays this view's own.
    bool _shouldAutoFlattenLayerTree() const { return false; }
    std::string debugDescription() const;

    // MARK: Layers

    const std::shared_ptr<CABackdropLayer>& backdrop() const { return backdrop_; }
    const std::shared_ptr<CALayer>& tint() const { return tint_; }
    const std::shared_ptr<CALayer>& container() const { return container_; }
    const std::shared_ptr<RimLayer>& rim() const { return rim_; }
    const std::shared_ptr<CALayer>& colorFillLayer() const { return colorFillLayer_; }
    const std::shared_ptr<CALayer>& maskLayer() const { return maskLayer_; }
    bool isRegisteredWithWindow() const { return isRegisteredWithWindow_; }
    const WindowConfigurator& configurator() const { return configurator_; }

    // MARK: Steps (the wrapper drives them one by one)

    void applyActiveStyle();
    void updateMaterial();
    void updateGroupName();
    void applyCornerRadius();
    void applyCornerMask();
    void updateMaskImage();
    void layoutLayers();
    void applyContentsScale(double scale);
    // Stores without running the setter's steps.
    void storeEffect(Effect effect) { effect_ = std::move(effect); }
    void storeBlendingGroup(const std::shared_ptr<BlendGroup>& group) { blendingGroup_ = group; }
    void storeCornerRadius(double radius) { cornerRadius_ = radius; }
    void storeCornerMask(CACornerMask mask) { cornerMask_ = mask; }
    void storeUsesContinuousCorners(bool continuous) { usesContinuousCorners_ = continuous; }
    void storeReduceTransparencyOverride(std::optional<bool> value) { reduceTransparencyOverride_ = value; }
    void storeIncreaseContrastOverride(std::optional<bool> value) { increaseContrastOverride_ = value; }

    // MARK: Notification handlers

    void reduceTransparencyChanged(const std::optional<std::string>& notificationName);
    void colorVariantsChanged();
    void blendGroupsChanged(const Foundation::Notification& notification);
    void viewDidChangeEffectiveAppearance();
    void viewDidChangeBackingProperties();

    // MARK: Window moves

    void viewWillMoveToWindow(NSWindow* newWindow) override;
    void viewDidMoveToWindow() override;

    // Runs `body` with the view's effective appearance current.
    void withViewAppearance(const std::function<void()>& body) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setUpLayers();
    void applyResolvedStyle(const MaterialStyle& style, bool isOpaque, bool isActive, bool increaseContrast);
    void applyStyleFactors(const MaterialStyle& style);
    void inStateTransaction(const std::function<void()>& body);
    double backdropKeyPath(const std::string& filter, const std::string& key) const;
    void setBackdropKeyPath(const std::string& filter, const std::string& key, double value);
    bool hostsWindow(const NSWindow* window) const;
    void debugLine(const std::string& line) const;
    void layout();

    bool animatesImplicitStateChanges_ = false;
    Effect effect_ = Effect::standard();
    std::weak_ptr<BlendGroup> blendingGroup_;
    double cornerRadius_ = 0;
    CACornerMask cornerMask_ = 15;
    double rimOpacity_ = 1.0;
    double scale_ = 0.25;
    bool isContentView_ = false;
    std::optional<bool> reduceTransparencyOverride_;
    std::optional<bool> increaseContrastOverride_;
    bool usesContinuousCorners_ = true;
    NSVisualEffectState state_ = NSVisualEffectState::followsWindowActiveState;
    std::shared_ptr<CABackdropLayer> backdrop_;
    std::shared_ptr<CALayer> tint_;
    std::shared_ptr<CALayer> container_;
    std::shared_ptr<RimLayer> rim_;
    std::shared_ptr<CALayer> colorFillLayer_;
    std::shared_ptr<CALayer> maskLayer_;
    bool isRegisteredWithWindow_ = false;
    WindowConfigurator configurator_;
    std::shared_ptr<NSImage> maskImage_;

    std::vector<Foundation::NotificationCenter::ObserverToken> defaultObservers_;
    std::optional<Foundation::NotificationCenter::ObserverToken> accessibilityObserver_;
    std::vector<Foundation::NotificationCenter::ObserverToken> mainStateObservers_;
    // Whether the view sits in a window, and which (the window held weakly across the move out).
    std::weak_ptr<NSWindow> window_;
    // Guards the work scheduled a turn later.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace MaterialView
