/*
 * Runs a Unicode library transliteration over a UTF-8 string by way of UTF-16. A call fetches a
 * cached transliterator by name and direction, checks the range, transforms a copy of the text and
 * writes the result back last, so each failure return leaves the caller's string and range as they
 * were. Two locks are taken in turn, not nested: one guards the cache while an entry is found or
 * built, the other guards a single transliterator while it runs.
 */
#include "Platform/Foundation/Formatting/StringTransform.hpp"

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace {

// Building a transliterator reads large rule tables, so each is built once. One may not serve two threads at
// a time, so each has a lock of its own.
struct CachedTransliterator {
    std::mutex mutex;
    std::unique_ptr<icu::Transliterator> transliterator;
};

CachedTransliterator* cachedTransliterator(std::string_view name, bool reverse) {
    static std::mutex mutex;
    // The map is never freed and its entries are never removed, so the pointer returned below
    // stays valid after this lock is released.
    static auto* cache = new std::map<std::pair<std::string, bool>, std::unique_ptr<CachedTransliterator>>();
    std::lock_guard lock(mutex);
    auto key = std::make_pair(std::string(name), reverse);
    auto found = cache->find(key);
    if (found == cache->end()) {
        auto entry = std::make_unique<CachedTransliterator>();
        UErrorCode status = U_ZERO_ERROR;
        auto id =
            icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
        entry->transliterator.reset(
            icu::Transliterator::createInstance(id, reverse ? UTRANS_REVERSE : UTRANS_FORWARD, status));
        // A failed build is cached too, as an entry with a null transliterator, so an unknown name
        // is not built again on later calls.
        if (U_FAILURE(status)) {
            entry->transliterator.reset();
        }
        found = cache->emplace(std::move(key), std::move(entry)).first;
    }
    return found->second.get();
}

} // namespace

bool CFStringTransform(std::string& string, CFRange* range, CFStringTransformName transform, bool reverse) {
    auto* cached = cachedTransliterator(transform, reverse);
    if (cached->transliterator == nullptr) {
        return false;
    }
    auto text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(string.data(), static_cast<int32_t>(string.size())));
    int32_t start = 0;
    int32_t limit = text.length();
    if (range != nullptr) {
        if (range->location < 0 || range->length < 0 || range->location + range->length > text.length()) {
            return false;
        }
        start = static_cast<int32_t>(range->location);
        limit = static_cast<int32_t>(range->location + range->length);
    }
    int32_t newLimit;
    {
        std::lock_guard lock(cached->mutex);
        newLimit = cached->transliterator->transliterate(text, start, limit);
    }
    if (newLimit < 0) {
        return false;
    }
    // The text may grow or shrink, so only the length changes: start 2 and a new limit of 7 give
    // length 5.
    if (range != nullptr) {
        range->length = newLimit - start;
    }
    string.clear();
    text.toUTF8String(string);
    return true;
}
