#include "platform/vcl/Mouse.h"

#include "platform/vcl/Controls.h"
#include "platform/vcl/QtEdge.h"

#include <QAbstractScrollArea>
#include <QCursor>
#include <QWidget>

#include <optional>

namespace {

struct SetPosition {
    QPoint wanted;
    // Where the window system left the pointer: while it stays there, the wanted point holds.
    QPoint actual;
};

std::optional<SetPosition>& LastSet() {
    static std::optional<SetPosition> last;
    return last;
}

// A control whose rows scroll (itself, or the view it hands the keyboard to) counts from the
// top left of its rows' area.
QWidget* ClientArea(const TControl& control) {
    QWidget* widget = control.Handle();
    if (auto* scrolled = qobject_cast<QAbstractScrollArea*>(widget))
        return scrolled->viewport();
    if (auto* inner = qobject_cast<QAbstractScrollArea*>(widget->focusProxy()))
        return inner->viewport();
    return widget;
}

} // namespace

TPoint GetCursorPos() {
    EnsureQtApplication();
    QPoint pos = QCursor::pos();
    if (LastSet() && LastSet()->actual == pos)
        pos = LastSet()->wanted;
    else
        LastSet().reset();
    return {pos.x(), pos.y()};
}

void SetCursorPos(int x, int y) {
    EnsureQtApplication();
    QCursor::setPos(x, y);
    LastSet() = SetPosition{QPoint(x, y), QCursor::pos()};
}

TPoint ScreenToClient(const TControl& control, TPoint screen) {
    const QPoint local = ClientArea(control)->mapFromGlobal(QPoint(screen.X, screen.Y));
    return {local.x(), local.y()};
}

TPoint ClientToScreen(const TControl& control, TPoint client) {
    const QPoint global = ClientArea(control)->mapToGlobal(QPoint(client.X, client.Y));
    return {global.x(), global.y()};
}
