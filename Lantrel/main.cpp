#include <QGuiApplication>

#include "Common/Logger.hpp"
#include "Common/SettingsHelper.hpp"
#include "Lantrel/AppServices.hpp"
#include "Lantrel/LantrelApp.hpp"
#include "Lantrel/WindowAppearHandler.hpp"
#include "Platform/ProcessInfo.hpp"
#include "Platform/ToolkitEnvironment.hpp"

int main() {
    // Before the toolkit reads its environment: no plugin, QML module or compiled QML of the invoker's
    // choosing may be loaded into the signed app.
    platform::toolkit::dropCodeLoadingVariables();
    // The app takes no options: Qt is handed the program's name alone, so no argument chooses its
    // platform, style or plugins.
    static char programName[] = "Lantrel";
    static char* qtArguments[] = {programName, nullptr};
    static int qtArgumentCount = 1;
    QGuiApplication application(qtArgumentCount, qtArguments);

    LantrelApp::Options options;
    options.onAppear = [] {
        // A settings reader of its own, dropped when set-up is done: the install sequence reads again.
        SettingsHelper settings;
        onWindowAppear(settings, sentryClient(), logger(), platform::process::userName());
    };
    LantrelApp app(std::move(options));
    app.show();
    QGuiApplication::exec();
    return 0;
}
