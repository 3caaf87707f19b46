// What a person does on a tree view of a shown form: finding a node by its text, and a press on
// a node's tick box.
#pragma once

#include "platform/vcl/Forms.h"
#include "platform/vcl/Mouse.h"
#include "platform/vcl/TTreeView.h"

#include <string>

// The child of the node that shows the text; none when no child does, or no node is given.
inline TTreeNode* Child(TTreeNode* node, const std::string& text) {
    for (int i = 0; node && i < node->Count(); ++i)
        if (node->Item(i)->Text() == text)
            return node->Item(i);
    return nullptr;
}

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
