#include "Lantrel/Views/GuiThreadMailbox.hpp"

void GuiThreadMailbox::post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    if (receiver_) {
        QMetaObject::invokeMethod(receiver_, std::move(work), Qt::QueuedConnection);
    }
}

void GuiThreadMailbox::close() {
    std::lock_guard lock(mutex_);
    receiver_ = nullptr;
}
