/*
 * Keeps one process-wide, ordered list of loaded images behind a mutex. Images are added and
 * removed by token, while the global functions read them by index, so a removal shifts the later
 * indexes down. A loop from count to lookup must therefore allow for null names.
 */
#include "Platform/Darwin/Dyld.hpp"

#include <mutex>

namespace Darwin {
namespace {

struct Entry {
    std::uint64_t token;
    DyldImages::Image image;
};

struct List {
    std::mutex mutex;
    std::uint64_t nextToken = 1;
    // Entries stay where they are while listed, so names handed out keep pointing at their text.
    std::vector<std::shared_ptr<Entry>> entries;

    List() {
        // Token 0 marks the built-in images. Tokens handed out start at 1, so removing an added
        // image cannot touch these.
        entries.push_back(std::make_shared<Entry>(Entry{0, {"/Applications/Deskloom.app/Contents/MacOS/Deskloom"}}));
        entries.push_back(std::make_shared<Entry>(Entry{0, {"/usr/lib/libSystem.B.dylib"}}));
    }
};

List& list() {
    static List instance;
    return instance;
}

std::shared_ptr<Entry> at(std::uint32_t index) {
    auto& images = list();
    std::lock_guard lock(images.mutex);
    // The shared pointer is copied under the lock, which keeps the entry alive while the caller
    // reads it after the lock is released, even if it is removed meanwhile.
    return index < images.entries.size() ? images.entries[index] : nullptr;
}

} // namespace

std::uint64_t DyldImages::add(Image image) {
    auto& images = list();
    std::lock_guard lock(images.mutex);
    auto token = images.nextToken++;
    images.entries.push_back(std::make_shared<Entry>(Entry{token, std::move(image)}));
    return token;
}

void DyldImages::remove(std::uint64_t token) {
    auto& images = list();
    std::lock_guard lock(images.mutex);
    std::erase_if(images.entries, [&](const std::shared_ptr<Entry>& entry) { return entry->token == token; });
}

std::vector<DyldImages::Image> DyldImages::images() {
    auto& images = list();
    std::lock_guard lock(images.mutex);
    std::vector<Image> result;
    for (const auto& entry : images.entries) {
        // Copies the records, so the caller's list is unaffected by later changes.
        result.push_back(entry->image);
    }
    return result;
}

} // namespace Darwin

std::uint32_t _dyld_image_count() {
    auto& images = Darwin::list();
    std::lock_guard lock(images.mutex);
    return static_cast<std::uint32_t>(images.entries.size());
}

const char* _dyld_get_image_name(std::uint32_t index) {
    auto entry = Darwin::at(index);
    return entry ? entry->image.name.c_str() : nullptr;
}

const void* _dyld_get_image_header(std::uint32_t index) {
    auto entry = Darwin::at(index);
    return entry ? entry->image.header : nullptr;
}

std::intptr_t _dyld_get_image_vmaddr_slide(std::uint32_t index) {
    auto entry = Darwin::at(index);
    return entry ? entry->image.slide : 0;
}
