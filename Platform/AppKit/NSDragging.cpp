/*
 * Runs a drag from its begin to a drop or a cancel, and holds the typed data it carries. One
 * static slot owns the running session; pointer moves are passed to the source, and a drop
 * resolves the items' promised data, hands it to the simulated machine and picks the operation to
 * report. Drop and cancel both end in `finish`, which empties the slot and tells the source.
 * Sources and providers are held as raw pointers, so their destructors call `forget` to take them
 * out of the running session.
 */
#include "Platform/AppKit/NSDragging.hpp"

#include "Platform/Simulator/Machine.hpp"

#include <bit>

namespace {

std::shared_ptr<NSDraggingSession>& runningDraggingSession() {
    static std::shared_ptr<NSDraggingSession> session;
    return session;
}

// The operation a drop onto another program's window performs, of those the source allows: a copy where it may,
// as the other side decides nothing here.
NSDragOperation draggingOperationForDrop(NSDragOperation allowed) {
    // Tried in this order, so copy and move together (1 | 16 = 17) give copy, and link and move
    // (18) give link.
    for (auto preferred : {NSDragOperationCopy, NSDragOperationGeneric, NSDragOperationLink, NSDragOperationMove}) {
        if (allowed & preferred) {
            return preferred;
        }
    }
    // With none of the four allowed, the lowest set bit is taken: private and delete (8 | 32 = 40)
    // have 3 trailing zeros, giving 1 << 3 = 8. Zero is handled apart, since its 64 trailing zeros
    // would make the shift undefined.
    return allowed == NSDragOperationNone ? NSDragOperationNone : NSDragOperation{1} << std::countr_zero(allowed);
}

} // namespace

// MARK: - Pasteboard items

NSPasteboardItemDataProvider::~NSPasteboardItemDataProvider() { NSDraggingSession::forget(this); }

bool NSPasteboardItem::setDataForType(std::vector<std::uint8_t> data, const NSPasteboardType& type) {
    // A type is held either as data or as a promise; dropping the other entry keeps `types` from
    // listing it twice.
    providers_.erase(type);
    data_[type] = std::move(data);
    return true;
}

bool NSPasteboardItem::setStringForType(const std::string& string, const NSPasteboardType& type) {
    return setDataForType(std::vector<std::uint8_t>(string.begin(), string.end()), type);
}

bool NSPasteboardItem::setDataProviderForTypes(NSPasteboardItemDataProvider* provider,
                                               const std::vector<NSPasteboardType>& types) {
    if (!provider) {
        return false;
    }
    for (const auto& type : types) {
        data_.erase(type);
        providers_[type] = provider;
    }
    return true;
}

std::optional<std::vector<std::uint8_t>> NSPasteboardItem::dataForType(const NSPasteboardType& type) const {
    // Looks only at data already set: a promised type answers nothing until its provider has been
    // asked through `resolvedData`.
    auto found = data_.find(type);
    return found == data_.end() ? std::nullopt : std::optional(found->second);
}

std::vector<NSPasteboardType> NSPasteboardItem::types() const {
    std::vector<NSPasteboardType> types;
    for (const auto& entry : data_) {
        types.push_back(entry.first);
    }
    for (const auto& entry : providers_) {
        types.push_back(entry.first);
    }
    return types;
}

std::map<std::string, std::vector<std::uint8_t>> NSPasteboardItem::resolvedData() {
    // Each provider is asked once; what it sets replaces its promise.
    auto promised = std::exchange(providers_, {});
    // The loop runs over the moved-out map because a provider's `setDataForType` erases from
    // `providers_`, which could invalidate the entry being visited. A provider that sets nothing
    // leaves its type out of the result.
    for (const auto& [type, provider] : promised) {
        provider->pasteboardItemProvideDataForType(*this, type);
    }
    return data_;
}

void NSPasteboardItem::forgetProvider(const NSPasteboardItemDataProvider* provider) {
    std::erase_if(providers_, [provider](const auto& entry) { return entry.second == provider; });
}

// MARK: - Sessions

NSDraggingSource::~NSDraggingSource() { NSDraggingSession::forget(this); }

NSDraggingSession::NSDraggingSession(std::vector<NSDraggingItem> items, NSDraggingSource* source,
                                     std::int64_t windowNumber, CGPoint screenPoint)
    : items_(std::move(items)), source_(source), windowNumber_(windowNumber), location_(screenPoint) {}

std::shared_ptr<NSDraggingSession> NSDraggingSession::begin(std::vector<NSDraggingItem> items,
                                                            NSDraggingSource* source, std::int64_t windowNumber,
                                                            CGPoint screenPoint) {
    // The old session ends first, so its source hears the end before the new source hears the
    // begin.
    if (auto running = current()) {
        running->cancel();
    }
    std::shared_ptr<NSDraggingSession> session(
        new NSDraggingSession(std::move(items), source, windowNumber, screenPoint));
    // Filled before the source is told, so `current` already gives this session inside the
    // callback.
    runningDraggingSession() = session;
    if (source) {
        source->draggingSessionWillBeginAtPoint(*session, screenPoint);
    }
    return session;
}

std::shared_ptr<NSDraggingSession> NSDraggingSession::current() { return runningDraggingSession(); }

void NSDraggingSession::movedTo(CGPoint screenPoint) {
    if (!running_) {
        return;
    }
    location_ = screenPoint;
    if (source_) {
        source_->draggingSessionMovedToPoint(*this, screenPoint);
    }
}

NSDragOperation NSDraggingSession::dropAt(CGPoint screenPoint) {
    if (!running_) {
        return NSDragOperationNone;
    }
    // A session whose source is gone allows nothing: no provider is asked and the machine gets no
    // drop, but the session still finishes.
    auto allowed = source_ ? source_->draggingSessionSourceOperationMask(*this, NSDraggingContext::outsideApplication)
                           : NSDragOperationNone;
    NSDragOperation operation = NSDragOperationNone;
    if (allowed != NSDragOperationNone) {
        std::vector<Simulator::Pasteboard::Item> dropped;
        for (auto& item : items_) {
            if (item.item()) {
                dropped.push_back(item.item()->resolvedData());
            }
        }
        auto machine = Simulator::Machine::current();
        auto location = machine->windowServerRect(CGRectMake(screenPoint.x, screenPoint.y, 0, 0)).origin;
        auto drop = machine->dropDraggedItems(machine->hostPID(), location, std::move(dropped));
        if (drop.targetWindow) {
            operation = draggingOperationForDrop(allowed);
        }
    }
    finish(screenPoint, operation);
    return operation;
}

void NSDraggingSession::cancel() {
    if (running_) {
        // A cancel brings no point of its own, so the source hears the last known one.
        finish(location_, NSDragOperationNone);
    }
}

void NSDraggingSession::finish(CGPoint screenPoint, NSDragOperation operation) {
    auto self = shared_from_this(); // the running slot may hold the last reference
    // Cleared before the source is called, so a move, drop or cancel from its callback returns at
    // once.
    running_ = false;
    location_ = screenPoint;
    if (runningDraggingSession().get() == this) {
        runningDraggingSession().reset();
    }
    // Taken out of the session first, so the source hears the end once.
    if (auto* source = std::exchange(source_, nullptr)) {
        source->draggingSessionEndedAtPoint(*this, screenPoint, operation);
    }
}

void NSDraggingSession::forget(const NSDraggingSource* source) {
    if (auto& session = runningDraggingSession(); session && session->source_ == source) {
        session->source_ = nullptr;
    }
}

void NSDraggingSession::forget(const NSPasteboardItemDataProvider* provider) {
    if (auto& session = runningDraggingSession()) {
        for (auto& item : session->items_) {
            if (item.item()) {
                item.item()->forgetProvider(provider);
            }
        }
    }
}
