#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Platform/Url.hpp"
#include "Platform/net/URLSession.hpp"

// Receives the download's progress as whole percentages.
using ProgressHandler = std::function<void(int)>;

// One download attempt: a GET through the given session, refused when the reply states no length or
// carries no checksum header, streamed into a new file in the temporary folder through a 64 KiB buffer,
// with progress reported as consecutive whole percentages.
class Downloader {
public:
    struct Result {
        platform::Url location;  // the temporary file that holds the body
        std::string checksum;    // the reply's "x-amz-meta-checksum" header
        platform::net::URLResponse response;
    };

    Downloader(std::shared_ptr<platform::net::URLSession> session, platform::Url url,
               std::shared_ptr<platform::net::TaskDelegate> delegate, ProgressHandler progressHandler);
    virtual ~Downloader() = default;

    // A GET of the URL with the default cache policy and a 60-second time-out.
    virtual Result download();

private:
    virtual Result download(const platform::net::URLRequest& request);

    const platform::Url url;
    const std::shared_ptr<platform::net::TaskDelegate> delegate;
    const ProgressHandler progressHandler;
    const std::shared_ptr<platform::net::URLSession> session;
};
