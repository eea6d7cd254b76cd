/*
 * Builds the two read errors, each taking its description from the error it wraps.
 */
#include "SFSymbols/CoreGlyphs/CoreGlyphsPlistReader.hpp"

#include "SFSymbols/CoreGlyphs/DescribeError.hpp"

namespace SFSymbols {

CoreGlyphsPlistReader::ReadError CoreGlyphsPlistReader::ReadError::decodingError(Foundation::DecodingError error) {
    // Copied out first: the order in which call arguments are evaluated is unspecified, so reading
    // the text beside the move could find it gone.
    auto description = error.errorDescription();
    return ReadError(Case::decodingError, std::move(description), std::move(error), nullptr);
}

CoreGlyphsPlistReader::ReadError CoreGlyphsPlistReader::ReadError::unknownError(std::exception_ptr error) {
    auto description = describeError(error);
    return ReadError(Case::unknownError, std::move(description), std::nullopt, std::move(error));
}

} // namespace SFSymbols
