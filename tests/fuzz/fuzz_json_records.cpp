// Settings files come from a disk image anyone can make and version records from the network: decoding
// them must never crash or throw anything but JsonError, and whatever decodes must survive encoding and
// decoding again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Common/DataStructs.hpp"
#include "Common/JsonUtil.hpp"

namespace {

template <class Record>
void decodeAndRoundTrip(std::string_view bytes) {
    try {
        Record record = JsonUtil::parse<Record>(bytes);
        // Texts that are not UTF-8 cannot come out of the decoder, so the round trip is exact.
        if (JsonUtil::parse<Record>(JsonUtil::encode(record)) != record) {
            std::abort();
        }
    } catch (const JsonError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    decodeAndRoundTrip<SettingsContents>(bytes);
    decodeAndRoundTrip<VersionInfo>(bytes);
    return 0;
}
