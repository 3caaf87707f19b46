// The form base of the main window: a form that keeps its position and size in the
// registry, and the one operation through which the application core and the wizard report
// events to the main window.
#pragma once

#include "platform/vcl/Forms.h"

#include <string>

struct KyDbStat;

// Event codes of OnUINotify; 9 to 11 are not used.
inline constexpr int UI_ZONE_CREATED = 1;
inline constexpr int UI_ZONE_DROPPED = 2;
inline constexpr int UI_PREVIEW_BEGINS = 3;
inline constexpr int UI_PREVIEW_ENDED = 4;
inline constexpr int UI_PREVIEW_PROGRESS = 5;
inline constexpr int UI_INDEX_BEGINS = 6;
inline constexpr int UI_INDEX_ENDED = 7;
inline constexpr int UI_INDEX_PROGRESS = 8;
inline constexpr int UI_WIZARD_OPENS = 12;
inline constexpr int UI_WIZARD_CLOSES = 13;

class KyUIForm : public TForm {
public:
    explicit KyUIForm(TComponent* owner) : TForm(owner) {}

    // "left,top,width,height" under the key in the program's hive, value named after the
    // form; nothing while the window is minimized or maximized.
    void SavePosition(const std::string& key);
    // From the program's hive, else HKEY_LOCAL_MACHINE. Mode 1 sets the whole rectangle,
    // and nothing when its width or height reads 0; any other mode moves the window only.
    void LoadPosition(const std::string& key, int mode);

    // The record stays the sender's and is valid during the call only.
    virtual void OnUINotify(int code, KyDbStat* record) = 0;
};
