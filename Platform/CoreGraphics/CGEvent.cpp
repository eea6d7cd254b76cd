#include "Platform/CoreGraphics/CGEvent.hpp"

#include "Platform/Concurrency/Clock.hpp"
#include "Platform/CoreGraphics/CGEventStream.hpp"
#include "Platform/Foundation/Processes/ProcessInfo.hpp"
#include "Platform/Simulator/Machine.hpp"

#include <cstring>

namespace {

CGEventTimestamp now() {
    return static_cast<CGEventTimestamp>(Concurrency::ContinuousClock::now().sinceOrigin.count());
}

// Events this process posts carry its process identifier.
Simulator::SyntheticEvent posted(const CGEvent& event) {
    auto made = CGEventStream::toStream(event);
    made.integerFields[kCGEventSourceUnixProcessID] =
        Foundation::ProcessInfo::processInfo().processIdentifier();
    return made;
}

// Little-endian writing and reading of the serialised form.
class Writer {
public:
    template <class T> void put(T value) {
        std::uint8_t raw[sizeof(T)];
        std::memcpy(raw, &value, sizeof(T));
        bytes.insert(bytes.end(), raw, raw + sizeof(T));
    }
    std::vector<std::uint8_t> bytes;
};

class Reader {
public:
    explicit Reader(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
    template <class T> bool get(T& value) {
        if (bytes_.size() - position_ < sizeof(T)) {
            return false;
        }
        std::memcpy(&value, bytes_.data() + position_, sizeof(T));
        position_ += sizeof(T);
        return true;
    }
    std::size_t position() const { return position_; }

private:
    const std::vector<std::uint8_t>& bytes_;
    std::size_t position_ = 0;
};

constexpr std::uint8_t attachedDataKind[2] = {0x10, 0x6D};

} // namespace

Simulator::SyntheticEvent CGEventStream::toStream(const CGEvent& event) {
    Simulator::SyntheticEvent made;
    made.type = event.type;
    made.keyCode = static_cast<std::uint16_t>(event.integerValueField(kCGKeyboardEventKeycode));
    made.flags = event.flags;
    made.location = event.location;
    made.timestamp = event.timestamp;
    made.integerFields = event.integerFields();
    made.doubleFields = event.doubleFields();
    made.hidData = event.attachedData;
    return made;
}

CGEventRef CGEventStream::fromStream(const Simulator::SyntheticEvent& event) {
    auto made = std::make_shared<CGEvent>();
    made->type = static_cast<CGEventType>(event.type);
    made->flags = event.flags;
    made->location = event.location;
    made->timestamp = event.timestamp;
    for (const auto& [field, value] : event.integerFields) {
        made->setIntegerValueField(field, value);
    }
    for (const auto& [field, value] : event.doubleFields) {
        made->setDoubleValueField(field, value);
    }
    made->attachedData = event.hidData;
    return made;
}

CGEventRef CGEventCreate(CGEventSourceRef) {
    auto event = std::make_shared<CGEvent>();
    event->location = Simulator::Machine::current()->input().pointerLocation();
    event->timestamp = now();
    return event;
}

CGEventRef CGEventCreateKeyboardEvent(CGEventSourceRef source, CGKeyCode keyCode, bool keyDown) {
    auto event = CGEventCreate(source);
    event->type = keyDown ? kCGEventKeyDown : kCGEventKeyUp;
    event->setIntegerValueField(kCGKeyboardEventKeycode, keyCode);
    return event;
}

CGEventRef CGEventCreateCopy(const CGEventRef& event) { return event ? std::make_shared<CGEvent>(*event) : nullptr; }

void CGEventPost(CGEventTapLocation tap, const CGEventRef& event) {
    if (!event) {
        return;
    }
    auto made = posted(*event);
    made.destination = static_cast<Simulator::SyntheticEvent::Destination>(tap);
    Simulator::Machine::current()->postEvent(made);
}

void CGEventPostToPid(std::int32_t pid, const CGEventRef& event) {
    if (!event) {
        return;
    }
    auto made = posted(*event);
    made.destination = Simulator::SyntheticEvent::Destination::process;
    made.targetPID = pid;
    Simulator::Machine::current()->postEvent(made);
}

CFDataRef CGEventCreateData(const void*, const CGEventRef& event) {
    if (!event) {
        return nullptr;
    }
    Writer writer;
    writer.bytes = {0x00, 0x00, 0x00, 0x02};
    writer.put<std::uint32_t>(event->type);
    writer.put<std::uint64_t>(event->flags);
    writer.put<double>(event->location.x);
    writer.put<double>(event->location.y);
    writer.put<std::uint64_t>(event->timestamp);
    writer.put<std::uint32_t>(static_cast<std::uint32_t>(event->integerFields().size()));
    for (const auto& field : event->integerFields()) {
        writer.put<std::uint32_t>(field.first);
        writer.put<std::int64_t>(field.second);
    }
    writer.put<std::uint32_t>(static_cast<std::uint32_t>(event->doubleFields().size()));
    for (const auto& field : event->doubleFields()) {
        writer.put<std::uint32_t>(field.first);
        writer.put<double>(field.second);
    }
    if (!event->attachedData.empty() && event->attachedData.size() <= 0xFFFF) {
        auto size = event->attachedData.size();
        writer.bytes.push_back(static_cast<std::uint8_t>(size >> 8));
        writer.bytes.push_back(static_cast<std::uint8_t>(size & 0xFF));
        writer.bytes.insert(writer.bytes.end(), attachedDataKind, attachedDataKind + 2);
        writer.bytes.insert(writer.bytes.end(), event->attachedData.begin(), event->attachedData.end());
    }
    return std::make_shared<const std::vector<std::uint8_t>>(std::move(writer.bytes));
}

CGEventRef CGEventCreateFromData(const void*, const CFDataRef& data) {
    if (!data || data->size() < 4 || (*data)[0] != 0 || (*data)[1] != 0 || (*data)[2] != 0 || (*data)[3] != 2) {
        return nullptr;
    }
    std::vector<std::uint8_t> body(data->begin() + 4, data->end());
    Reader reader(body);
    auto event = std::make_shared<CGEvent>();
    std::uint32_t type = 0;
    std::uint32_t count = 0;
    if (!reader.get(type) || !reader.get(event->flags) || !reader.get(event->location.x) ||
        !reader.get(event->location.y) || !reader.get(event->timestamp) || !reader.get(count)) {
        return nullptr;
    }
    event->type = static_cast<CGEventType>(type);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t field = 0;
        std::int64_t value = 0;
        if (!reader.get(field) || !reader.get(value)) {
            return nullptr;
        }
        event->setIntegerValueField(field, value);
    }
    if (!reader.get(count)) {
        return nullptr;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t field = 0;
        double value = 0;
        if (!reader.get(field) || !reader.get(value)) {
            return nullptr;
        }
        event->setDoubleValueField(field, value);
    }
    // Appended entries; an entry of another kind is passed over.
    std::size_t position = reader.position();
    while (body.size() - position >= 4) {
        std::size_t length = (std::size_t{body[position]} << 8) | body[position + 1];
        bool attached = body[position + 2] == attachedDataKind[0] && body[position + 3] == attachedDataKind[1];
        position += 4;
        if (body.size() - position < length) {
            return nullptr;
        }
        if (attached) {
            event->attachedData.assign(body.begin() + static_cast<std::ptrdiff_t>(position),
                                       body.begin() + static_cast<std::ptrdiff_t>(position + length));
        }
        position += length;
    }
    return position == body.size() ? event : nullptr;
}

CGPoint CGEventGetUnflippedLocation(const CGEventRef& event) {
    if (!event) {
        return CGPoint{};
    }
    return Simulator::Machine::current()->appKitRect(CGRect{event->location, CGSizeZero}).origin;
}

CGError CGWarpMouseCursorPosition(CGPoint point) {
    Simulator::Machine::current()->warpPointer(point);
    return kCGErrorSuccess;
}
