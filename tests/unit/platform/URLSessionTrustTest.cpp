/*
 * Checks which TLS roots the shared session accepts by fetching a page from local HTTPS servers
 * whose certificates come from test authorities. The extra trust file is named by an environment
 * variable, which the tests point at other files or remove between requests. Each outcome is
 * reduced to an error code, with 0 for success, so that an unknown root can be told from an
 * unusable trust file.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "Platform/net/URLError.hpp"
#include "Platform/net/URLSession.hpp"
#include "tests/support/LoopbackHttpServer.hpp"
#include "tests/support/ScopedEnv.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/TestCertificateAuthority.hpp"

using namespace platform::net;
using tarn::test::LoopbackHttpServer;
using tarn::test::TestCertificateAuthority;

namespace {

std::unique_ptr<LoopbackHttpServer> helloServer(const TestCertificateAuthority& authority) {
    return std::make_unique<LoopbackHttpServer>(
        authority.serverCertificate(), authority.serverKey(), [](httplib::Server& server) {
            server.Get("/hello", [](const httplib::Request&, httplib::Response& response) {
                response.set_content("hello", "text/plain");
            });
        });
}

// The error code of a GET of the server's "/hello", or 0 when it answered.
long failureCode(const LoopbackHttpServer& server) {
    try {
        URLSession::shared()->data(URLRequest(*platform::Url::parse(server.url("/hello"))));
        // Reached when the call throws nothing, whatever the HTTP status was, because an error
        // status counts as a reply.
        return 0;
    } catch (const platform::NSError& error) {
        EXPECT_EQ(error.domain(), kURLErrorDomain);
        return error.code();
    }
}

TEST(URLSessionTrustTest, ExtraTrustFileAddsItsRootsAndNoOthers) {
    const TestCertificateAuthority& trusted = TestCertificateAuthority::trustedBySessions();
    auto server = helloServer(trusted);
    auto [body, response] =
        URLSession::shared()->data(URLRequest(*platform::Url::parse(server->url("/hello"))));
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(body, "hello");

    TestCertificateAuthority stranger("Stranger Root");
    // The temporary server lives until the end of the full expression, so it is still running
    // during the request.
    EXPECT_EQ(failureCode(*helloServer(stranger)),
              static_cast<long>(URLErrorCode::serverCertificateUntrusted));
}

TEST(URLSessionTrustTest, TrustFileThatCannotBeReadFailsTheConnection) {
    const TestCertificateAuthority& trusted = TestCertificateAuthority::trustedBySessions();
    auto server = helloServer(trusted);
    tarn::test::ScopedEnv env;
    // A missing file must give a different code from an unknown root, and must not fall back
    // silently to the system's roots.
    env.set(kExtraTrustFileVariable, "/nonexistent/roots.pem");
    EXPECT_EQ(failureCode(*server), static_cast<long>(URLErrorCode::secureConnectionFailed));
    env.unset(kExtraTrustFileVariable);
    EXPECT_EQ(failureCode(*server), static_cast<long>(URLErrorCode::serverCertificateUntrusted))
        << "without the setting only the system's roots count";
}

TEST(URLSessionTrustTest, ATrustFileThatChangesIsReadAgain) {
    // Trust stores are shared between connections; a shared one must not outlive its file's content.
    TestCertificateAuthority first("First Root");
    // The server's certificate comes from the second authority, while the file starts with the
    // first one's root, so the first request must fail.
    TestCertificateAuthority second("Second Root");
    auto server = helloServer(second);
    tarn::test::TempDir folder;
    const auto roots = folder / "roots.pem";
    std::filesystem::copy_file(first.rootFile(), roots);
    tarn::test::ScopedEnv env;
    env.set(kExtraTrustFileVariable, roots.string());
    EXPECT_EQ(failureCode(*server), static_cast<long>(URLErrorCode::serverCertificateUntrusted));

    // copy_file refuses to overwrite by default, so the old file has to go first. Path and
    // variable stay the same; a cache keyed by the path alone would keep the old root and fail the
    // next request.
    std::filesystem::remove(roots);
    std::filesystem::copy_file(second.rootFile(), roots);
    EXPECT_EQ(failureCode(*server), 0);
}

}  // namespace
