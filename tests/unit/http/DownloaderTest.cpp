#include "Common/http/helpers/Downloader.hpp"

#include "Common/http/NetworkError.hpp"
#include "Platform/Uuid.hpp"
#include "tests/support/DownloadFolder.hpp"
#include "tests/support/OutputCapture.hpp"
#include "tests/support/RawSocketServer.hpp"
#include "tests/support/ScopedEnv.hpp"
#include "tests/support/TestOrigin.hpp"
#include "tests/support/Thrown.hpp"

#include <gtest/gtest.h>
#include <filesystem>

using platform::Url;
using platform::net::URLSession;
using tarn::test::OutputCapture;
using tarn::test::thrownBy;
namespace fs = std::filesystem;

namespace {

using tarn::test::patternBody;

// A null progress handler is a valid argument, so tests that only look at the result leave it out.
// A text that does not parse as a URL throws from value() here, before a Downloader exists.
Downloader::Result download(const std::string& url, ProgressHandler progress = nullptr) {
    return Downloader(URLSession::shared(), Url::parse(url).value(), nullptr, std::move(progress)).download();
}

struct Report {
    int percent;
    std::uintmax_t fileSize;
    bool operator==(const Report&) const = default;
};

// The rule applied one byte at a time, with the file as it stands at each report.
std::vector<Report> expectedReports(std::int64_t length) {
    // Acts as a model of the download: a report holds the step number and the file size at that
    // moment. With 300001 bytes, step 21 comes at byte 63001 and sees an empty file, step 22 at
    // byte 66001 sees 65536 bytes.
    std::vector<Report> reports;
    std::int64_t last = 0;
    std::uintmax_t written = 0;
    for (std::int64_t count = 1; count <= length; ++count) {
        // The block is written before the byte that completes it is reported, so this must precede
        // the percent check. For 65536 bytes the last report sees the full file; for 65537 it sees
        // one byte less than the body.
        if (count % 65536 == 0) {
            written = static_cast<std::uintmax_t>(count);
        }
        auto percent =
            static_cast<std::int64_t>(static_cast<double>(count) / static_cast<double>(length) * 100.0);
        if (percent != last) {
            // The step grows by one per byte and never jumps to the computed percent. With 50
            // bytes the first byte is already 2 percent but reports 1, and the fiftieth reports
            // 50.
            ++last;
            reports.push_back({static_cast<int>(last), written});
        }
    }
    return reports;
}

}  // namespace

TEST(DownloaderTest, StreamsTheBodyWithProgressAndWritesOf64KiB) {
    tarn::test::TestOrigin server;
    // The last report: one per byte up to 100 bytes, 1 to 99 for exactly 100 (29 / 100 * 100.0 truncates
    // to 28, and the reports stay one behind from there), 1 to 100 above.
    struct Case {
        std::int64_t size;
        int lastReport;
    } cases[] = {{1, 1}, {50, 50}, {100, 99}, {101, 100}, {65536, 100}, {65537, 100}, {300001, 100}};
    for (auto [size, lastReport] : cases) {
        SCOPED_TRACE(size);
        tarn::test::DownloadFolder folder;
        std::vector<Report> reports;
        OutputCapture output;
        auto result = download(server.url("/file?size=" + std::to_string(size)), [&](int percent) {
            // at(0) throws when the folder is empty, so this also proves that the file exists
            // before the first report.
            reports.push_back({percent, fs::file_size(folder.files().at(0))});
        });
        EXPECT_EQ(reports, expectedReports(size));
        ASSERT_EQ(reports.size(), static_cast<std::size_t>(lastReport));
        EXPECT_EQ(reports.back().percent, lastReport);
        EXPECT_EQ(result.checksum, "the-checksum");
        EXPECT_EQ(result.response.statusCode, 200);
        std::string name = result.location.lastPathComponent();
        EXPECT_TRUE(platform::uuid::isUuidText(name));
        EXPECT_EQ(name.find_first_of("abcdef"), std::string::npos);  // upper-case digits
        EXPECT_EQ(result.location, Url::fileURL((folder.path() / name).string()));
        EXPECT_EQ(output.text(), folder.line(result.location));
        ASSERT_EQ(folder.files().size(), 1u);
        EXPECT_EQ(tarn::test::readFile(folder.files()[0]), patternBody(static_cast<std::size_t>(size)));
    }
}

TEST(DownloaderTest, AnyStatusIsStreamedAndEveryDownloadGetsANewFile) {
    tarn::test::TestOrigin server;
    tarn::test::DownloadFolder folder;
    // One capture spans both downloads, so the final comparison also fixes the order of the two
    // lines and that nothing else is printed.
    OutputCapture output;
    auto first = download(server.url("/file?size=10&status=404"));
    auto second = download(server.url("/file?size=20"));
    EXPECT_EQ(first.response.statusCode, 404);
    EXPECT_NE(first.location, second.location);
    EXPECT_EQ(tarn::test::readFile(first.location.path()), patternBody(10));
    EXPECT_EQ(tarn::test::readFile(second.location.path()), patternBody(20));
    EXPECT_EQ(output.text(), folder.line(first.location) + folder.line(second.location));
}

TEST(DownloaderTest, RepliesWithoutLengthOrChecksumAreRefusedBeforeAnyFileExists) {
    tarn::test::TestOrigin server;
    struct Case {
        std::string path;
        std::string text;
        bool namesAFile;
    } cases[] = {
        {"/chunked", "Content is not streamable at this time", false},
        {"/file?size=0", "Content is not streamable at this time", false},
        // Redirects that go nowhere: their bodiless reply arrives only as the transfer ends.
        {"/redirect?code=301", "Content is not streamable at this time", false},
        {"/redirect?code=302", "Content is not streamable at this time", false},
        {"/file?size=10&header=none", "There is no checksum associated with the binary. Unable to download",
         true},
        {"/file?size=10&header=X-Amz-Meta-Checksum",
         "There is no checksum associated with the binary. Unable to download", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        tarn::test::DownloadFolder folder;
        OutputCapture output;
        auto error = thrownBy<NetworkError>([&] { download(server.url(c.path)); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), NetworkError::Case::invalidData);
        EXPECT_EQ(error->text(), c.text);
        EXPECT_EQ(error->localizedDescription(),
                  "The operation couldn\u2019t be completed. (NetworkError error 1.)");
        EXPECT_TRUE(folder.files().empty());
        EXPECT_EQ(output.text().rfind("Downloading file to: ", 0) == 0, c.namesAFile);
    }
}

TEST(DownloaderTest, BodyThatBreaksOffLeavesThePartialFile) {
    // Promises 200000 bytes and delivers 70000, which is one full block plus 4464 bytes.
    tarn::test::RawSocketServer server([](int fd, const std::atomic<bool>&) {
        tarn::test::RawSocketServer::readRequestHead(fd);
        tarn::test::RawSocketServer::sendAll(
            fd, "HTTP/1.1 200 OK\r\nContent-Length: 200000\r\nx-amz-meta-checksum: c\r\n\r\n" +
                    std::string(70000, 'z'));
    });
    tarn::test::DownloadFolder folder;
    OutputCapture output;
    std::vector<int> reports;
    auto error = thrownBy<platform::NSError>(
        [&] { download(server.url(), [&](int percent) { reports.push_back(percent); }); });
    EXPECT_EQ(error->code(), -1005);
    ASSERT_EQ(folder.files().size(), 1u);
    // Only the full block reached the file. The 4464 bytes after it were still buffered when the
    // connection was lost and are dropped, although progress had already counted them.
    EXPECT_EQ(fs::file_size(folder.files()[0]), 65536u);
    EXPECT_EQ(reports.size(), 35u);  // 70000 of 200000 bytes
}

TEST(DownloaderTest, AFileThatCannotBeWrittenFailsWithBufferWrite) {
    tarn::test::TestOrigin server;
    // Nobody, root included, can create files directly in /proc.
    tarn::test::ScopedEnv env;
    env.set("TMPDIR", "/proc");
    OutputCapture output;
    auto error = thrownBy<NetworkError>([&] { download(server.url("/file?size=10")); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), NetworkError::Case::BufferWrite);
    // The line appears although no file can be created, since the path is printed before the
    // stream is used. The failure then comes out as a write error and not as a separate error for
    // opening.
    EXPECT_EQ(output.text().rfind("Downloading file to: file:///proc/", 0), 0u);
}

TEST(DownloaderTest, ASessionThatEndsWithoutAReplyGivesTheBadServerResponseError) {
    // Streams nothing at all: no reply, no body, no error.
    class SilentSession : public URLSession {
      public:
        SilentSession() : URLSession(platform::net::SessionConfiguration::defaultConfiguration()) {}
        void stream(const platform::net::URLRequest&, platform::net::ResponseConsumer&,
                    platform::net::TaskDelegate*) override {}
    };
    tarn::test::DownloadFolder folder;
    auto error = thrownBy<platform::NSError>([] {
        Downloader(std::make_shared<SilentSession>(), Url::parse("http://127.0.0.1/x").value(), nullptr,
                   nullptr)
            .download();
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), -1011);
    EXPECT_TRUE(folder.files().empty());
}
