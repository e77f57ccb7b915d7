#pragma once

#include <string>

#include "Platform/sec/CmsSignature.hpp"

namespace platform::sec {

// Signs executables by appending a signature trailer (SignatureTrailer.hpp) over a code directory.
class CodeSigner {
  public:
    // Signs the file at path with the code identifier; the team is the subject OU of the identity's
    // certificate. A program at Contents/MacOS/NAME beside a Contents/Info.plist is the program of a bundle,
    // and its signature seals that Info.plist as it is now. An existing trailer is replaced, so signing again
    // changes nothing but the signature. The file is rewritten through a temporary file beside it and keeps
    // its mode. Throws SecError (internalError) with the reason, or the platform's file error.
    static void sign(const std::string& path, const std::string& identifier, const SigningIdentity& identity);
};

}  // namespace platform::sec
