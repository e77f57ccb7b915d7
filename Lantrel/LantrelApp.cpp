#include "Lantrel/LantrelApp.hpp"

#include <mutex>

#include <QQmlEngine>

#include "Lantrel/Route.hpp"
#include "Lantrel/Styles.hpp"

namespace {

void registerQmlTypes() {
    static std::once_flag once;
    std::call_once(once, [] {
        qmlRegisterUncreatableMetaObject(RouteType::staticMetaObject, "Lantrel", 1, 0, "Route",
                                         "Route is an enumeration");
        qmlRegisterSingletonType<Styles>("Lantrel", 1, 0, "Styles",
                                         [](QQmlEngine*, QJSEngine*) -> QObject* { return new Styles; });
    });
}

}  // namespace

LantrelApp::LantrelApp(Options options)
    : contentView_(std::move(options.makeExecutor), options.licenceResource) {
    registerQmlTypes();
    engine_.setInitialProperties({{"contentView", QVariant::fromValue(&contentView_)}});
    engine_.load(QUrl(QStringLiteral("qrc:/Lantrel/AppWindow.qml")));
    window_ = engine_.rootObjects().isEmpty() ? nullptr
                                              : qobject_cast<QQuickWindow*>(engine_.rootObjects().first());
    if (!window_) {
        // The pages are built into the program: without them the build itself is broken.
        qFatal("The window's pages could not be loaded");
    }
    if (options.onAppear) {
        QObject::connect(window_, &QWindow::visibleChanged, window_,
                         [onAppear = options.onAppear](bool visible) {
                             if (visible) {
                                 onAppear();
                             }
                         });
    }
}
