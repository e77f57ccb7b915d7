/*
 * Turns caught exceptions into values that can be kept and raised later, and names the types of
 * other exceptions.
 */
#include "Common/xpc/CarriedError.hpp"

#include <cxxabi.h>
#include <cstdlib>
#include <typeinfo>

namespace transport {

std::optional<CarriedError> CarriedError::capture(std::exception_ptr exception) {
    if (!exception) {
        return std::nullopt;
    }
    try {
        // An exception_ptr cannot be inspected directly, so it is rethrown to let the catch
        // clauses sort it by type.
        std::rethrow_exception(exception);
    } catch (const platform::Error& error) {
        return CarriedError(error.clone(), exception);
    } catch (...) {
        return std::nullopt;
    }
}

std::string exceptionTypeName(const std::exception& exception) {
    const char* mangled = typeid(exception).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : mangled;
    // The demangler allocates its result with malloc, so it is freed here, after the copy into
    // name.
    std::free(demangled);
    return name;
}

}  // namespace transport
