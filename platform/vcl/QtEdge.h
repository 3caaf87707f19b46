// The layer's own meeting point with Qt: the application object, made on first use, and the
// text conversion between the system's code page 1251 and Qt's Unicode. Included by the
// layer's sources only.
#pragma once

#include "platform/vcl/Graphics.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <string>

// Makes the Qt application when there is none yet. Without a display (no DISPLAY and no
// WAYLAND_DISPLAY) and no platform chosen, Qt runs on its offscreen platform.
void EnsureQtApplication();
bool HasQtApplication();

QString ToQt(const std::string& ansi);
// A character with no 1251 form becomes "?".
std::string FromQt(const QString& text);

// Writes what the shown window draws on the screen to a PNG file, once the window system
// has drawn it; false when nothing could be taken, as on the offscreen platform.
bool SaveWindowImage(QWidget* window, const std::string& pngPath);

// A system colour takes the application palette's colour for that role.
QColor ToQtColor(TColor color);
