// What a person's mouse does on a tree view of a shown form: a press on a node's tick box.
#pragma once

#include "platform/vcl/Forms.h"
#include "platform/vcl/Mouse.h"
#include "platform/vcl/TTreeView.h"

// Opens the node's parents, then presses the middle of its tick box; false when the node
// shows no tick box.
inline bool ClickTickBox(TTreeView& tree, TTreeNode* node) {
    for (TTreeNode* up = node->Parent(); up; up = up->Parent())
        up->Expand(false);
    Application->ProcessMessages();
    const TRect box = node->StateRect();
    if (box.Empty())
        return false;
    tree.MouseDown(mbLeft, box.Centre().X, box.Centre().Y);
    return true;
}
