#pragma once

#include "Platform/Foundation/Coding/DecodingError.hpp"
#include "Platform/Foundation/Coding/PropertyListNode.hpp"
#include "Platform/Foundation/Values/Data.hpp"
#include "Platform/Foundation/Values/PropertyListValue.hpp"

#include <optional>

namespace Foundation {

// The two forms a property list is stored in.
enum class PropertyListFormat { xml, binary };

// Reads property lists in the XML or the binary form (the form is told by the bytes) into values. Bytes that are
// no property list throw `DecodingError` (data corrupted); values of the wrong kind or missing keys throw the
// matching `DecodingError` with the way to the value.
class PropertyListDecoder {
public:
    template <class T> T decode(const Data& data, PropertyListFormat* format = nullptr) const {
        auto value = parse(data, format);
        return PropertyListNode(value).decode<T>();
    }

    // The value alone; `format` receives the form it was read from.
    static PropertyListValue parse(const Data& data, PropertyListFormat* format = nullptr);
};

} // namespace Foundation
