#pragma once

#include <string>

namespace platform::sec {

// The certificate that code-signature verification trusts as the root of every chain: the one that
// "anchor apple generic" asks a signature to end at. It stands in for the platform vendor's root and is a
// setting, not part of the code:
//
//   1. the environment variable TARN_CODESIGN_ANCHOR, when it is set and not empty (tests point it at
//      other certificates; it is ignored in set-user-ID and set-group-ID programs);
//   2. otherwise the build's default, the CMake cache variable TARN_CODESIGN_ANCHOR, which is the
//      development root that the build generates into its own folder, copied where every account may read
//      it (build/anchor/root.pem).
//
// The file holds one PEM certificate. It is read afresh for every verification; a missing or unreadable
// file trusts nothing, so no signature chains to an anchor.
class TrustAnchor {
  public:
    static constexpr const char* kEnvironmentVariable = "TARN_CODESIGN_ANCHOR";

    static std::string path();
};

}  // namespace platform::sec
