#include "Platform/Concurrency/Task.hpp"

#include <array>
#include <cstdint>
#include <new>
#include <unordered_map>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define DESKLOOM_POISON_FRAME(frame, size) ASAN_POISON_MEMORY_REGION(frame, size)
#define DESKLOOM_UNPOISON_FRAME(frame, size) ASAN_UNPOISON_MEMORY_REGION(frame, size)
#else
#define DESKLOOM_POISON_FRAME(frame, size) ((void)(frame), (void)(size))
#define DESKLOOM_UNPOISON_FRAME(frame, size) ((void)(frame), (void)(size))
#endif

namespace Concurrency::detail {
namespace {

// Blocks (coroutine frames, jobs) up to `largestKeptFrame` bytes, in classes of `frameClassWidth`; each
// thread keeps at most `keptFramesPerClass` of a class, so a thread that only ends tasks others began holds
// little.
constexpr std::size_t frameClassWidth = 64;
constexpr std::size_t largestKeptFrame = 1024;
constexpr std::size_t frameClasses = largestKeptFrame / frameClassWidth;
constexpr std::size_t keptFramesPerClass = 32;

// Plain data, so it is still there for a frame let go while the thread's other values are destroyed. A kept
// frame links to the next of its class through its last bytes; the rest of it is marked unusable to the
// address checker while kept, so that a frame used after its end is still reported, and the links stay
// readable to the leak checker.
struct FrameShelf {
    std::array<void*, frameClasses> first;
    std::array<std::uint8_t, frameClasses> count;
    bool closing;
    bool emptiedAtExit;
};
thread_local FrameShelf frameShelf{};

std::size_t classSize(std::size_t index) {
    return (index + 1) * frameClassWidth;
}

void*& nextKept(void* frame, std::size_t index) {
    return *reinterpret_cast<void**>(static_cast<char*>(frame) + classSize(index) - sizeof(void*));
}

void* takeKept(std::size_t index) {
    void* frame = frameShelf.first[index];
    if (frame != nullptr) {
        DESKLOOM_UNPOISON_FRAME(frame, classSize(index) - sizeof(void*));
        frameShelf.first[index] = nextKept(frame, index);
        --frameShelf.count[index];
    }
    return frame;
}

// Gives the kept frames back when the thread ends; frames let go after that are freed at once.
struct FrameShelfEmptier {
    FrameShelfEmptier() = default;
    FrameShelfEmptier(const FrameShelfEmptier&) = delete;
    FrameShelfEmptier& operator=(const FrameShelfEmptier&) = delete;
    ~FrameShelfEmptier() {
        frameShelf.closing = true;
        for (std::size_t index = 0; index < frameClasses; ++index) {
            while (void* frame = takeKept(index)) {
                ::operator delete(frame, classSize(index));
            }
        }
    }
    // Called once per thread before a frame is kept, so that the destructor is registered.
    void arm() { armed = true; }
    bool armed = false;
};
thread_local FrameShelfEmptier frameShelfEmptier;

std::size_t frameClass(std::size_t size) {
    return (size + frameClassWidth - 1) / frameClassWidth - 1;
}

} // namespace

void* allocateKept(std::size_t size) {
    if (size == 0 || size > largestKeptFrame) {
        return ::operator new(size);
    }
    auto index = frameClass(size);
    if (void* frame = takeKept(index)) {
        return frame;
    }
    return ::operator new(classSize(index));
}

void releaseKept(void* frame, std::size_t size) noexcept {
    if (size == 0 || size > largestKeptFrame) {
        ::operator delete(frame, size);
        return;
    }
    auto index = frameClass(size);
    if (frameShelf.closing || frameShelf.count[index] >= keptFramesPerClass) {
        ::operator delete(frame, classSize(index));
        return;
    }
    if (!frameShelf.emptiedAtExit) {
        frameShelf.emptiedAtExit = true;
        frameShelfEmptier.arm();
    }
    nextKept(frame, index) = frameShelf.first[index];
    frameShelf.first[index] = frame;
    ++frameShelf.count[index];
    DESKLOOM_POISON_FRAME(frame, classSize(index) - sizeof(void*));
}

namespace {
struct RootRegistry {
    std::mutex mutex;
    std::unordered_map<const TaskContext*, std::weak_ptr<TaskContext>> roots;
};
RootRegistry& registry() {
    static RootRegistry* r = new RootRegistry();
    return *r;
}
} // namespace

void registerRoot(const std::shared_ptr<TaskContext>& context) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.roots.emplace(context.get(), context);
}

void unregisterRoot(const TaskContext* context) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.roots.erase(context);
}

std::vector<std::shared_ptr<TaskContext>> liveRoots() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    std::vector<std::shared_ptr<TaskContext>> result;
    for (auto& [key, weak] : r.roots) {
        if (auto strong = weak.lock()) {
            result.push_back(std::move(strong));
        }
    }
    return result;
}

} // namespace Concurrency::detail

#include "Platform/Concurrency/TaskLocal.hpp"

namespace Concurrency::detail {
std::shared_ptr<const TaskLocalBinding>& threadLocalBindings() {
    thread_local std::shared_ptr<const TaskLocalBinding> bindings;
    return bindings;
}
} // namespace Concurrency::detail
