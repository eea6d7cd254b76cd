/*
 * Runs the hexadecimal field as a draft text beside the bound colour. Keystrokes only change the
 * draft, except that eight digits go straight to `apply`; Return and losing the focus also go
 * through `apply`, then restore the canonical text whether or not a colour was written.
 * `seenColor_` remembers the last colour the draft followed, so a redraw without a colour change
 * leaves a half-typed draft alone.
 */
#include "FigmaColorPicker/Inputs/HexInputGroup.hpp"

#include "FigmaColorPicker/Color/NSColor+Hex.hpp"
#include "Platform/Foundation/Formatting/TextOperations.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"

#include <algorithm>
#include <cctype>

namespace FigmaColorPicker {

namespace {

std::string_view afterLeadingHashes(std::string_view text) {
    // Text made only of "#" gives npos, which the minimum turns into the text's length, so the
    // result is empty instead of `substr` throwing.
    return text.substr(std::min(text.find_first_not_of('#'), text.size()));
}

bool equalIgnoringASCIICase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // The casts matter: `tolower` is undefined for negative values, which non-ASCII bytes are
        // where char is signed.
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

} // namespace

HexInputGroup::HexInputGroup(SwiftUI::Binding<NSColor> color) : color_(std::move(color)) {
}

std::string HexInputGroup::canonicalText() const {
    std::string text = hexString(color_.get());
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

void HexInputGroup::showCanonicalText() {
    std::string text = canonicalText();
    if (draft() != text) {
        draft_.set(std::move(text));
    }
}

void HexInputGroup::shown() {
    seenColor_ = color_.get();
    showCanonicalText();
}

void HexInputGroup::update() {
    NSColor color = color_.get();
    if (seenColor_ && *seenColor_ == color) {
        return;
    }
    seenColor_ = color;
    showCanonicalText();
}

bool HexInputGroup::apply(std::string_view text) {
    std::string_view digits = text.substr(!text.empty() && text.front() == '#' ? 1 : 0);
    // Eight digits never equal the six canonical ones, so they are applied even when only the
    // opacity differs.
    if (equalIgnoringASCIICase(digits, canonicalText())) {
        return false;
    }
    NSColor current = color_.get();
    const NSColorSpace* space = current.colorSpace();
    auto parsed = colorWithHex(text, space != nullptr ? *space : NSColorSpace::sRGBColorSpace());
    if (!parsed) {
        return false;
    }
    // Six digits say nothing about the opacity, so it stays.
    if (Foundation::characters(afterLeadingHashes(text)).size() == 6) {
        parsed = parsed->colorWithAlphaComponent(current.alphaComponent());
    }
    color_.set(*parsed);
    // Records the colour as the binding now returns it, so the next redraw does not take this
    // write for an outside change.
    update();
    return true;
}

void HexInputGroup::editDraft(std::string text) {
    draft_.set(text);
    std::string trimmed = Foundation::trimmingWhitespacesAndNewlines(text);
    if (Foundation::characters(afterLeadingHashes(trimmed)).size() == 8 && apply(trimmed)) {
        showCanonicalText();
    }
}

void HexInputGroup::submit() {
    bool applied = apply(Foundation::trimmingWhitespacesAndNewlines(draft()));
    showCanonicalText();
    if (!applied) {
        // The block holds a copy of the action and not this object, so it can run after the group
        // is gone.
        Foundation::DispatchQueue::main().async([action = selectAllAction_] {
            if (action) {
                action();
            }
        });
    }
}

void HexInputGroup::exitCommand() {
    // Restoring the text first matters: losing the focus applies the draft, and the canonical text
    // is the one draft that writes nothing.
    showCanonicalText();
    setFocused(false);
}

void HexInputGroup::setFocused(bool focused) {
    if (focused == isFocused()) {
        return;
    }
    isFocused_.set(focused);
    if (!focused) {
        apply(Foundation::trimmingWhitespacesAndNewlines(draft()));
        showCanonicalText();
    }
}

} // namespace FigmaColorPicker
