/*
 * Tests the fallback logic of Request with scripted strategies, so no network is involved. Request
 * asks its strategies in the given order, prints a line for each that throws, and returns the
 * first answer. When the list runs out, or was empty from the start, it throws one summary error.
 * Data requests and downloads follow the same path, so the tests run both.
 */
#include "Common/http/Request.hpp"

#include "tests/support/OutputCapture.hpp"
#include "tests/support/Thrown.hpp"

#include <gtest/gtest.h>

using platform::NSError;
using platform::Url;
using tarn::test::OutputCapture;

namespace {

// A strategy that fails with a given error or answers with its name; it counts its calls.
class ScriptedStrategy : public RequestStrategy {
public:
    // Without a failure the strategy answers; with one, every call throws it.
    ScriptedStrategy(std::string name, std::optional<NSError> failure)
        : name_(std::move(name)), failure_(failure) {}

    DataResult sendRequest(const std::shared_ptr<platform::net::URLSession>&, const RequestOptions&,
                           const Url& url) override {
        answer();
        // The name serves as the body, and in a download as the checksum, so the caller can tell
        // which strategy answered.
        return {name_, platform::net::URLResponse(url)};
    }
    DownloadResult sendDownload(const std::shared_ptr<platform::net::URLSession>&, const RequestOptions&,
                                const Url& url, const ProgressHandler& progress) override {
        answer();
        // Called without a check for an empty handler, so a test that gets this far has to pass
        // one. The value 7 only has to arrive unchanged.
        progress(7);
        return {url, name_};
    }
    std::string displayName() const override { return name_; }

    int calls = 0;

private:
    void answer() {
        // Counted before the throw, so failed attempts are included.
        ++calls;
        if (failure_) {
            throw *failure_;
        }
    }
    std::string name_;
    std::optional<NSError> failure_;
};

const Url kUrl = *Url::parse("http://127.0.0.1/x");

}  // namespace

TEST(RequestTest, FirstStrategyThatAnswersWinsAndEachFailureIsPrinted) {
    auto refused = std::make_shared<ScriptedStrategy>("First", NSError("D", 1, "first went wrong"));
    auto answers = std::make_shared<ScriptedStrategy>("Second", std::nullopt);
    auto never = std::make_shared<ScriptedStrategy>("Third", std::nullopt);
    Request request({refused, answers, never});
    OutputCapture output;
    EXPECT_EQ(request.create(nullptr, {}, kUrl).first, "Second");
    std::vector<int> progress;
    DownloadResult download =
        request.createDownload(nullptr, {}, kUrl, [&](int p) { progress.push_back(p); });
    EXPECT_EQ(download.checksum, "Second");
    EXPECT_EQ(progress, std::vector<int>{7});
    // The same line twice, once per request: a failure is not remembered, and the second request
    // begins with the first strategy again.
    EXPECT_EQ(output.text(),
              "Strategy First failed: first went wrong\nStrategy First failed: first went wrong\n");
    // Strategies behind the one that answered are not asked, in either kind of request.
    EXPECT_EQ(never->calls, 0);
}

TEST(RequestTest, EveryStrategyFailingOrNoneGivesTheSummaryError) {
    struct Case {
        // The empty list gives the same error as two failures, only without printed lines. The
        // errors of the single strategies appear in the output and not in the error thrown.
        RequestStrategies strategies;
        std::string printed;
    } cases[] = {
        {{}, ""},
        {{std::make_shared<ScriptedStrategy>("A", NSError("D", 1, "a failed")),
          std::make_shared<ScriptedStrategy>("B", NSError("D", 2, "b failed"))},
         "Strategy A failed: a failed\nStrategy B failed: b failed\n"},
    };
    for (const auto& c : cases) {
        Request request(c.strategies);
        for (bool download : {false, true}) {
            // A new capture for each kind of request, since the expected text covers just one pass
            // through the list.
            OutputCapture output;
            auto error = tarn::test::thrownBy<NSError>([&] {
                download ? (void)request.createDownload(nullptr, {}, kUrl, [](int) {})
                         : (void)request.create(nullptr, {}, kUrl);
            });
            ASSERT_TRUE(error);
            EXPECT_EQ(error->domain(), "CustomHttpClient");
            EXPECT_EQ(error->code(), 0);
            EXPECT_EQ(error->localizedDescription(), "All request strategies failed.");
            EXPECT_EQ(output.text(), c.printed);
        }
    }
}
