#pragma once

#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Platform/SwiftUI/Views/NSHostingView.hpp"

#include <QLabel>
#include <QPointer>

#include <functional>
#include <string>

namespace Utils {

// A hosting view that reports the size its content wants, a main-queue turn after a layout that changed it by
// more than 0.1 point, so an owner (a panel, a popover) can resize itself to the content.
class AutoSizingHostingView : public NSHostingView {
public:
    explicit AutoSizingHostingView(QWidget* rootView, QWidget* parent = nullptr);

    CGSize lastSize() const { return lastSize_; }
    void setOnContentSizeChange(std::function<void(CGSize)> action) { onContentSizeChange_ = std::move(action); }

    void viewDidMoveToWindow() override;

protected:
    bool event(QEvent* event) override;

private:
    void checkContentSize();

    CGSize lastSize_{};
    std::function<void(CGSize)> onContentSizeChange_;
};

// How a labelled row places its visible label for a row height: at the top with 3 points of padding in rows
// taller than 60 points, vertically centred otherwise.
struct LabeledContentPlacement {
    bool alignsTop = false;
    double topPadding = 0;
    friend bool operator==(const LabeledContentPlacement&, const LabeledContentPlacement&) = default;
};
LabeledContentPlacement labeledContentPlacement(double rowHeight);

// A row of a label and a control whose label is dimmed (tertiary) while the row is disabled and stays on the
// first line of tall controls. An invisible copy of the label measures the label column, so enabling and
// disabling never changes the layout.
class DisabledAwareLabeledContent final : public QWidget {
public:
    // Builds the label; called twice, for the measuring copy and the label shown.
    using LabelBuilder = std::function<QWidget*()>;

    // `init(label:content:)`.
    DisabledAwareLabeledContent(LabelBuilder label, QWidget* content, QWidget* parent = nullptr);
    // `init(_:content:)`: the label is the text of a localised key, from the main bundle's default table.
    DisabledAwareLabeledContent(const std::string& titleKey, QWidget* content, QWidget* parent = nullptr);

    QWidget* visibleLabel() const { return label_; }
    QWidget* content() const { return content_; }
    // The measured width of the label column (none until measured).
    std::optional<double> labelWidth() const { return labelWidth_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeLabel();

    QWidget* measuringLabel_;
    QWidget* label_;
    QPointer<QWidget> content_;
    std::optional<double> labelWidth_;
};

// A label style that sets a label's icon and title side by side, centred vertically, `spacing` apart.
struct SpacingLabelStyle {
    double spacing = 0;

    // The style's body for a label's icon and title (both taken); the returned row holds them.
    QWidget* makeBody(QWidget* icon, QWidget* title, QWidget* parent = nullptr) const;
};

// `label.labelSpacing(_:)`: the label's icon and title laid out by a `SpacingLabelStyle` of that spacing.
QWidget* labelSpacing(QWidget* icon, QWidget* title, double spacing, QWidget* parent = nullptr);

} // namespace Utils
