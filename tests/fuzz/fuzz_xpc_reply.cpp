// The app's reading of a reply on "installPKG", from an XPC object tree built out of the fuzz bytes: it
// must yield a boolean or fail with the system's own errors, and a transport error it yields must encode
// again.
#include "Common/XPCHelper.hpp"
#include "Common/xpc/ReplyMessage.hpp"
#include "tests/fuzz/FuzzObjectBuilder.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::xpc::Object reply = tarn::fuzz::FuzzObjectBuilder(data, size).build();
    try {
        (void)transport::ReplyMessage::read(XPCRoutes::installPKG(), reply);
    } catch (const transport::TransportError& error) {
        (void)transport::ValueCoder::encode(error);
        (void)error.description();
    } catch (const platform::Error& error) {
        (void)error.description();
        (void)error.localizedDescription();
    }
    return 0;
}
