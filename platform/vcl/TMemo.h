// A box of several lines a person types in; Lines holds one text per line.
#pragma once

#include "platform/vcl/Controls.h"

#include <string>

class TStringList;

class TMemo : public TControl {
public:
    explicit TMemo(TComponent* owner);
    ~TMemo() override;
    std::string ClassName() const override { return "TMemo"; }

    // The lines as the box shows them now.
    void GetLines(TStringList& lines) const;
    void SetLines(const TStringList& lines);
    void AddLine(const std::string& line);
    void ClearLines();
    // Lines joined by CR LF.
    std::string Text() const override;
    void SetText(const std::string& text) override;

    // After every change of the text, typed or set.
    TNotifyEvent OnChange;
};
