#include "Workspace/Store/LayoutSnapshotText.hpp"

#include "Platform/Foundation/Coding/JSONEncoder.hpp"
#include "coding-support/Keys/AlternativeKey.hpp"

namespace Workspace {

std::optional<std::string> normalizedLayoutSnapshotText(const CodingSupport::KeyedDecodingContainer& container) {
    const auto& object = container.json();
    for (std::string key : {"layoutSnapshot", "flowLayout"}) {
        auto variant = CodingSupport::alternativeKey(key);
        for (const auto* name : {&key, variant ? &*variant : nullptr}) {
            if (!name) {
                continue;
            }
            auto entry = object.find(*name);
            if (entry == object.end() || entry->is_null()) {
                continue;
            }
            if (entry->is_string()) {
                return entry->get<std::string>();
            }
            try {
                // Object keys are kept sorted, so the text is the sorted compact form; numbers keep the digits
                // they were written with, also those a double cannot hold.
                Foundation::JSONEncoder encoder;
                encoder.outputFormatting.numbersAsRead = true;
                return encoder.write(*entry);
            } catch (const std::exception&) {
                return std::nullopt;
            }
        }
    }
    return std::nullopt;
}

} // namespace Workspace
