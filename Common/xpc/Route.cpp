/*
 * Encodes route namespaces as named cases, supplies the shared noop route and hashes route specs.
 */
#include "Common/xpc/Route.hpp"

#include <array>
#include <string_view>

namespace transport {
namespace {

// Indexed by the enumerator's value in both directions, so the order must follow RouteNamespace:
// packageInternal is 0, apiUser is 1.
constexpr std::array<std::string_view, 2> kNamespaceNames = {"packageInternal", "apiUser"};

}  // namespace

void Coding<RouteNamespace>::encode(RouteNamespace value, Encoder& encoder) {
    encoder.enumCase(kNamespaceNames[static_cast<std::size_t>(value)]);
}

RouteNamespace Coding<RouteNamespace>::decode(const Decoder& decoder) {
    return static_cast<RouteNamespace>(decoder.enumCase(kNamespaceNames).first);
}

const Route<>& noopRoute() {
    static const Route<> route(RouteNamespace::packageInternal, {"noop"});
    return route;
}

}  // namespace transport

std::size_t std::hash<transport::RouteSpec>::operator()(const transport::RouteSpec& route) const noexcept {
    // Only the fields that operator== compares go in, so equal routes hash alike. Each step mixes
    // in the seed so far, which makes the order of components count.
    std::size_t seed = static_cast<std::size_t>(route.routeNamespace);
    for (const auto& component : route.pathComponents) {
        seed ^= std::hash<std::string>{}(component) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    }
    return seed;
}
