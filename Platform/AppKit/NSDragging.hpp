#pragma once

#include "Platform/AppKit/NSPasteboard.hpp"
#include "Platform/CoreGraphics/Types/CGGeometry.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class NSImage;
class NSPasteboardItem;
class NSDraggingSession;

// Drags that leave this program's windows. A view begins a session with the mouse-down that starts it; from then
// on the pointer's drag events go to the session (the machine keeps sending them to the window the button went
// down in), and the release drops the items on the simulated Mac where the pointer is. Drags inside our own
// windows are the widgets' own. Main thread only.

using NSDragOperation = std::uint64_t;
inline constexpr NSDragOperation NSDragOperationNone = 0;
inline constexpr NSDragOperation NSDragOperationCopy = 1;
inline constexpr NSDragOperation NSDragOperationLink = 2;
inline constexpr NSDragOperation NSDragOperationGeneric = 4;
inline constexpr NSDragOperation NSDragOperationPrivate = 8;
inline constexpr NSDragOperation NSDragOperationMove = 16;
inline constexpr NSDragOperation NSDragOperationDelete = 32;
inline constexpr NSDragOperation NSDragOperationEvery = ~NSDragOperation{0};

enum class NSDraggingContext { outsideApplication = 0, withinApplication = 1 };

// Answers a pasteboard item's data when a drop asks for it. Forgotten by a running session when destroyed.
class NSPasteboardItemDataProvider {
public:
    virtual ~NSPasteboardItemDataProvider();
    virtual void pasteboardItemProvideDataForType(NSPasteboardItem& item, const NSPasteboardType& type) = 0;
};

// One item of typed data: data set now, or a provider that gives it when a drop asks.
class NSPasteboardItem {
public:
    bool setDataForType(std::vector<std::uint8_t> data, const NSPasteboardType& type);
    bool setStringForType(const std::string& string, const NSPasteboardType& type);
    bool setDataProviderForTypes(NSPasteboardItemDataProvider* provider, const std::vector<NSPasteboardType>& types);
    std::optional<std::vector<std::uint8_t>> dataForType(const NSPasteboardType& type) const;
    std::vector<NSPasteboardType> types() const;

    // Asks the providers for the types they promised and answers every type's data.
    std::map<std::string, std::vector<std::uint8_t>> resolvedData();
    void forgetProvider(const NSPasteboardItemDataProvider* provider);

private:
    std::map<NSPasteboardType, std::vector<std::uint8_t>> data_;
    std::map<NSPasteboardType, NSPasteboardItemDataProvider*> providers_;
};

// What is dragged of one item, and where its image starts (in the source view's coordinates).
class NSDraggingItem {
public:
    explicit NSDraggingItem(std::shared_ptr<NSPasteboardItem> item) : item_(std::move(item)) {}

    const std::shared_ptr<NSPasteboardItem>& item() const { return item_; }
    CGRect draggingFrame() const { return draggingFrame_; }
    void setDraggingFrame(CGRect frame) { draggingFrame_ = frame; }
    void setDraggingFrame(CGRect frame, std::shared_ptr<NSImage> contents) {
        draggingFrame_ = frame;
        contents_ = std::move(contents);
    }
    const std::shared_ptr<NSImage>& contents() const { return contents_; }

private:
    std::shared_ptr<NSPasteboardItem> item_;
    CGRect draggingFrame_ = CGRectZero;
    std::shared_ptr<NSImage> contents_;
};

// The object that started a drag hears how it goes. Forgotten by a running session when destroyed.
class NSDraggingSource {
public:
    virtual ~NSDraggingSource();
    virtual NSDragOperation draggingSessionSourceOperationMask(NSDraggingSession& session,
                                                               NSDraggingContext context) = 0;
    virtual void draggingSessionWillBeginAtPoint(NSDraggingSession& session, CGPoint screenPoint) {
        (void)session;
        (void)screenPoint;
    }
    virtual void draggingSessionMovedToPoint(NSDraggingSession& session, CGPoint screenPoint) {
        (void)session;
        (void)screenPoint;
    }
    virtual void draggingSessionEndedAtPoint(NSDraggingSession& session, CGPoint screenPoint,
                                             NSDragOperation operation) {
        (void)session;
        (void)screenPoint;
        (void)operation;
    }
};

// A running drag. There is one pointer, so at most one session runs at a time; beginning another ends the
// running one as cancelled.
class NSDraggingSession : public std::enable_shared_from_this<NSDraggingSession> {
public:
    // Begins a session for the window numbered `windowNumber` at the pointer's screen point; the source hears
    // that it begins.
    static std::shared_ptr<NSDraggingSession> begin(std::vector<NSDraggingItem> items, NSDraggingSource* source,
                                                    std::int64_t windowNumber, CGPoint screenPoint);
    // The running session, if any.
    static std::shared_ptr<NSDraggingSession> current();

    const std::vector<NSDraggingItem>& draggingItems() const { return items_; }
    std::int64_t windowNumber() const { return windowNumber_; }
    CGPoint draggingLocation() const { return location_; }
    bool animatesToStartingPositionsOnCancelOrFail() const { return animatesBack_; }
    void setAnimatesToStartingPositionsOnCancelOrFail(bool animates) { animatesBack_ = animates; }
    bool isRunning() const { return running_; }

    // The pointer moved to a screen point while the button is held.
    void movedTo(CGPoint screenPoint);
    // The button was released at a screen point: the items drop on the machine where the pointer is. Answers the
    // operation the source hears (none when nothing took the drop or the source allows none).
    NSDragOperation dropAt(CGPoint screenPoint);
    // Ends without a drop.
    void cancel();

    // A source or provider that goes away is no longer called.
    static void forget(const NSDraggingSource* source);
    static void forget(const NSPasteboardItemDataProvider* provider);

private:
    NSDraggingSession(std::vector<NSDraggingItem> items, NSDraggingSource* source, std::int64_t windowNumber,
                      CGPoint screenPoint);
    void finish(CGPoint screenPoint, NSDragOperation operation);

    std::vector<NSDraggingItem> items_;
    NSDraggingSource* source_;
    std::int64_t windowNumber_;
    CGPoint location_;
    bool animatesBack_ = true;
    bool running_ = true;
};
