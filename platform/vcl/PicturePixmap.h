// How the layer's controls draw a picture of an image list. Included by the layer's sources
// only.
#pragma once

#include "platform/vcl/TImageList.h"

#include <QPixmap>

// The picture at its list's size: the icon's image scaled to IconSize at the top left over
// its background; a blank picture, or one whose file cannot be read, is the background only.
// A greyed picture is drawn faded.
QPixmap PicturePixmap(const TPicture& picture);
// The image of that index, or a null pixmap when there is no list or no such image.
QPixmap ImageListPixmap(const TImageList* images, int index);
