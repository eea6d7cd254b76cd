#pragma once

#include "Platform/AppKit/Views/NSView.hpp"
#include "SFSymbols/Picker/CategoryFilterDragScrolling.hpp"

#include <QObject>
#include <QPoint>
#include <QPointer>

#include <memory>
#include <optional>

class QAbstractScrollArea;

namespace SFSymbols {

// Lets the user scroll the category row sideways by pressing on it and dragging. An invisible reader view
// behind the row finds the scroll view that encloses it; a press that moves less than five points stays a
// click on the item beneath it, a longer one is a drag and never selects.
class CategoryFilterMouseDragSupport : public QObject {
public:
    // The scroll view enclosing the row, held weakly.
    struct ScrollViewReference {
        QPointer<QAbstractScrollArea> scrollView;
    };

    class ScrollViewReaderView {
    public:
        // Finds the enclosing scroll view when it is in a window, forgets it when it leaves; never takes a
        // hit.
        class ReaderView : public NSView {
        public:
            explicit ReaderView(QWidget* parent = nullptr);
            std::shared_ptr<ScrollViewReference> reference;

        protected:
            void showEvent(QShowEvent* event) override;
            void hideEvent(QHideEvent* event) override;

        private:
            void viewDidMoveToWindow(bool inWindow);
        };
    };

    // Applies the drag support to `row` (the items' row inside its scroll view).
    explicit CategoryFilterMouseDragSupport(QWidget* row);

    const std::shared_ptr<ScrollViewReference>& reference() const { return reference_; }
    ScrollViewReaderView::ReaderView* readerView() const { return reader_; }
    bool isDragging() const { return dragging_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void dragChanged(QPointF translation);

    QWidget* row_;
    std::shared_ptr<ScrollViewReference> reference_ = std::make_shared<ScrollViewReference>();
    ScrollViewReaderView::ReaderView* reader_ = nullptr;
    CategoryFilterDragScrolling scrolling_;
    std::optional<QPointF> pressPoint_;
    bool dragging_ = false;
};

} // namespace SFSymbols
