// The class library's image list as a model: pictures by index, with the growth step the
// forms' image lists keep. Nothing here touches a screen; the forms draw the pictures.
#pragma once

#include "platform/vcl/Graphics.h"

#include <string>
#include <vector>

// What a picture shows: an icon's image file (Windows form) drawn at its top left at IconSize
// pixels over a square of Background. An empty IconFile is a blank picture; a greyed one
// shows the icon faded, as for something switched off.
struct TPicture {
    int Width = 16;
    int Height = 16;
    std::string IconFile;
    int IconSize = 0;
    TColor Background = clWhite;
    bool Greyed = false;
};

class TImageList {
public:
    explicit TImageList(int width = 16, int height = 16) : Width(width), Height(height) {}

    int Count() const { return static_cast<int>(images_.size()); }
    // The new image's index. Room grows by AllocBy images at a time.
    int Add(const TPicture& picture);
    // Raises EListError for an index outside 0..Count-1.
    const TPicture& GetImage(int index) const;
    // The images after it move down by one; an index out of range changes nothing.
    void Delete(int index);

    int Width;
    int Height;
    int AllocBy = 4;

private:
    std::vector<TPicture> images_;
};
