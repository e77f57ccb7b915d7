#include "tests/support/TestOrigin.hpp"

namespace tarn::test {

std::string patternBody(std::size_t size) {
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        // The letters wrap after 'z': index 25 gives 'z' and index 26 gives 'a', so 28 bytes end
        // in "zab".
        body[i] = static_cast<char>('a' + i % 26);
    }
    return body;
}

TestOrigin::TestOrigin() {
    server_ = std::make_unique<LoopbackHttpServer>([this](httplib::Server& s) {
        auto echo = [this](const httplib::Request& req, httplib::Response& res) {
            remember(req);
            res.set_content(req.method + " via=" + req.get_header_value("Via"), "text/plain");
        };
        s.Get("/echo", echo);
        s.Post("/echo", echo);
        auto file = [this](const httplib::Request& req, httplib::Response& res) {
            remember(req);
            std::string header =
                req.has_param("header") ? req.get_param_value("header") : "x-amz-meta-checksum";
            if (header != "none") {
                res.set_header(header,
                               req.has_param("checksum") ? req.get_param_value("checksum") : "the-checksum");
            }
            if (req.has_param("status")) {
                res.status = std::stoi(req.get_param_value("status"));
            }
            res.set_content(patternBody(std::stoul(req.get_param_value("size"))), "application/octet-stream");
        };
        s.Get("/file", file);
        s.Post("/file", file);
        s.Get("/chunked", [this](const httplib::Request& req, httplib::Response& res) {
            remember(req);
            res.set_header("x-amz-meta-checksum", "the-checksum");
            res.set_chunked_content_provider("application/octet-stream",
                                             [](size_t offset, httplib::DataSink& sink) {
                                                 if (offset == 0) {
                                                     sink.write("abc", 3);
                                                 } else {
                                                     sink.done();
                                                 }
                                                 return true;
                                             });
        });
        s.Get("/redirect", [this](const httplib::Request& req, httplib::Response& res) {
            remember(req);
            res.status = std::stoi(req.get_param_value("code"));
            res.set_header("Location", "");
        });
        s.Get("/status", [this](const httplib::Request& req, httplib::Response& res) {
            remember(req);
            res.status = std::stoi(req.get_param_value("code"));
            res.set_content(req.get_param_value("body"), "application/json");
        });
    });
}

void TestOrigin::remember(const httplib::Request& req) {
    std::lock_guard<std::mutex> lock(mutex_);
    // req.path leaves out the query, so "/file?size=3" fetched directly is stored as "GET /file
    // via=".
    requests_.push_back(req.method + " " + req.path + " via=" + req.get_header_value("Via"));
}

// Returns a copy made under the lock, so the caller can go through it while more requests arrive.
std::vector<std::string> TestOrigin::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

}  // namespace tarn::test
