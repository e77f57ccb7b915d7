#pragma once

#include <QColor>
#include <QObject>

// The app's shared look, read by the pages as the QML singleton "Styles".
class Styles : public QObject {
    Q_OBJECT
    Q_PROPERTY(QColor accentColor READ accentColorValue CONSTANT)

  public:
    // The system's standard blue, #007AFF, made once for the whole app.
    static const QColor& accentColor();

    QColor accentColorValue() const { return accentColor(); }
};
