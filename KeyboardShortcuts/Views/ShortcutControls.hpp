#pragma once

#include <QAbstractButton>

#include <algorithm>
#include <cstddef>
#include <vector>

class QHBoxLayout;

namespace KeyboardShortcuts {

// The clear button ("xmark.circle.fill" in the secondary colour, 5 points of padding).
class ShortcutClearButton final : public QAbstractButton {
public:
    explicit ShortcutClearButton(QWidget* parent);
    QSize sizeHint() const override { return QSize(22, 24); }
    void setDrawingOpacity(double opacity);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double opacity_ = 1;
};

// A recorder's key button: a rounded rectangle (radius 7, the quaternary fill) with a label of fixed size, its
// text in the secondary colour or the primary one, blue while recording, and the clear button at its trailing
// edge when shown (the text then keeps 5 points of padding before it).
class ShortcutKeyButton final : public QAbstractButton {
public:
    ShortcutKeyButton(QSize labelSize, QWidget* parent);

    void show(const QString& text, bool primary, bool recording, bool clearShown, bool mediumWeight = false);
    ShortcutClearButton* clearButton() const { return clear_; }
    bool isPrimary() const { return primary_; }
    bool isTintedForRecording() const { return recording_; }
    QSize sizeHint() const override { return labelSize_; }
    // The whole button, clear button included, is drawn at this opacity.
    double drawingOpacity() const { return opacity_; }
    void setDrawingOpacity(double opacity);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QSize labelSize_;
    ShortcutClearButton* clear_;
    bool primary_ = false;
    bool recording_ = false;
    bool medium_ = false;
    double opacity_ = 1;
};

// One modifier's toggle: its symbol in the system font of 12 points, medium weight, primary when on and
// secondary when off, on a rounded rectangle (radius 5) of the accent colour when on; at least 36 × 20.
class ModifierToggleButton final : public QAbstractButton {
public:
    ModifierToggleButton(const QString& symbol, const QString& accessibleName, QWidget* parent);
    QSize sizeHint() const override { return QSize(36, 20); }
    void setDrawingOpacity(double opacity);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double opacity_ = 1;
};

// A row of toggles on the quaternary rounded background (radius 7, 2 points of padding, spacing 2).
class ModifierToggleRow final : public QWidget {
public:
    explicit ModifierToggleRow(QWidget* parent);
    ModifierToggleButton* addToggle(const QString& symbol, const QString& accessibleName);
    // The row and its toggles are drawn at this opacity.
    double drawingOpacity() const { return opacity_; }
    void setDrawingOpacity(double opacity);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QHBoxLayout* layout_;
    std::vector<ModifierToggleButton*> toggles_;
    double opacity_ = 1;
};

// Turns an entry of an ordered selection off, or on at its end; with a limit (0: none), the oldest entries go
// until it fits.
template <class Entry> void toggleOrderedSelection(std::vector<Entry>& selection, const Entry& entry, std::size_t limit) {
    if (auto found = std::find(selection.begin(), selection.end(), entry); found != selection.end()) {
        selection.erase(found);
        return;
    }
    selection.push_back(entry);
    if (limit > 0 && selection.size() > limit) {
        selection.erase(selection.begin(), selection.begin() + static_cast<std::ptrdiff_t>(selection.size() - limit));
    }
}

// The entries of `order` that `present` holds, in that order; with a limit (0: none), only the last ones.
template <class Entry, class Present>
std::vector<Entry> orderedSelection(const std::vector<Entry>& order, Present present, std::size_t limit) {
    std::vector<Entry> selection;
    for (const auto& entry : order) {
        if (present(entry)) {
            selection.push_back(entry);
        }
    }
    if (limit > 0 && selection.size() > limit) {
        selection.erase(selection.begin(), selection.begin() + static_cast<std::ptrdiff_t>(selection.size() - limit));
    }
    return selection;
}

} // namespace KeyboardShortcuts
