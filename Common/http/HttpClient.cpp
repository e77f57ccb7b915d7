/*
 * Sends data requests and downloads by handing the session and the strategies to a new Request on
 * each call. The order set in the constructor is the order of the attempts, so
 * DefaultRequestStrategy gets its turn only once ProxyRequestStrategy has thrown.
 */
#include "Common/http/HttpClient.hpp"

#include "Common/http/Request.hpp"
#include "Common/http/strategy/DefaultRequestStrategy.hpp"
#include "Common/http/strategy/ProxyRequestStrategy.hpp"

HttpClient::HttpClient()
    : session(platform::net::URLSession::shared()),
      strategies{std::make_shared<ProxyRequestStrategy>(), std::make_shared<DefaultRequestStrategy>()} {}

DataResult HttpClient::get(const platform::Url& url) {
    return Request(strategies).create(session, RequestOptions{HttpMethod::GET}, url);
}

DownloadResult HttpClient::download(const platform::Url& downloadUrl,
                                    const ProgressHandler& progressHandler) {
    return Request(strategies)
        .createDownload(session, RequestOptions{HttpMethod::GET}, downloadUrl, progressHandler);
}
