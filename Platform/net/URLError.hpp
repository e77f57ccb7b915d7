#pragma once

#include <string>

#include "Platform/Error.hpp"
#include "Platform/Url.hpp"

namespace platform::net {

inline constexpr const char* kURLErrorDomain = "NSURLErrorDomain";
inline constexpr const char* kFailingURLKey = "NSErrorFailingURLKey";
inline constexpr const char* kFailingURLStringKey = "NSErrorFailingURLStringKey";

// The codes of the URL-loading error domain that this system can meet.
enum class URLErrorCode : long {
    unknown = -1,
    badURL = -1000,
    timedOut = -1001,
    unsupportedURL = -1002,
    cannotFindHost = -1003,
    cannotConnectToHost = -1004,
    networkConnectionLost = -1005,
    httpTooManyRedirects = -1007,
    badServerResponse = -1011,
    cannotDecodeRawData = -1015,
    secureConnectionFailed = -1200,
    serverCertificateUntrusted = -1202,
    cannotOpenFile = -3000,
};

// The platform's description of a code ("The request timed out.").
std::string urlErrorDescription(URLErrorCode code, const Url& url);
// An error of the URL-loading domain with its description and the failing URL in the user info.
NSError urlError(URLErrorCode code, const Url& url);
// The same error without any user info, as the platform makes it from a bare code.
NSError urlError(URLErrorCode code);

}  // namespace platform::net
