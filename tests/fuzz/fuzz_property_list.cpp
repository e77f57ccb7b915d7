// Property lists come from job files and executables that others wrote: any bytes give a list or the
// format error, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Platform/Error.hpp"
#include "Platform/PropertyList.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        platform::PropertyList::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const platform::Error&) {
    }
    return 0;
}
