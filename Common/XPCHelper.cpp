/*
 * Defines how XPCActionError crosses between app and helper, and the routes they call each other
 * by. Encoding writes the case name with its texts under numbered keys; decoding finds the case by
 * name and reads back as many texts as that case carries. Each route is a function-local static,
 * so it is built once and the returned reference stays valid.
 */
#include "Common/XPCHelper.hpp"

#include "Common/xpc/ValueCoder.hpp"

#include <array>
#include <string_view>

namespace {

// Indexed by the enum's value when encoding and turned back into it when decoding, so the order
// must follow XPCActionErrorCase. Both sides of a connection must also agree on the spelling.
constexpr std::array<std::string_view, 5> kCaseNames = {
    "MissingChecksum", "MissingLocation", "InstallPKGError", "FileNotFoundError", "InvalidChecksum"};

// Must agree with the number of texts each factory of XPCActionError stores: InstallPKGError has a
// message and an output, the others a single text.
std::size_t payloadCount(XPCActionErrorCase errorCase) {
    return errorCase == XPCActionErrorCase::InstallPKGError ? 2 : 1;
}

template <class Message = void, class Reply = void>
transport::Route<Message, Reply> apiRoute(std::string name,
                                          std::vector<transport::DeclaredErrorType> errorTypes = {}) {
    return {transport::RouteNamespace::apiUser, {std::move(name)}, std::move(errorTypes)};
}

}  // namespace

std::string XPCActionError::caseName() const {
    return std::string(kCaseNames[static_cast<std::size_t>(errorCase())]);
}

void transport::Coding<XPCActionError>::encode(const XPCActionError& error, Encoder& encoder) {
    encoder.enumCase(kCaseNames[static_cast<std::size_t>(error.errorCase())], [&error](Encoder& payload) {
        for (std::size_t i = 0; i < error.payload().size(); ++i) {
            payload.field(payloadKey(i), error.payload()[i]);
        }
    });
}

XPCActionError transport::Coding<XPCActionError>::decode(const Decoder& decoder) {
    auto [index, payload] = decoder.enumCase(kCaseNames);
    auto errorCase = static_cast<XPCActionErrorCase>(index);
    std::vector<std::string> texts;
    // The count comes from the case and not from the data: InstallPKGError reads "_0" and then
    // "_1", in the order its factory stored them.
    for (std::size_t i = 0; i < payloadCount(errorCase); ++i) {
        texts.push_back(payload.field<std::string>(payloadKey(i)));
    }
    return XPCActionError(errorCase, std::move(texts));
}

namespace XPCRoutes {

const transport::Route<>& uninstall() {
    static const auto route = apiRoute("uninstall");
    return route;
}

const transport::Route<void, bool>& installPKG() {
    // Declares XPCActionError as the type of error this route's reply can carry; the other routes
    // here declare none.
    static const auto route =
        apiRoute<void, bool>("installPKG", {transport::DeclaredErrorType::of<XPCActionError>()});
    return route;
}

const transport::Route<std::string>& setChecksum() {
    static const auto route = apiRoute<std::string>("setChecksum");
    return route;
}

const transport::Route<std::string>& setPKGLocation() {
    static const auto route = apiRoute<std::string>("setPKGLocation");
    return route;
}

}  // namespace XPCRoutes
