#pragma once

#include "Platform/Accessibility/Types/AXError.hpp"
#include "Platform/Accessibility/Types/AXUIElement.hpp"
#include "Platform/Foundation/Threading/RunLoop.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>

class AXObserver;
using AXObserverRef = std::shared_ptr<AXObserver>;
using AXObserverCallback = void (*)(const AXObserverRef& observer, const AXUIElementRef& element,
                                    const std::string& notification, void* refcon);

// Hears the notifications of one application. They are queued as the application posts them and handed to the
// callback when the observer's run-loop source is performed, on the thread of the run loop it was added to. A
// registration on the application element hears its notifications for every element of the application.
class AXObserver final : public CFObject, public std::enable_shared_from_this<AXObserver> {
public:
    AXObserver(pid_t pid, AXObserverCallback callback);
    ~AXObserver() override;

    pid_t pid() const { return pid_; }

private:
    struct Delivery;
    friend AXError AXObserverCreate(pid_t, AXObserverCallback, AXObserverRef*);
    friend AXError AXObserverAddNotification(const AXObserverRef&, const AXUIElementRef&, const std::string&, void*);
    friend AXError AXObserverRemoveNotification(const AXObserverRef&, const AXUIElementRef&, const std::string&);
    friend std::shared_ptr<Foundation::RunLoopSource> AXObserverGetRunLoopSource(const AXObserverRef&);

    void performPending();

    const pid_t pid_;
    const AXObserverCallback callback_;
    std::shared_ptr<Delivery> delivery_;
    std::shared_ptr<Foundation::RunLoopSource> source_;
};

AXError AXObserverCreate(pid_t application, AXObserverCallback callback, AXObserverRef* observer);
// `element` must belong to the observer's application.
AXError AXObserverAddNotification(const AXObserverRef& observer, const AXUIElementRef& element,
                                  const std::string& notification, void* refcon);
AXError AXObserverRemoveNotification(const AXObserverRef& observer, const AXUIElementRef& element,
                                     const std::string& notification);
std::shared_ptr<Foundation::RunLoopSource> AXObserverGetRunLoopSource(const AXObserverRef& observer);

inline constexpr const char* kAXWindowCreatedNotification = "AXWindowCreated";
inline constexpr const char* kAXUIElementDestroyedNotification = "AXUIElementDestroyed";
inline constexpr const char* kAXWindowMovedNotification = "AXWindowMoved";
inline constexpr const char* kAXWindowResizedNotification = "AXWindowResized";
inline constexpr const char* kAXWindowMiniaturizedNotification = "AXWindowMiniaturized";
inline constexpr const char* kAXWindowDeminiaturizedNotification = "AXWindowDeminiaturized";
