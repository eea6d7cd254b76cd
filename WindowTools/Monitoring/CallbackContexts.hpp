#pragma once

#include <map>
#include <memory>
#include <mutex>

namespace WindowTools {

// Platform callbacks carry a plain context pointer and may still be on their way when the object it names goes.
// Objects register their pointer while they live; a callback reaches its object only through `find`, which
// answers nothing once the object has gone (or is going).
template <class T> class CallbackContexts {
public:
    static void add(const std::shared_ptr<T>& object) {
        std::lock_guard lock(mutex());
        contexts()[object.get()] = object;
    }
    static void remove(const void* context) {
        std::lock_guard lock(mutex());
        contexts().erase(context);
    }
    static std::shared_ptr<T> find(const void* context) {
        std::lock_guard lock(mutex());
        auto found = contexts().find(context);
        return found == contexts().end() ? nullptr : found->second.lock();
    }

private:
    static std::mutex& mutex() {
        static std::mutex instance;
        return instance;
    }
    static std::map<const void*, std::weak_ptr<T>>& contexts() {
        static std::map<const void*, std::weak_ptr<T>> instance;
        return instance;
    }
};

} // namespace WindowTools
