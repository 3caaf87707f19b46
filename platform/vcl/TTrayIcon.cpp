/*
 * Wraps Qt's tray icon in a component. Hint, menu and visibility are passed on to Qt, and Qt's
 * activation signal leads to Click, which runs OnClick only while the icon is active and enabled.
 */
#include "platform/vcl/TTrayIcon.h"

#include "platform/vcl/Menus.h"
#include "platform/vcl/QtEdge.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace {

// A drawn magnifier, the same on every desktop.
QIcon TrayPicture() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0, 0, 128), 4));
    painter.drawEllipse(QRectF(4, 4, 18, 18));
    painter.drawLine(QPointF(19, 19), QPointF(29, 29));
    return QIcon(pixmap);
}

} // namespace

// Keeps the Qt type out of the header; the destructor is defined in this file because unique_ptr
// needs the whole type to delete it.
struct TTrayIcon::Icon {
    QSystemTrayIcon tray;
};

TTrayIcon::TTrayIcon(TComponent* owner) : TComponent(owner) {
    EnsureQtApplication();
    // Made in the body, since Qt's application object must exist first.
    icon_ = std::make_unique<Icon>();
    icon_->tray.setIcon(TrayPicture());
    QObject::connect(&icon_->tray, &QSystemTrayIcon::activated,
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         // Other reasons, such as the right click that opens the menu, do not
                         // count as a click.
                         if (reason == QSystemTrayIcon::Trigger ||
                             reason == QSystemTrayIcon::DoubleClick)
                             Click();
                     });
}

TTrayIcon::~TTrayIcon() = default;

bool TTrayIcon::Available() {
    EnsureQtApplication();
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TTrayIcon::SetActive(bool active) {
    active_ = active;
    icon_->tray.setVisible(active);
}

void TTrayIcon::SetHint(const std::string& hint) {
    hint_ = hint;
    icon_->tray.setToolTip(ToQt(hint));
}

void TTrayIcon::SetPopupMenu(TPopupMenu* menu) {
    // Qt does not take ownership of the menu.
    icon_->tray.setContextMenu(menu ? menu->Menu() : nullptr);
}

void TTrayIcon::Click() {
    if (active_ && enabled_ && OnClick)
        OnClick(this);
}
