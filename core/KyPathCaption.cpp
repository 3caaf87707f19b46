/*
 * Measures by letting the label size itself to each trial caption, then fixes the size within the
 * limits. Each round drops the leading folder of the tail, so the loop ends at the latest when
 * only the name is left.
 */
#include "core/KyPathCaption.h"

#include "platform/vcl/StdCtrls.h"

#include <algorithm>

void SetPathCaption(const std::string& path, TLabel* label, int width, int height) {
    label->SetAutoSize(true);
    label->SetWidth(width);
    label->SetCaption(path);

    // The head: up to the first "\" and, when there is another, up to the second.
    size_t cut = path.find('\\');
    if (cut != std::string::npos && path.find('\\', cut + 1) != std::string::npos)
        cut = path.find('\\', cut + 1);
    // For "C:\Docs\Work\a.txt" the head is "C:\Docs\" and the first shortening gives
    // "C:\Docs\..\a.txt"; a path without a backslash is all head.
    const size_t headSize = cut == std::string::npos ? path.size() : cut + 1;
    const std::string head = path.substr(0, headSize);
    std::string tail = path.substr(headSize);

    while (label->Width() > width || label->Height() > height) {
        const size_t slash = tail.find('\\');
        if (slash == std::string::npos) {
            const int lineHeight = label->Canvas()->TextHeight("A") + 5;
            // Wrapping is tried only from one line and with room for two: a text height of 13
            // needs a height of 36.
            if (label->Height() <= lineHeight && 2 * lineHeight <= height) {
                std::string text = head + "..\\" + tail;
                for (size_t length = 30; length <= text.size(); ++length) {
                    if (label->Canvas()->TextWidth(text.substr(0, length)) >= width) {
                        text.insert(length, " ");
                        break;
                    }
                }
                label->SetCaption(text);
            }
            break;
        }
        tail = tail.substr(slash + 1);
        label->SetCaption(head + "..\\" + tail);
    }

    // Autosizing ends first, so that the label keeps the limited bounds set next.
    label->SetAutoSize(false);
    label->SetBounds(label->Left(), label->Top(), std::min(label->Width(), width),
                     std::min(label->Height(), height));
    label->Repaint();
}
