#include "Platform/net/Transfer.hpp"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

#include "Platform/net/TrustStore.hpp"
#include "Platform/net/URLError.hpp"

namespace platform::net {
namespace {

// The platform gives up after this many redirects of one request.
constexpr long kMaxRedirects = 16;
// Large receive blocks keep the per-block costs of a big download small; memory stays bounded.
constexpr long kReceiveBufferSize = 256 * 1024;

// Transfers run on queue threads that live until the process ends, so a report may still be posting
// when the program exits. OpenSSL's own clean-up at exit would free the locks and contexts that such a
// transfer still uses; it is switched off before anything in the program first initialises the library.
const bool kTLSKeptUntilExit = OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string_view trimmed(std::string_view text) {
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

struct CurlHandle {
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    ~CurlHandle() {
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
    }
};

template <class T>
void setOption(CURL* curl, CURLoption option, T value) {
    curl_easy_setopt(curl, option, value);
}

// The shorter of the request's own time-out and the session's; a value that is not positive does not
// limit.
std::chrono::milliseconds idleLimitFor(const URLRequest& request, const SessionConfiguration& configuration) {
    double seconds = 0;
    for (double candidate : {request.timeoutInterval, configuration.timeoutIntervalForRequest}) {
        if (candidate > 0 && (seconds == 0 || candidate < seconds)) {
            seconds = candidate;
        }
    }
    if (seconds == 0) {
        seconds = 60;
    }
    return std::chrono::milliseconds(std::max<long long>(1, static_cast<long long>(seconds * 1000)));
}

// Gives the handshake the process's shared trust store; a trust file that cannot be read fails the
// connection rather than quietly trusting less.
CURLcode useSharedTrust(CURL*, void* sslContext, void* file) {
    X509_STORE* store = TrustStore::forExtraFile(static_cast<const char*>(file));
    if (!store) {
        return CURLE_SSL_CACERT_BADFILE;
    }
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslContext), store);
    return CURLE_OK;
}

struct ProxyChoice {
    std::string host;
    std::int64_t port = 80;
};

// The proxy that the dictionary names for the URL's scheme: the HTTP family for http URLs, the HTTPS
// family for https URLs. An entry that is not enabled or names no host means a direct connection.
std::optional<ProxyChoice> proxyFor(const SessionConfiguration& configuration, const std::string& scheme) {
    if (!configuration.connectionProxyDictionary) {
        return std::nullopt;
    }
    const ProxyDictionary& dictionary = *configuration.connectionProxyDictionary;
    bool https = scheme == "https";
    auto integer = [&](const char* key) -> std::optional<std::int64_t> {
        auto it = dictionary.find(key);
        if (it == dictionary.end() || !std::holds_alternative<std::int64_t>(it->second)) {
            return std::nullopt;
        }
        return std::get<std::int64_t>(it->second);
    };
    auto enabled = integer(https ? proxykey::httpsEnable : proxykey::httpEnable);
    auto host = dictionary.find(https ? proxykey::httpsProxy : proxykey::httpProxy);
    if (!enabled || *enabled == 0 || host == dictionary.end() ||
        !std::holds_alternative<std::string>(host->second) || std::get<std::string>(host->second).empty()) {
        return std::nullopt;
    }
    ProxyChoice choice{std::get<std::string>(host->second)};
    if (auto port = integer(https ? proxykey::httpsPort : proxykey::httpPort)) {
        choice.port = *port;
    }
    return choice;
}

URLErrorCode errorCodeFor(CURLcode code, bool headerSeen) {
    switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL:
            // The scheme was checked before the start: this is a redirect to another scheme, or a reply
            // that is not HTTP at all.
            return headerSeen ? URLErrorCode::unsupportedURL : URLErrorCode::badServerResponse;
        case CURLE_URL_MALFORMAT:
            return URLErrorCode::badURL;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return URLErrorCode::cannotFindHost;
        case CURLE_COULDNT_CONNECT:
        case CURLE_PROXY:
            return URLErrorCode::cannotConnectToHost;
        case CURLE_OPERATION_TIMEDOUT:
            return URLErrorCode::timedOut;
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
            return URLErrorCode::networkConnectionLost;
        case CURLE_TOO_MANY_REDIRECTS:
            return URLErrorCode::httpTooManyRedirects;
        case CURLE_OUT_OF_MEMORY:  // how curl refuses a header block beyond its size limit
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_RANGE_ERROR:
            return URLErrorCode::badServerResponse;
        case CURLE_BAD_CONTENT_ENCODING:
            return URLErrorCode::cannotDecodeRawData;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
            return URLErrorCode::serverCertificateUntrusted;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_CLIENTCERT:
        case CURLE_USE_SSL_FAILED:
            return URLErrorCode::secureConnectionFailed;
        default:
            return URLErrorCode::unknown;
    }
}

static_assert(std::is_same_v<curl_off_t, std::int64_t>, "the progress callback's counts are curl_off_t");

}  // namespace

Transfer::Transfer(const SessionConfiguration& configuration, const URLRequest& request,
                   ResponseConsumer& consumer, TaskDelegate* delegate)
    : configuration_(configuration),
      request_(request),
      consumer_(consumer),
      delegate_(delegate),
      pending_(request.url),
      idleLimit_(idleLimitFor(request, configuration)) {}

template <class Call>
bool Transfer::guarded(Call&& call) {
    try {
        call();
        return true;
    } catch (...) {
        consumerError_ = std::current_exception();
        return false;
    }
}

void Transfer::run() {
    const Url& url = request_.url;
    std::string scheme = lowercased(url.scheme());
    if (scheme != "http" && scheme != "https") {
        throw urlError(URLErrorCode::unsupportedURL, url);
    }
    std::optional<ProxyChoice> proxy = proxyFor(configuration_, scheme);
    if (proxy && (proxy->port < 1 || proxy->port > 65535)) {
        throw urlError(URLErrorCode::cannotConnectToHost, url);
    }

    initialiseCurlOnce();
    CurlHandle handle;
    if (!handle.curl) {
        throw urlError(URLErrorCode::unknown, url);
    }
    CURL* curl = handle.curl;
    handle_ = curl;
    setOption(curl, CURLOPT_URL, url.absoluteString().c_str());
    setOption(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    setOption(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    setOption(curl, CURLOPT_FOLLOWLOCATION, 1L);
    setOption(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    setOption(curl, CURLOPT_NOSIGNAL, 1L);
    setOption(curl, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    setOption(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

    // The proxy environment variables belong to proxy discovery, never to URL loading: an empty proxy
    // and an empty no-proxy list keep curl from reading them.
    setOption(curl, CURLOPT_NOPROXY, "");
    if (proxy) {
        setOption(curl, CURLOPT_PROXY, proxy->host.c_str());
        setOption(curl, CURLOPT_PROXYPORT, static_cast<long>(proxy->port));
    } else {
        setOption(curl, CURLOPT_PROXY, "");
    }

    // curl reads no roots of its own: the context callback hands every handshake the shared store.
    // The file name is kept until the transfer has run, as the callback reads it during the handshake.
    const char* extraTrust = std::getenv(kExtraTrustFileVariable);
    std::string extraTrustFile = extraTrust ? extraTrust : "";
    setOption(curl, CURLOPT_CAINFO, static_cast<const char*>(nullptr));
    setOption(curl, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    setOption(curl, CURLOPT_SSL_CTX_FUNCTION, &useSharedTrust);
    setOption(curl, CURLOPT_SSL_CTX_DATA, extraTrustFile.data());

    setOption(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(idleLimit_.count()));
    double resource = configuration_.timeoutIntervalForResource;
    if (resource > 0 && resource < 1e9) {
        setOption(curl, CURLOPT_TIMEOUT_MS, std::max(1L, static_cast<long>(resource * 1000)));
    }

    const std::string& method = request_.httpMethod;
    if (method == "GET") {
        setOption(curl, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        setOption(curl, CURLOPT_NOBODY, 1L);
    } else {
        setOption(curl, CURLOPT_POSTFIELDS, request_.httpBody.data());
        setOption(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.httpBody.size()));
        if (method != "POST") {
            setOption(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
        }
    }
    for (const auto& [name, value] : request_.headerFields) {
        // "Name;" is curl's way of sending a field with an empty value.
        std::string line = name;
        line.append(value.empty() ? ";" : ": ").append(value);
        handle.headers = curl_slist_append(handle.headers, line.c_str());
    }
    // The platform never waits for a "100 Continue" before sending a body.
    handle.headers = curl_slist_append(handle.headers, "Expect:");
    setOption(curl, CURLOPT_HTTPHEADER, handle.headers);

    setOption(curl, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    setOption(curl, CURLOPT_HEADERDATA, this);
    setOption(curl, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    setOption(curl, CURLOPT_WRITEDATA, this);
    setOption(curl, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
    setOption(curl, CURLOPT_XFERINFODATA, this);
    setOption(curl, CURLOPT_NOPROGRESS, 0L);

    touch();
    CURLcode code = curl_easy_perform(curl);
    rethrowConsumerError();
    if (idleTimedOut_) {
        throw urlError(URLErrorCode::timedOut, url);
    }
    if (code != CURLE_OK) {
        throw urlError(errorCodeFor(code, pending_.statusCode > 0), url);
    }
    if (!delivered_) {
        // A reply without body bytes is handed over at its end, and the consumer may refuse it there.
        deliverResponse();
        rethrowConsumerError();
    }
}

void Transfer::rethrowConsumerError() const {
    if (consumerError_) {
        std::rethrow_exception(consumerError_);
    }
}

// No exception may pass through curl's frames: each callback keeps what was thrown and ends the
// transfer, and run() throws it once curl has returned.
std::size_t Transfer::onHeader(char* data, std::size_t size, std::size_t count, void* self) {
    auto* transfer = static_cast<Transfer*>(self);
    std::size_t length = size * count;
    transfer->touch();
    bool accepted = false;
    bool ok = transfer->guarded([&] { accepted = transfer->headerLine(std::string_view(data, length)); });
    return ok && accepted ? length : 0;
}

bool Transfer::headerLine(std::string_view line) {
    if (delivered_) {
        return true;  // trailers of a chunked body
    }
    if (line.rfind("HTTP/", 0) == 0) {
        // A new header block: an interim reply, a redirect or the final reply.
        long status = 0;
        curl_easy_getinfo(static_cast<CURL*>(handle_), CURLINFO_RESPONSE_CODE, &status);
        pending_ = URLResponse(request_.url);
        pending_.isHTTP = true;
        pending_.statusCode = status;
        followsPendingRedirect_ = false;
        lastFieldName_.clear();
        return true;
    }
    if (line == "\r\n" || line == "\n") {
        headerBlockEnded();
        return !consumerError_;
    }
    addHeaderField(line);
    return true;
}

void Transfer::addHeaderField(std::string_view line) {
    if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        // A folded continuation of the previous field.
        auto it = pending_.headerFields.find(lastFieldName_);
        if (it != pending_.headerFields.end()) {
            it->second.append(" ").append(trimmed(line));
        }
        return;
    }
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return;
    }
    std::string name(line.substr(0, colon));
    std::string value(trimmed(line.substr(colon + 1)));
    auto [it, inserted] = pending_.headerFields.emplace(name, value);
    if (!inserted) {
        it->second.append(", ").append(value);
    }
    lastFieldName_ = name;
    if (lowercased(name) == "location" && pending_.statusCode >= 300 && pending_.statusCode < 400) {
        followsPendingRedirect_ = true;
    }
}

void Transfer::headerBlockEnded() {
    long status = 0;
    curl_easy_getinfo(static_cast<CURL*>(handle_), CURLINFO_RESPONSE_CODE, &status);
    pending_.statusCode = status;
    if ((status >= 100 && status < 200) || followsPendingRedirect_) {
        // Interim replies are skipped; a redirect is handed over only if curl does not follow it.
        return;
    }
    deliverResponse();
}

void Transfer::deliverResponse() {
    CURL* curl = static_cast<CURL*>(handle_);
    char* effective = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) {
        if (auto parsed = Url::parse(effective)) {
            pending_.url = *parsed;
        }
    }
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    pending_.expectedContentLength = length >= 0 ? static_cast<std::int64_t>(length) : -1;
    delivered_ = true;
    guarded([&] {
        if (delegate_) {
            delegate_->didReceiveResponse(pending_);
        }
        consumer_.didReceiveResponse(pending_);
    });
}

std::size_t Transfer::onBody(char* data, std::size_t size, std::size_t count, void* self) {
    auto* transfer = static_cast<Transfer*>(self);
    std::size_t length = size * count;
    if (!transfer->delivered_) {
        transfer->guarded([&] { transfer->deliverResponse(); });
    }
    if (transfer->consumerError_) {
        return 0;
    }
    bool ok = transfer->guarded([&] { transfer->consumer_.didReceiveData(std::string_view(data, length)); });
    // Time spent by the consumer is not time spent waiting for the server.
    transfer->touch();
    return ok ? length : 0;
}

int Transfer::onProgress(void* self, std::int64_t, std::int64_t dlNow, std::int64_t, std::int64_t ulNow) {
    auto* transfer = static_cast<Transfer*>(self);
    std::int64_t transferred = dlNow + ulNow;
    auto now = std::chrono::steady_clock::now();
    if (transferred != transfer->lastTransferred_) {
        transfer->lastTransferred_ = transferred;
        transfer->lastActivity_ = now;
        return 0;
    }
    if (now - transfer->lastActivity_ >= transfer->idleLimit_) {
        transfer->idleTimedOut_ = true;
        return 1;
    }
    return 0;
}

}  // namespace platform::net
