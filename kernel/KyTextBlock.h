// A stretch of a text: its position (also kept in Id) and length, and a text in Title.
#pragma once

#include "kernel/KyObject.h"

class KyTextBlock : public KyObject {
public:
    KyTextBlock(const std::string& text, int start, int length) : Position(start), Length(length) {
        Title = text;
        Id = start;
    }

    int Position;
    int Length;
};
