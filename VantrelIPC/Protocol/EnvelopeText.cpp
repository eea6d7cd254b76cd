/*
 * Writes and reads request and response envelopes straight as JSON text, without building a tree,
 * for the bodies simple enough to spell out here. What falls outside that gives nullopt: a body
 * that isPlain() rejects when writing, or text with other keys or another key order when reading.
 * The caller can then turn to the general coding, as the client does for responses. Writers and
 * readers mirror each other key by key, so a change on one side needs the same change on the
 * other.
 */
#include "VantrelIPC/Protocol/EnvelopeText.hpp"

#include "Platform/Foundation/Coding/JSONEncoder.hpp"
#include "Platform/Foundation/Coding/JSONTextScanner.hpp"

#include <cstdint>
#include <limits>

namespace VantrelIPC::EnvelopeText {

namespace {

using Foundation::JSONTextWriter;
using NotRead = Foundation::JSONTextScanner::NotRead;

// Room for the envelope of a target with names of common lengths, so that it is written without regrowing.
constexpr std::size_t textCapacity = 256;

// The link's bodies are written by an encoder at default settings.
const Foundation::JSONEncoder::OutputFormatting& defaultFormatting() {
    // Static, so that the returned reference stays valid for each writer that uses it.
    static const Foundation::JSONEncoder::OutputFormatting formatting;
    return formatting;
}

// Must agree with writeCommand, whose last branch takes CommitLayout for granted and dereferences
// it unchecked. A command added here needs its own branch there.
bool isPlain(const IPCCommand& command) {
    return command.as<IPCCommand::CaptureLayoutState>() != nullptr ||
           command.as<IPCCommand::BeginLayoutRestore>() != nullptr ||
           command.as<IPCCommand::EndLayoutRestore>() != nullptr ||
           command.as<IPCCommand::IsLayoutReady>() != nullptr ||
           command.as<IPCCommand::CommitLayout>() != nullptr;
}

// Works by exclusion: a new kind of reply counts as plain until it is named here, and writeReply
// would give it an empty payload.
bool isPlain(const IPCReply& reply) {
    return reply.as<IPCReply::LayoutState>() == nullptr;
}

// Objects written here have their keys in the tree's sorted order.
void writeTarget(JSONTextWriter& out, const VantrelRestoreTarget& target) {
    // The order is fixed, with "sessionID" before "spaceUUID" because 'e' sorts before 'p'.
    // readTarget demands the same order.
    out.beginObject();
    out.plainKey("displayIdentifier");
    out.string(target.displayIdentifier);
    out.plainKey("sessionID");
    out.string(target.sessionID.text());
    out.plainKey("spaceUUID");
    out.string(target.spaceUUID);
    out.endObject();
}

// {case key: {"_0": payload}}, or an empty payload object when `payload` writes nothing.
template <class Payload> void writeCase(JSONTextWriter& out, std::string_view caseKey, Payload payload) {
    out.beginObject();
    out.plainKey(caseKey);
    out.beginObject();
    payload();
    out.endObject();
    out.endObject();
}

void writeCommand(JSONTextWriter& out, const IPCCommand& command) {
    writeCase(out, command.caseKey(), [&] {
        out.plainKey("_0");
        if (const auto* capture = command.as<IPCCommand::CaptureLayoutState>()) {
            // No windows gives [], which readCommand handles apart from a filled list.
            out.beginArray();
            for (auto windowID : capture->windowIDs) {
                out.integer(std::uint64_t(windowID));
            }
            out.endArray();
        } else if (const auto* begin = command.as<IPCCommand::BeginLayoutRestore>()) {
            out.string(begin->sessionID.text());
        } else if (const auto* end = command.as<IPCCommand::EndLayoutRestore>()) {
            out.string(end->sessionID.text());
        } else if (const auto* ready = command.as<IPCCommand::IsLayoutReady>()) {
            writeTarget(out, ready->target);
        } else {
            writeTarget(out, command.as<IPCCommand::CommitLayout>()->target);
        }
    });
}

// Success and a layout without a snapshot write no member, leaving {} as the payload; the case key
// tells them apart. An empty snapshot is still written as "", so it stays distinct from none.
void writeReply(JSONTextWriter& out, const IPCReply& reply) {
    writeCase(out, reply.caseKey(), [&] {
        if (const auto* boolean = reply.as<IPCReply::Boolean>()) {
            out.plainKey("_0");
            out.boolean(boolean->value);
        } else if (const auto* failure = reply.as<IPCReply::Failure>()) {
            out.plainKey("_0");
            out.string(failure->error.wireText());
        } else if (const auto* layout = reply.as<IPCReply::Layout>(); layout && layout->snapshot) {
            out.plainKey("_0");
            out.string(*layout->snapshot);
        }
    });
}

// Reads the writer's shape only; anything else throws `NotRead`.
class Input {
public:
    explicit Input(std::string_view text) : scanner_(text) {}

    void open() { scanner_.expect('{'); }
    void close() { scanner_.expect('}'); }
    // The next key, which must be `expected`, and its colon.
    void key(std::string_view expected) {
        // A missing, extra or misplaced key fails here, since members are matched strictly in
        // order.
        if (string() != expected) {
            throw NotRead{};
        }
        scanner_.expect(':');
    }
    // The next key and its colon; valid until the next string is read.
    std::string_view anyKey() {
        auto text = string();
        scanner_.expect(':');
        return text;
    }
    void comma() { scanner_.expect(','); }
    // The two take functions report whether the character was there, for places where both answers
    // are valid; expect() is for places where only one is.
    bool takeComma() { return scanner_.take(','); }
    bool takeClose(char bracket) { return scanner_.take(bracket); }
    // Whether an object ends next (not taken).
    bool closesNext() { return scanner_.peek() == '}'; }
    void expect(char c) { scanner_.expect(c); }

    // Valid until the next string is read.
    std::string_view string() { return scanner_.string(scratch_); }
    Foundation::UUID uuid() {
        auto parsed = Foundation::UUID::fromString(string());
        if (!parsed) {
            throw NotRead{};
        }
        return *parsed;
    }
    // Anything that does not start with 't' must be the word false, so null or 1 is not read.
    bool boolean() {
        if (scanner_.peek() == 't') {
            scanner_.word("true");
            return true;
        }
        scanner_.word("false");
        return false;
    }
    // An integer written as one that fits the version.
    std::int64_t integer() {
        // Negative numbers come already signed, while the others carry an unsigned magnitude that
        // needs a range check before the cast: 9223372036854775807 passes and one more throws
        // NotRead.
        auto number = scanner_.number();
        if (number.kind == Foundation::JSONTextScanner::Number::Kind::negative) {
            return number.negative;
        }
        if (number.kind != Foundation::JSONTextScanner::Number::Kind::nonNegative ||
            number.magnitude > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
            throw NotRead{};
        }
        return static_cast<std::int64_t>(number.magnitude);
    }
    // 4294967295 is the largest id accepted. 4294967296 throws NotRead, where a bare cast would
    // wrap it to 0.
    std::uint32_t windowID() {
        auto number = scanner_.number();
        if (number.kind != Foundation::JSONTextScanner::Number::Kind::nonNegative ||
            number.magnitude > std::numeric_limits<std::uint32_t>::max()) {
            throw NotRead{};
        }
        return static_cast<std::uint32_t>(number.magnitude);
    }
    // Refuses text that goes on after the envelope's closing brace.
    void end() {
        if (!scanner_.atEnd()) {
            throw NotRead{};
        }
    }

private:
    Foundation::JSONTextScanner scanner_;
    // Shared by successive string reads, which is why a returned view lasts only until the next
    // one. Callers that keep the text copy it into a std::string.
    std::string scratch_;
};

VantrelRestoreTarget readTarget(Input& in) {
    // The id is built from given bytes because a default one draws a random id; it is overwritten
    // below.
    VantrelRestoreTarget target{Foundation::UUID(Foundation::UUID::Bytes{}), {}, {}};
    in.open();
    in.key("displayIdentifier");
    target.displayIdentifier = std::string(in.string());
    in.comma();
    in.key("sessionID");
    target.sessionID = in.uuid();
    in.comma();
    in.key("spaceUUID");
    target.spaceUUID = std::string(in.string());
    in.close();
    return target;
}

// The tag of the case key just read among `keys`.
template <std::size_t N>
std::size_t caseTag(std::string_view key, const std::array<std::string_view, N>& keys) {
    // The tag is the key's position in the list. The case numbers in readCommand and readReply
    // depend on that order, so reordering caseKeys means renumbering both switches.
    for (std::size_t tag = 0; tag < N; ++tag) {
        if (keys[tag] == key) {
            return tag;
        }
    }
    throw NotRead{};
}

// {case key: {payload}} of a union whose case keys are `keys`: `readPayload` reads the payload's members for
// the case's tag.
template <std::size_t N, class ReadPayload>
auto readCase(Input& in, const std::array<std::string_view, N>& keys, ReadPayload readPayload) {
    in.open();
    // The key's view is used up here, before the payload's strings are read over it.
    auto tag = caseTag(in.anyKey(), keys);
    in.open();
    auto value = readPayload(tag);
    // Two braces close the payload and the case object; a further member in either fails here.
    in.close();
    in.close();
    return value;
}

IPCCommand readCommand(Input& in) {
    return readCase(in, IPCCommand::caseKeys, [&](std::size_t tag) {
        // Read ahead of the switch because each command handled below carries a payload.
        in.key("_0");
        switch (tag) {
        case 0: {
            std::set<std::uint32_t> windowIDs;
            in.expect('[');
            // The empty list is taken first, since the loop needs at least one number. For [3,7]
            // it reads 3, takes the comma, reads 7, finds no comma and expects the bracket; [3,]
            // fails for want of a number. Repeated ids merge in the set.
            if (!in.takeClose(']')) {
                do {
                    windowIDs.insert(in.windowID());
                } while (in.takeComma());
                in.expect(']');
            }
            return IPCCommand::captureLayoutState(std::move(windowIDs));
        }
        case 2:
            return IPCCommand::beginLayoutRestore(in.uuid());
        case 3:
            return IPCCommand::endLayoutRestore(in.uuid());
        case 4:
            return IPCCommand::isLayoutReady(readTarget(in));
        case 8:
            return IPCCommand::commitLayout(readTarget(in));
        // Known commands without a case here, and not just unknown ones, are left to the general
        // decoder.
        default:
            throw NotRead{};
        }
    });
}

// Unlike in readCommand, "_0" is read case by case, because a success and a layout without text
// have no such member.
IPCReply readReply(Input& in) {
    return readCase(in, IPCReply::caseKeys, [&](std::size_t tag) {
        switch (tag) {
        case 0:
            return IPCReply::success();
        case 2:
            // No text is an empty payload.
            if (in.closesNext()) {
                return IPCReply::layout(std::nullopt);
            }
            in.key("_0");
            return IPCReply::layout(std::string(in.string()));
        case 3:
            in.key("_0");
            return IPCReply::boolean(in.boolean());
        case 4: {
            in.key("_0");
            auto error = VantrelIPCError::fromWireText(in.string());
            // An error text this side does not know is not turned into some other error; the whole
            // envelope counts as not read.
            if (!error) {
                throw NotRead{};
            }
            return IPCReply::failure(*error);
        }
        default:
            throw NotRead{};
        }
    });
}

// Both envelopes: `version`, `id` and the body under its own key, in the tree's sorted order of the three.
template <class WriteBody>
std::string writeEnvelope(std::int64_t version, const Foundation::UUID& id, std::string_view bodyKey,
                          WriteBody writeBody) {
    std::string text;
    text.reserve(textCapacity);
    JSONTextWriter out(defaultFormatting(), text);
    // "command" sorts before "id", giving command, id, version; "reply" sorts after it, giving id,
    // reply, version. Both branches put the body ahead of "version", so a body key sorting after
    // that would break the order.
    const bool bodyFirst = bodyKey < std::string_view("id");
    out.beginObject();
    if (bodyFirst) {
        out.plainKey(bodyKey);
        writeBody(out);
    }
    out.plainKey("id");
    out.string(id.text());
    if (!bodyFirst) {
        out.plainKey(bodyKey);
        writeBody(out);
    }
    out.plainKey("version");
    out.integer(version);
    out.endObject();
    return text;
}

template <class Envelope, class ReadBody>
std::optional<Envelope> readEnvelope(std::string_view text, std::string_view bodyKey, ReadBody readBody) {
    try {
        Input in(text);
        const bool bodyFirst = bodyKey < std::string_view("id");
        in.open();
        // Optional because its place depends on the key. Exactly one of the two branches fills it,
        // so the dereference at the end holds.
        std::optional<decltype(readBody(in))> body;
        if (bodyFirst) {
            in.key(bodyKey);
            body.emplace(readBody(in));
            in.comma();
        }
        in.key("id");
        auto id = in.uuid();
        in.comma();
        if (!bodyFirst) {
            in.key(bodyKey);
            body.emplace(readBody(in));
            in.comma();
        }
        in.key("version");
        // Read but not judged: comparing it with the supported version is left to the caller, as
        // in the client's handleMessage.
        auto version = in.integer();
        in.close();
        in.end();
        return Envelope{version, id, std::move(*body)};
    } catch (const NotRead&) {
        // A mismatch at whatever depth ends here, and nothing half read gets out. Exceptions of
        // other types pass through to the caller.
        return std::nullopt;
    }
}

} // namespace

// For a command such as applyLayout this gives nullopt before any text is made.
std::optional<std::string> write(const IPCRequest& request) {
    if (!isPlain(request.command)) {
        return std::nullopt;
    }
    return writeEnvelope(request.version, request.id, "command",
                         [&](JSONTextWriter& out) { writeCommand(out, request.command); });
}

// A layout state is the one reply declined here.
std::optional<std::string> write(const IPCResponse& response) {
    if (!isPlain(response.reply)) {
        return std::nullopt;
    }
    return writeEnvelope(response.version, response.id, "reply",
                         [&](JSONTextWriter& out) { writeReply(out, response.reply); });
}

// Nullopt does not mean the text is invalid: other key orders and the remaining commands give it
// too, so a caller should not reject a request on this result alone.
std::optional<IPCRequest> readRequest(std::string_view text) {
    return readEnvelope<IPCRequest>(text, "command", readCommand);
}

std::optional<IPCResponse> readResponse(std::string_view text) {
    return readEnvelope<IPCResponse>(text, "reply", readReply);
}

} // namespace VantrelIPC::EnvelopeText
