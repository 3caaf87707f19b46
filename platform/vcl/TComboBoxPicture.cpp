// The combo box's picture before each item's text.
#include "platform/vcl/PicturePixmap.h"
#include "platform/vcl/StdCtrls.h"

#include <QComboBox>

// Reaches only the items in the box at the call. A null pixmap takes their icons away and leaves
// the icon size alone.
void TComboBox::SetPicture(TImageList* images, int index) {
    auto* box = static_cast<QComboBox*>(Handle());
    const QPixmap pixmap = ImageListPixmap(images, index);
    if (!pixmap.isNull())
        box->setIconSize(pixmap.size());
    for (int i = 0; i < box->count(); ++i)
        box->setItemIcon(i, pixmap.isNull() ? QIcon() : QIcon(pixmap));
}
