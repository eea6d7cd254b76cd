/*
 * Sets up the JSON coders and the depth-limited parser in one place, so that both use the same
 * date format.
 */
#include "VantrelCLI/Reply/CLIJSON.hpp"

namespace VantrelCLI::CLIJSON {

Foundation::JSONEncoder encoder(bool pretty) {
    Foundation::JSONEncoder encoder;
    encoder.dateEncodingStrategy = Foundation::DateCodingStrategy::iso8601;
    encoder.outputFormatting.sortedKeys = true;
    encoder.outputFormatting.prettyPrinted = pretty;
    // The compact form writes "/" as "\/", which JSON reads back as the same character.
    encoder.outputFormatting.withoutEscapingSlashes = pretty;
    return encoder;
}

Foundation::JSONDecoder decoder() {
    Foundation::JSONDecoder decoder;
    decoder.dateDecodingStrategy = Foundation::DateCodingStrategy::iso8601;
    return decoder;
}

nlohmann::json parseMessage(std::string_view body) {
    return Foundation::JSONDecoder::parse(body, maximumMessageLevels);
}

} // namespace VantrelCLI::CLIJSON
