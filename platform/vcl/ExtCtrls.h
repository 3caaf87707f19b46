// A panel that holds other controls, a picture, and the timer.
#pragma once

#include "platform/vcl/Controls.h"
#include "platform/vcl/TImageList.h"

#include <memory>

enum TPanelBevel { bvNone, bvLowered, bvRaised, bvSpace };

class TPanel : public TControl {
public:
    explicit TPanel(TComponent* owner);
    std::string ClassName() const override { return "TPanel"; }
    TPanelBevel BevelOuter() const { return bevelOuter_; }
    void SetBevelOuter(TPanelBevel bevel);

private:
    TPanelBevel bevelOuter_ = bvRaised;
};

// The pictures the program's forms show, drawn from the desktop's own icon set.
enum TStockPicture {
    spNone,
    spWarning,
    spInformation,
    spQuestion,
    spComputer,
    spFolder,
    spDrive,
    spNetwork,
    spFile
};

// A picture scaled to the control's size.
class TImage : public TControl {
public:
    explicit TImage(TComponent* owner);
    std::string ClassName() const override { return "TImage"; }
    TStockPicture Picture() const { return picture_; }
    void SetPicture(TStockPicture picture);
    // An icon's picture instead, as an image list holds one.
    void SetPicture(const TPicture& picture);
    void SetBounds(int left, int top, int width, int height) override;

private:
    TStockPicture picture_ = spNone;
};

// Ticks OnTimer every Interval milliseconds while enabled, on the main thread's event loop.
// Tick runs one tick by hand, as the loop would.
class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* owner);
    ~TTimer() override;
    std::string ClassName() const override { return "TTimer"; }

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    int Interval() const { return interval_; }
    void SetInterval(int interval);
    // OnTimer when the timer is enabled.
    void Tick();

    TNotifyEvent OnTimer;

private:
    void Restart();
    struct Clock;
    std::unique_ptr<Clock> clock_;
    bool enabled_ = true;
    int interval_ = 1000;
};
