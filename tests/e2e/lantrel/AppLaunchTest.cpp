#include <gtest/gtest.h>

#include <algorithm>

#include "tests/integration/xpc/LineProcess.hpp"
#include "tests/support/ScopedEnv.hpp"
#include "tests/support/TempDir.hpp"

using tarn::test::LineProcess;

namespace {

bool contains(const std::string& line, const std::string& part) {
    return line.find(part) != std::string::npos;
}

}  // namespace

// Whoever starts the app may not choose where its toolkit loads plugins and QML from: the toolkit, told to
// say where it looks, never looks in the folder its invoker named.
TEST(AppLaunchTest, TheToolkitNeverLooksWhereTheInvokerPointsIt) {
    tarn::test::TempDir home;
    tarn::test::TempDir planted("tarn-planted");
    tarn::test::ScopedEnv environment;
    environment.set("HOME", home.path().string()).set("QT_QPA_PLATFORM", "offscreen");
    environment.set("QT_DEBUG_PLUGINS", "1").set("QML_IMPORT_TRACE", "1");
    for (const char* name : {"QT_PLUGIN_PATH", "QML_IMPORT_PATH", "QML2_IMPORT_PATH"}) {
        environment.set(name, planted.path().string());
    }
    environment.set("QT_QPA_PLATFORM_PLUGIN_PATH", (planted / "platforms").string());

    LineProcess app(TARN_APP_EXECUTABLE, {});
    // The QML engine sets its import paths once the platform plugin has been loaded.
    auto imports = app.waitForLine([](const std::string& line) { return contains(line, "addImportPath"); },
                                   std::chrono::seconds(20));
    app.terminate();
    app.waitUntilExit();
    const auto& lines = app.lines();

    ASSERT_TRUE(imports) << testing::PrintToString(lines);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& line) {
        return contains(line, "checking directory path");
    })) << "the toolkit said nothing of where it looks for plugins";
    for (const auto& line : lines) {
        EXPECT_FALSE(contains(line, planted.path().string())) << line;
    }
}
