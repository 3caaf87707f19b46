/*
 * Paints an image list's picture into a new pixmap: the background first, then the icon's file
 * over it when that can be loaded.
 */
#include "platform/vcl/PicturePixmap.h"

#include "platform/vcl/QtEdge.h"
#include "platform/win/WinPaths.h"

#include <QImage>
#include <QPainter>

QPixmap PicturePixmap(const TPicture& picture) {
    // At least one pixel each way, since a pixmap without area is null and cannot be painted on.
    QPixmap pixmap(std::max(picture.Width, 1), std::max(picture.Height, 1));
    pixmap.fill(ToQtColor(picture.Background));
    std::string file;
    if (picture.IconFile.empty() || !WinPathToLinux(picture.IconFile, file))
        return pixmap;
    QImage image;
    if (!image.load(QString::fromUtf8(file.c_str())))
        return pixmap;
    const int size = picture.IconSize > 0 ? picture.IconSize : picture.Width;
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (picture.Greyed)
        painter.setOpacity(0.35);
    // As wide as asked, as high as the image's shape makes it: icons are square, a page's
    // picture is not.
    const int height = image.width() > 0 ? size * image.height() / image.width() : size;
    // An image of 200 by 100 with size 50 is drawn 50 by 25; what reaches past the pixmap is cut
    // off.
    painter.drawImage(QRect(0, 0, size, height), image);
    return pixmap;
}

QPixmap ImageListPixmap(const TImageList* images, int index) {
    if (!images || index < 0 || index >= images->Count())
        return {};
    return PicturePixmap(images->GetImage(index));
}
