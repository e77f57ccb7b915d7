#include "Common/http/helpers/Downloader.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "Common/Http.hpp"
#include "Common/http/NetworkError.hpp"
#include "Common/http/helpers/OutputStreamWrite.hpp"
#include "Platform/Console.hpp"
#include "Platform/FileManager.hpp"
#include "Platform/FileOutputStream.hpp"
#include "Platform/Uuid.hpp"
#include "Platform/net/URLError.hpp"

namespace {

constexpr std::size_t kBufferSize = 65536;

// The progress rule, applied to every count of bytes received in order: the percentage is the count
// divided by the stated length, times 100.0, truncated; whenever it differs from the last value
// reported, the next value (last plus one) is reported. At most one report per byte, so reports are
// consecutive and may lag behind the percentage.
class ProgressReporter {
  public:
    ProgressReporter(std::int64_t statedLength, const ProgressHandler& handler)
        : length_(static_cast<double>(statedLength)), handler_(handler) {}

    // Applies the rule to every count after the last one seen, up to and including `count`. The
    // percentage never falls as the count grows and the last report never passes it, so the counts
    // that report are found by search instead of one by one.
    void advanceTo(std::int64_t count) {
        while (count > seen_ && percentage(count) > lastReported_) {
            std::int64_t low = seen_ + 1;
            std::int64_t high = count;
            while (low < high) {
                std::int64_t middle = low + (high - low) / 2;
                if (percentage(middle) > lastReported_) {
                    high = middle;
                } else {
                    low = middle + 1;
                }
            }
            seen_ = low;
            ++lastReported_;
            if (handler_) {
                handler_(static_cast<int>(lastReported_));
            }
        }
        seen_ = count;
    }

  private:
    std::int64_t percentage(std::int64_t count) const {
        return static_cast<std::int64_t>(static_cast<double>(count) / length_ * 100.0);
    }

    double length_;
    const ProgressHandler& handler_;
    std::int64_t seen_ = 0;
    std::int64_t lastReported_ = 0;
};

// The streamed reply: checks it once its header has arrived, then collects the body into the file.
class DownloadConsumer : public platform::net::ResponseConsumer {
  public:
    explicit DownloadConsumer(const ProgressHandler& handler) : handler_(handler) {}

    void didReceiveResponse(const platform::net::URLResponse& response) override {
        std::int64_t length = response.expectedContentLength;
        if (length < 1) {
            throw NetworkError::invalidData("Content is not streamable at this time");
        }
        platform::Url location =
            platform::fs::temporaryDirectory().appendingPathComponent(platform::uuid::newUuidString());
        platform::console::printLine("Downloading file to: " + location.absoluteString());
        stream_ = platform::FileOutputStream::make(location, false);
        if (!stream_) {
            throw platform::net::urlError(platform::net::URLErrorCode::cannotOpenFile);
        }
        auto checksum = Http::extractHeader("x-amz-meta-checksum", response);
        if (!checksum) {
            throw NetworkError::invalidData(
                "There is no checksum associated with the binary. Unable to download");
        }
        stream_->open();
        buffer_.reserve(static_cast<std::size_t>(std::min<std::int64_t>(length, kBufferSize)));
        progress_.emplace(length, handler_);
        result_.emplace(Downloader::Result{location, *checksum, response});
    }

    void didReceiveData(std::string_view bytes) override {
        while (!bytes.empty()) {
            std::size_t taken = std::min(bytes.size(), kBufferSize - buffer_.size());
            buffer_.append(bytes.data(), taken);
            bytes.remove_prefix(taken);
            std::int64_t count = received_ + static_cast<std::int64_t>(taken);
            if (buffer_.size() >= kBufferSize) {
                // The byte that fills the buffer is written out before its own percentage is computed.
                progress_->advanceTo(count - 1);
                write(*stream_, buffer_.data(), buffer_.size());
                buffer_.clear();
            }
            progress_->advanceTo(count);
            received_ = count;
        }
    }

    Downloader::Result finish() {
        // A session that ends the body without a reply ever handed over has nothing to give.
        if (!result_) {
            throw platform::net::urlError(platform::net::URLErrorCode::badServerResponse);
        }
        if (!buffer_.empty()) {
            write(*stream_, buffer_.data(), buffer_.size());
        }
        stream_->close();
        return std::move(*result_);
    }

  private:
    const ProgressHandler& handler_;
    std::unique_ptr<platform::FileOutputStream> stream_;
    std::string buffer_;
    std::int64_t received_ = 0;
    std::optional<ProgressReporter> progress_;
    std::optional<Downloader::Result> result_;
};

}  // namespace

Downloader::Downloader(std::shared_ptr<platform::net::URLSession> session, platform::Url url,
                       std::shared_ptr<platform::net::TaskDelegate> delegate, ProgressHandler progressHandler)
    : url(std::move(url)),
      delegate(std::move(delegate)),
      progressHandler(std::move(progressHandler)),
      session(std::move(session)) {}

Downloader::Result Downloader::download() {
    platform::net::URLRequest request(url, platform::net::CachePolicy::useProtocolCachePolicy, 60.0);
    request.httpMethod = "GET";
    return download(request);
}

Downloader::Result Downloader::download(const platform::net::URLRequest& request) {
    DownloadConsumer consumer(progressHandler);
    session->stream(request, consumer, delegate.get());
    return consumer.finish();
}
