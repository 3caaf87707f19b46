// The short progress form the main window shows while the HTTP server restarts: ten steps
// of its timer fill the bar, the next tick closes it. The person cannot close it.
#pragma once

#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

class TFActionProcess : public TForm {
public:
    explicit TFActionProcess(TComponent* owner);
    std::string ClassName() const override { return "TFActionProcess"; }

    TLabel* lbActionText;
    TProgressBar* pbProcess;
    TTimer* TimerProcess;

    void FormShow(TObject* sender);
    void TimerProcessTimer(TObject* sender);
};
