#pragma once

#include "Platform/Concurrency/Task.hpp"
#include "Platform/Foundation/Errors/Error.hpp"
#include "Platform/Foundation/Values/Data.hpp"

#include <exception>
#include <memory>
#include <string>

namespace SFSymbols {

// Where the glyph bundle's property lists come from: the bytes of one list by its base name (no extension).
class CoreGlyphsDataProvider {
public:
    virtual ~CoreGlyphsDataProvider() = default;
    virtual Concurrency::Task<Foundation::Data> data(std::string name) = 0;
};

// Reads the lists from the system's glyph bundle, looked up afresh (with up to ten attempts) on every call.
class BundleCoreGlyphsDataProvider final : public CoreGlyphsDataProvider {
public:
    class ReadError : public Foundation::Error {
    public:
        enum class Case { plistNotFound, failedReadingData };

        static ReadError plistNotFound(std::string name);
        static ReadError failedReadingData(std::exception_ptr readError);

        Case errorCase() const noexcept { return case_; }
        const std::string& name() const noexcept { return name_; }
        const std::exception_ptr& readError() const noexcept { return readError_; }

    private:
        ReadError(Case errorCase, std::string description, std::string name, std::exception_ptr readError);
        Case case_;
        std::string name_;
        std::exception_ptr readError_;
    };

    // Fails with `CoreGlyphsBundleLoader::LoadError` or `ReadError`.
    Concurrency::Task<Foundation::Data> data(std::string name) override;
};

} // namespace SFSymbols
