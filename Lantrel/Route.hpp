#pragma once

#include <QObject>

// The pages of the window, in this order. QML reads them as Route.LicencePage and so on.
namespace RouteType {
Q_NAMESPACE

enum class Route { LicencePage, DownloadsPage, ErrorPage, CompletePage };
Q_ENUM_NS(Route)

}  // namespace RouteType

using Route = RouteType::Route;
