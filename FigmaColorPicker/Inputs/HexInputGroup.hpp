#pragma once

#include "Platform/AppKit/NSColor.hpp"
#include "Platform/Observation/ObservationRegistrar.hpp"
#include "Platform/SwiftUI/Binding.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace FigmaColorPicker {

// The model of the hexadecimal field. `draft` is the field's text; between edits it is the colour's canonical
// text (six upper-case digits). Six typed digits apply on Return or when the field is left, eight (with the
// opacity) as soon as they are all there. A draft that still reads as the canonical text is never applied:
// doing so would round the colour to 8-bit components, and a grey would lose its hue. Observable: `draft` and
// `isFocused`. Main thread only.
class HexInputGroup {
public:
    explicit HexInputGroup(SwiftUI::Binding<NSColor> color);
    HexInputGroup(const HexInputGroup&) = delete;
    HexInputGroup& operator=(const HexInputGroup&) = delete;

    const std::string& draft() const { return draft_.get(); }
    bool isFocused() const { return isFocused_.get(); }
    // `hexString` of the colour in upper case: no "#", no opacity.
    std::string canonicalText() const;

    // What selecting the whole field does (the view sends the standard select-all action); it runs on a later
    // turn of the main queue after a Return that applied nothing, so the restored text can be typed over.
    void setSelectAllAction(std::function<void()> action) { selectAllAction_ = std::move(action); }

    // The field appears.
    void shown();
    // The colour may have changed (the view calls this whenever it redraws): when it did, the draft becomes
    // its text, replacing an unfinished edit.
    void update();
    // A keystroke or a paste left `text` in the field.
    void editDraft(std::string text);
    // Return.
    void submit();
    // Escape: the edit is dropped and the focus leaves the field.
    void exitCommand();
    void setFocused(bool focused);

private:
    // Writes the colour that `text` names, when it names one other than the current text; true when written.
    bool apply(std::string_view text);
    void showCanonicalText();

    SwiftUI::Binding<NSColor> color_;
    std::optional<NSColor> seenColor_;
    std::function<void()> selectAllAction_;
    Observation::ObservationRegistrar registrar_;
    Observation::Observed<std::string> draft_{registrar_, std::string()};
    Observation::Observed<bool> isFocused_{registrar_, false};
};

} // namespace FigmaColorPicker
