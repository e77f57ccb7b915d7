// Settings files come from a disk image anyone can make: decoding them must never crash or throw
// anything but JsonError, and whatever decodes must survive encoding and decoding again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Common/DataStructs.hpp"
#include "Common/JsonUtil.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        SettingsContents contents = JsonUtil::parse<SettingsContents>(bytes);
        // Texts that are not UTF-8 cannot come out of the decoder, so the round trip is exact.
        if (JsonUtil::parse<SettingsContents>(JsonUtil::encode(contents)) != contents) {
            std::abort();
        }
    } catch (const JsonError&) {
    }
    return 0;
}
