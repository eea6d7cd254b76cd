#pragma once

#include "Platform/AppKit/NSColor.hpp"
#include "Platform/AppKit/Views/NSView.hpp"

#include <QColor>

#include <map>
#include <optional>
#include <set>
#include <string>

enum class NSVisualEffectMaterial : std::int64_t {
    titlebar = 3,
    selection = 4,
    menu = 5,
    popover = 6,
    sidebar = 7,
    headerView = 10,
    sheet = 11,
    windowBackground = 12,
    hudWindow = 13,
    fullScreenUI = 15,
    toolTip = 17,
    contentBackground = 18,
    underWindowBackground = 21,
    underPageBackground = 22,
};
enum class NSVisualEffectBlendingMode : std::int64_t { behindWindow = 0, withinWindow = 1 };
enum class NSVisualEffectState : std::int64_t { followsWindowActiveState = 0, active = 1, inactive = 2 };

// A material behind content: drawn as a tinted translucent fill (no real blur), in the shape of its layer's
// corner radius. The tint is data (`fillColor`), so tests check it without drawing.
class NSVisualEffectView : public NSView {
public:
    explicit NSVisualEffectView(QWidget* parent = nullptr);

    NSVisualEffectMaterial material() const { return material_; }
    void setMaterial(NSVisualEffectMaterial material);
    NSVisualEffectBlendingMode blendingMode() const { return blendingMode_; }
    void setBlendingMode(NSVisualEffectBlendingMode mode);
    NSVisualEffectState state() const { return state_; }
    void setState(NSVisualEffectState state);
    bool isEmphasized() const { return emphasized_; }
    void setEmphasized(bool emphasized);

    // Whether the material shows as active: its state, or the window's when it follows the window.
    bool isActiveNow() const;
    // The fill of a material in the light or dark appearance, active or not.
    static QColor fillColor(NSVisualEffectMaterial material, bool dark, bool active);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    NSVisualEffectMaterial material_ = NSVisualEffectMaterial::windowBackground;
    NSVisualEffectBlendingMode blendingMode_ = NSVisualEffectBlendingMode::behindWindow;
    NSVisualEffectState state_ = NSVisualEffectState::followsWindowActiveState;
    bool emphasized_ = false;
};

enum class NSGlassEffectViewStyle : std::int64_t { regular = 0, clear = 1 };

// The glass material of macOS 26 and later, over its content view: a translucent fill with a light rim,
// tinted when a tint colour is set. Private settings are integers set by key ("_variant", "_scrimState",
// "_subduedState", "_interactionState", "_contentLensing", "_adaptiveAppearance", "_useReducedShadowRadius");
// a key the view does not have changes nothing. It exists only on systems of version 26 and later (the class
// is found by name "NSGlassEffectView" only there), so both branches of code that uses it run.
class NSGlassEffectView : public NSView {
public:
    explicit NSGlassEffectView(QWidget* parent = nullptr);

    // Whether the running system has the class.
    static bool isAvailable();
    static const std::vector<std::string>& privateKeys();

    QWidget* contentView() const { return contentView_; }
    // The view takes it and lays it over its whole bounds.
    void setContentView(QWidget* view);
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    std::optional<NSColor> tintColor() const { return tintColor_; }
    void setTintColor(std::optional<NSColor> colour);
    NSGlassEffectViewStyle style() const { return style_; }
    void setStyle(NSGlassEffectViewStyle style);

    // Key-value coding of the private settings: false (and nothing changes) for a key the view does not have.
    bool setValueForKey(std::int64_t value, const std::string& key);
    std::optional<std::int64_t> valueForKey(const std::string& key) const;

    // The fill the glass is drawn with now.
    QColor fillColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* contentView_ = nullptr;
    double cornerRadius_ = 0;
    std::optional<NSColor> tintColor_;
    NSGlassEffectViewStyle style_ = NSGlassEffectViewStyle::regular;
    std::map<std::string, std::int64_t> privateValues_;

public:
    // Whether the running system's glass view has a private key; a system may lack any of them.
    static bool hasKey(const std::string& key);
    // The keys this system lacks (a test's choice; none by default).
    static void setMissingKeys(std::set<std::string> keys);
    // Every setting made on the view, in order: "_variant=3", "style=1", "cornerRadius=12".
    const std::vector<std::string>& settingsLog() const { return settingsLog_; }

private:
    std::vector<std::string> settingsLog_;
};
