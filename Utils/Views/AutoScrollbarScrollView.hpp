#pragma once

#include "Platform/AppKit/NSEvent.hpp"
#include "Platform/AppKit/Views/NSScrollView.hpp"
#include "Platform/AppKit/Views/NSView.hpp"
#include "Utils/Views/AutoScrollbarMetrics.hpp"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace Utils {

// A plain view inside the scroll view's document that tells where the AppKit scroll view is.
class HorizontalScrollViewReader final : public NSView {
public:
    // Shared by the reader, the scroll view and the wheel handler; `view` is empty until the reader exists.
    class Proxy {
    public:
        QPointer<NSView> view;
    };

    explicit HorizontalScrollViewReader(std::shared_ptr<Proxy> proxy, QWidget* parent = nullptr);
    // The bridge's update step: the current view goes into the proxy again.
    void updateProxy();

private:
    std::shared_ptr<Proxy> proxy_;
};

// A click-through view whose life is the wheel monitor's: made, it turns vertical wheel events over the view
// into horizontal scrolling; dismantled, the monitor goes.
class HorizontalScrollbarScrollHandler final : public NSView {
public:
    struct Coordinator {
        std::shared_ptr<NSObject> monitor;
    };

    HorizontalScrollbarScrollHandler(std::shared_ptr<HorizontalScrollViewReader::Proxy> proxy,
                                     QWidget* parent = nullptr);
    ~HorizontalScrollbarScrollHandler() override;

    const Coordinator& coordinator() const { return coordinator_; }

private:
    Coordinator coordinator_;
};

class AutoScrollbarTrackView;
class AutoScrollbarBarView;

// A horizontal scroll view that draws its own scrollbar under the content while the content is wider than the
// visible area. The bar thickens and its thumb turns opaque while the pointer is over it or the thumb is
// dragged; while the pointer is over the view and the content overflows, a vertical wheel scrolls sideways.
// Main thread only.
class AutoScrollbarScrollView final : public QWidget {
public:
    static constexpr double barHeight = 8;
    static constexpr double barPadding = 8;
    // How far the drawn bar grows upward, over the bottom of the scroll view, while hovered or dragged.
    static constexpr double hoverGrowth = 5;

    explicit AutoScrollbarScrollView(const std::function<QWidget*()>& content, QWidget* parent = nullptr);
    ~AutoScrollbarScrollView() override;

    QWidget* content() const { return content_; }
    NSScrollView* scrollView() const { return scrollView_; }
    const std::shared_ptr<HorizontalScrollViewReader::Proxy>& scrollProxy() const { return scrollProxy_; }

    bool hover() const { return hover_; }
    bool containerHover() const { return containerHover_; }
    bool dragging() const { return dragging_; }
    CGRect contentFrame() const { return contentFrame_; }
    double viewportWidth() const { return viewportWidth_; }
    std::optional<double> thumbDragStartOffset() const { return thumbDragStartOffset_; }
    AutoScrollbarMetrics metrics() const;

    // The scrollbar's hover region (the bar with its paddings); null while the content fits.
    QWidget* scrollbar() const;
    // The wheel handler; null unless the pointer is over the view and the content overflows.
    HorizontalScrollbarScrollHandler* scrollHandler() const { return handler_; }
    // The drawn bar as the spring has it now: its growth above its layout (0…5) and the thumb's opacity
    // (0.5…1).
    double barGrowth() const { return barGrowth_; }
    double thumbOpacity() const { return thumbOpacity_; }

    // Scrolls the child whose object name is `identity` into view, `anchor` of the way across it put at the
    // same fraction of the visible area (0 leading, 0.5 centre, 1 trailing). False when there is no such
    // child.
    bool scrollTo(const QString& identity, double anchor = 0.5, bool animated = false);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class AutoScrollbarTrackView;

    void setHover(bool hover);
    void setDragging(bool dragging);
    void setThumbDragStartOffset(std::optional<double> offset);
    // The thumb drag, in the track's terms: started at a press on the thumb, changed with the translation
    // since.
    void thumbDragBegan();
    void thumbDragChanged(double translation);
    void thumbDragEnded();
    // What follows from a change of the frames, the hover or the drag: scrollbar and handler made or dropped.
    void refresh();
    void layOutDocument();
    void placeBar();
    void animateBar();
    NSScrollView* backingScrollView() const;

    QWidget* content_ = nullptr;
    NSScrollView* scrollView_ = nullptr;
    QWidget* document_ = nullptr;
    HorizontalScrollViewReader* reader_ = nullptr;
    QPointer<AutoScrollbarTrackView> track_;
    QPointer<AutoScrollbarBarView> bar_;
    QPointer<HorizontalScrollbarScrollHandler> handler_;
    std::shared_ptr<HorizontalScrollViewReader::Proxy> scrollProxy_ =
        std::make_shared<HorizontalScrollViewReader::Proxy>();

    bool hover_ = false;
    bool containerHover_ = false;
    bool dragging_ = false;
    CGRect contentFrame_{};
    double viewportWidth_ = 0;
    std::optional<double> thumbDragStartOffset_;

    double barGrowth_ = 0;
    double thumbOpacity_ = 0.5;
    std::uint64_t barAnimation_ = 0;
};

} // namespace Utils
