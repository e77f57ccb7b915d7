/*
 * Chooses the anchor's path on each call: the environment variable when secure_getenv yields a
 * non-empty value, else the default compiled in.
 */
#include "Platform/sec/TrustAnchor.hpp"

#include <cstdlib>

#ifndef TARN_CODESIGN_ANCHOR_DEFAULT
#error "TARN_CODESIGN_ANCHOR_DEFAULT is set by the build (cmake/Signing.cmake)"
#endif

namespace platform::sec {

std::string TrustAnchor::path() {
    const char* overridden = secure_getenv(kEnvironmentVariable);
    if (overridden && *overridden) {
        return overridden;
    }
    return TARN_CODESIGN_ANCHOR_DEFAULT;
}

}  // namespace platform::sec
