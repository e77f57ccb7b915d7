#include "Lantrel/Styles.hpp"

const QColor& Styles::accentColor() {
    static const QColor color(0x00, 0x7A, 0xFF);
    return color;
}
