/*
 * Encodes in two steps: `PropertyListCoding` turns the value into a `PropertyListValue` tree, and
 * `serialize` writes that tree in the form asked for.
 */
#pragma once

#include "Platform/Foundation/Coding/PropertyListDecoder.hpp"
#include "Platform/Foundation/Coding/PropertyListNode.hpp"
#include "Platform/Foundation/Values/Data.hpp"
#include "Platform/Foundation/Values/PropertyListValue.hpp"

namespace Foundation {

// Writes values as property lists, in the binary form by default.
class PropertyListEncoder {
public:
    PropertyListFormat outputFormat = PropertyListFormat::binary;

    template <class T> Data encode(const T& value) const { return write(PropertyListCoding<T>::encode(value)); }

    // `outputFormat` is read at each call, so changing it affects later writes only.
    Data write(const PropertyListValue& value) const { return serialize(value, outputFormat); }
    static Data serialize(const PropertyListValue& value, PropertyListFormat format);
};

} // namespace Foundation
