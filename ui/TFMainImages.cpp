#include "ui/TFMainImages.h"

#include "kernel/Appdef.h"
#include "kernel/KyIconLocations.h"
#include "platform/vcl/TImageList.h"

#include <initializer_list>
#include <string>

namespace {

// A picture of the shell's icon set by its number, or of a file of the program's icons.
struct Source {
    int shellIcon;
    const char* file;
};

void AddPictures(TImageList& images, std::initializer_list<Source> sources, TColor background) {
    for (const Source& source : sources) {
        TPicture picture;
        picture.Width = images.Width;
        picture.Height = images.Height;
        picture.Background = background;
        if (source.shellIcon > 0) {
            LoadIconToImage(picture, background, ShellIconLocation(source.shellIcon));
        } else if (source.file) {
            picture.IconFile = ProgramDir + "\\Icons\\" + source.file;
            picture.IconSize = images.Width;
        }
        images.Add(picture);
    }
}

} // namespace

void AddTreeImages(TImageList& images) {
    AddPictures(images,
                {{18, nullptr},      // 0 the host: a server
                 {4, nullptr},       // 1 the search zones: an open folder
                 {45, nullptr},      // 2 a zone
                 {3, nullptr},       // 3 its folders
                 {70, nullptr},      // 4 its document types
                 {0, "options.png"}, // 5 the options
                 {0, "general.png"}, // 6 the general options
                 {72, nullptr},      // 7 the plug-ins: document types
                 {15, nullptr},      // 8 the users: a workgroup
                 {71, nullptr},      // 9 the results page: a web page
                 {0, nullptr},       // 10 none
                 {9, nullptr}},      // 11 a zone's redirect table: remote folders
                clWhite);
}

void AddToolImages(TImageList& images) {
    AddPictures(images,
                {{0, "zone-new.png"},
                 {0, "zone-extend.png"},
                 {0, "stop.png"},
                 {0, "delete.png"},
                 {0, "update.png"},
                 {0, "schedule.png"},
                 {0, "search-page.png"}},
                clBtnFace);
}
