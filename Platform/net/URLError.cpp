/*
 * Turns a URL-loading code into an error object, either bare or carrying a description and the
 * failing URL. The fuller form takes its text from a fixed table, and a code without a text there
 * falls back to what the bare error says of itself.
 */
#include "Platform/net/URLError.hpp"

namespace platform::net {

std::string urlErrorDescription(URLErrorCode code, const Url& url) {
    switch (code) {
        case URLErrorCode::unknown:
            return "unknown error";
        case URLErrorCode::badURL:
            return "bad URL";
        case URLErrorCode::timedOut:
            return "The request timed out.";
        case URLErrorCode::unsupportedURL:
            return "unsupported URL";
        case URLErrorCode::cannotFindHost:
            return "A server with the specified hostname could not be found.";
        case URLErrorCode::cannotConnectToHost:
            return "Could not connect to the server.";
        case URLErrorCode::networkConnectionLost:
            return "The network connection was lost.";
        case URLErrorCode::httpTooManyRedirects:
            return "too many HTTP redirects";
        case URLErrorCode::badServerResponse:
            return "bad server response";
        case URLErrorCode::cannotDecodeRawData:
            return "cannot decode raw data";
        case URLErrorCode::secureConnectionFailed:
            return "An SSL error has occurred and a secure connection to the server cannot be made.";
        // The one text that depends on the URL: for the host localhost, the sentence has localhost
        // between the curly quotes.
        case URLErrorCode::serverCertificateUntrusted:
            return "The certificate for this server is invalid. You might be connecting to a server that is "
                   "pretending to be \u201C" +
                   url.host() + "\u201D which could put your confidential information at risk.";
        // Leaves the switch for the fallback below, as does a value outside the enumeration. The
        // fallback must use the overload without a URL, since the other one calls this function
        // again and would never return.
        case URLErrorCode::cannotOpenFile:
            break;
    }
    return urlError(code).localizedDescription();
}

NSError urlError(URLErrorCode code, const Url& url) {
    return NSError(kURLErrorDomain, static_cast<long>(code),
                   {{NSError::kLocalizedDescriptionKey, urlErrorDescription(code, url)},
                    {kFailingURLKey, url.absoluteString()},
                    {kFailingURLStringKey, url.absoluteString()}});
}

NSError urlError(URLErrorCode code) {
    return NSError(kURLErrorDomain, static_cast<long>(code));
}

}  // namespace platform::net
