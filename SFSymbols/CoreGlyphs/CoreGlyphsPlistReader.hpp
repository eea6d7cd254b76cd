#pragma once

#include "Platform/Concurrency/Task.hpp"
#include "Platform/Foundation/Coding/DecodingError.hpp"
#include "Platform/Foundation/Coding/PropertyListDecoder.hpp"
#include "Platform/Foundation/Errors/Error.hpp"
#include "SFSymbols/CoreGlyphs/CoreGlyphsDataProvider.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace SFSymbols {

// Reads one list of the glyph bundle from its provider and decodes it into its record.
struct CoreGlyphsPlistReader {
    class ReadError : public Foundation::Error {
    public:
        enum class Case { decodingError, unknownError };

        static ReadError decodingError(Foundation::DecodingError error);
        static ReadError unknownError(std::exception_ptr error);

        Case errorCase() const noexcept { return case_; }
        // The decoder's error (decodingError only).
        const std::optional<Foundation::DecodingError>& decodingErrorValue() const noexcept { return decodingError_; }
        const std::exception_ptr& underlyingError() const noexcept { return underlyingError_; }

    private:
        ReadError(Case errorCase, std::string description, std::optional<Foundation::DecodingError> decodingError,
                  std::exception_ptr underlyingError)
            : Foundation::Error(std::move(description)), case_(errorCase), decodingError_(std::move(decodingError)),
              underlyingError_(std::move(underlyingError)) {}
        Case case_;
        std::optional<Foundation::DecodingError> decodingError_;
        std::exception_ptr underlyingError_;
    };

    std::shared_ptr<CoreGlyphsDataProvider> dataProvider;

    // The list `name` decoded as `Model` (XML or binary). The provider's failure passes through unchanged; a
    // decoding failure is `decodingError`, any other `unknownError`.
    template <class Model> Concurrency::Task<Model> read(std::string name) const {
        auto reading = dataProvider->data(std::move(name));
        auto bytes = co_await std::move(reading);
        co_return decode<Model>(bytes);
    }

    template <class Model> static Model decode(const Foundation::Data& bytes) {
        try {
            return Foundation::PropertyListDecoder().decode<Model>(bytes);
        } catch (const Foundation::DecodingError& error) {
            throw ReadError::decodingError(error);
        } catch (...) {
            throw ReadError::unknownError(std::current_exception());
        }
    }
};

} // namespace SFSymbols
