/*
 * Keeps the pictures in one vector, where an index is simply a position, so a deletion shifts the
 * later ones.
 */
#include "platform/vcl/TImageList.h"

#include "platform/vcl/TList.h"

#include <algorithm>

int TImageList::Add(const TPicture& picture) {
    // With AllocBy 4 the fifth picture asks for room for 8; a step below 1 counts as 1.
    if (images_.size() == images_.capacity())
        images_.reserve(images_.capacity() + static_cast<size_t>(std::max(AllocBy, 1)));
    images_.push_back(picture);
    return Count() - 1;
}

const TPicture& TImageList::GetImage(int index) const {
    if (index < 0 || index >= Count())
        throw EListError("Image list index out of bounds (" + std::to_string(index) + ")");
    return images_[static_cast<size_t>(index)];
}

void TImageList::Delete(int index) {
    if (index >= 0 && index < Count())
        images_.erase(images_.begin() + index);
}
