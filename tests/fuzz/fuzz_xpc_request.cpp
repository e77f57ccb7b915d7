// The helper's reading of a request message, from an XPC object tree built out of the fuzz bytes: it must
// fail only with the system's own errors, and whatever it reads must compare and re-encode cleanly.
#include "Common/xpc/HandlerSignature.hpp"
#include "Common/xpc/RequestMessage.hpp"
#include "tests/fuzz/FuzzObjectBuilder.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::xpc::Object message = tarn::fuzz::FuzzObjectBuilder(data, size).build();
    try {
        transport::RequestMessage request = transport::RequestMessage::read(message);
        transport::HandlerSignature::of<std::string, void>().mismatch(request);
        transport::HandlerSignature::of<void, bool>().mismatch(request);
        transport::RequestMessage::build(request.route, request.payload, request.clientBookmark);
        (void)request.decodePayload<std::string>();
    } catch (const platform::Error& error) {
        (void)error.description();
    }
    return 0;
}
