/*
 * Turns a captured exception into text by rethrowing it and letting the handlers sort it by type.
 */
#include "SFSymbols/CoreGlyphs/DescribeError.hpp"

#include "Platform/Foundation/Errors/Error.hpp"

namespace SFSymbols {

std::string describeError(const std::exception_ptr& error) {
    // Rethrowing a null pointer is undefined behaviour, so it is answered before the try.
    if (!error) {
        return "";
    }
    try {
        std::rethrow_exception(error);
    } catch (const Foundation::Error& failure) {
        return failure.errorDescription();
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "An unknown error occurred.";
    }
}

} // namespace SFSymbols
