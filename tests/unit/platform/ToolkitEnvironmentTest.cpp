#include "Platform/ToolkitEnvironment.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/ScopedEnv.hpp"

// What a signed app must not let its invoker choose, and what it must keep: the platform plugin by name
// (the offscreen one for headless runs) and the person's settings.
TEST(ToolkitEnvironmentTest, DropsWhatLoadsForeignCodeAndKeepsTheRest) {
    const std::vector<std::string> dropped{
        "QT_PLUGIN_PATH",
        "QT_QPA_PLATFORM_PLUGIN_PATH",
        "QML2_IMPORT_PATH",
        "QML_IMPORT_PATH",
        "QML_DISK_CACHE_PATH",
        "QT_QUICK_CONTROLS_STYLE",
        "QT_QUICK_CONTROLS_CONF",
        "QT_QPA_PLATFORMTHEME",
        "GTK_MODULES",
        "GTK_PATH",
        "GDK_PIXBUF_MODULE_FILE",
    };
    const std::vector<std::string> kept{"QT_QPA_PLATFORM", "QT_SCALE_FACTOR", "QT_DEBUG_PLUGINS", "LANG",
                                        "HOME"};
    tarn::test::ScopedEnv environment;
    for (const auto& name : dropped) {
        environment.set(name, "/home/someone/planted");
    }
    for (const auto& name : kept) {
        environment.set(name, "offscreen");
    }

    platform::toolkit::dropCodeLoadingVariables();

    for (const auto& name : dropped) {
        EXPECT_EQ(std::getenv(name.c_str()), nullptr) << name;
    }
    for (const auto& name : kept) {
        ASSERT_NE(std::getenv(name.c_str()), nullptr) << name;
        EXPECT_STREQ(std::getenv(name.c_str()), "offscreen") << name;
    }
}
