#include "Platform/ToolkitEnvironment.hpp"

#include <cstdlib>
#include <string>

namespace platform::toolkit {

const std::vector<std::string_view>& codeLoadingVariables() {
    static const std::vector<std::string_view> names{
        // Where plugins are looked for, before the toolkit's own folder.
        "QT_PLUGIN_PATH",
        "QT_QPA_PLATFORM_PLUGIN_PATH",
        // Where QML modules, with their QML files and plugins, are imported from.
        "QML_IMPORT_PATH",
        "QML2_IMPORT_PATH",
        // Where compiled QML is read from instead of compiling the app's own.
        "QML_DISK_CACHE_PATH",
        // A custom controls style is QML found through the import path, and the configuration file may
        // name one; older releases also searched the style path.
        "QT_QUICK_CONTROLS_STYLE",
        "QT_QUICK_CONTROLS_FALLBACK_STYLE",
        "QT_QUICK_CONTROLS_CONF",
        "QT_QUICK_CONTROLS_STYLE_PATH",
        // Extra plugins by name: a platform theme and generic input plugins.
        "QT_QPA_PLATFORMTHEME",
        "QT_QPA_GENERIC_PLUGINS",
        // A GTK platform theme loads GTK, which loads the modules and loaders that these name.
        "GTK_MODULES",
        "GTK3_MODULES",
        "GTK_PATH",
        "GIO_EXTRA_MODULES",
        "GDK_PIXBUF_MODULE_FILE",
        "GDK_PIXBUF_MODULEDIR",
    };
    return names;
}

void dropCodeLoadingVariables() {
    for (std::string_view name : codeLoadingVariables()) {
        unsetenv(std::string(name).c_str());
    }
}

}  // namespace platform::toolkit
