// The mouse as the forms see it: a point and a rectangle, the button and shift keys of a press, and
// the pointer's position on the screen, which a test may set as a person's hand would.
#pragma once

class TControl;

struct TPoint {
    int X = 0;
    int Y = 0;
};

// Right and Bottom lie just outside.
struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    bool Empty() const { return Right <= Left || Bottom <= Top; }
    TPoint Centre() const { return {(Left + Right) / 2, (Top + Bottom) / 2}; }
};

enum TMouseButton { mbLeft, mbRight, mbMiddle };

// Keys and buttons held during a press, or-ed.
using TShiftState = int;
inline constexpr TShiftState ssShift = 0x1;
inline constexpr TShiftState ssAlt = 0x2;
inline constexpr TShiftState ssCtrl = 0x4;

// Screen coordinates. Where the window system cannot move the pointer (no display), the set
// position holds until the real pointer moves.
TPoint GetCursorPos();
void SetCursorPos(int x, int y);

// A control's client coordinates: a scrolled control's (list, tree) are those of its visible
// area.
TPoint ScreenToClient(const TControl& control, TPoint screen);
TPoint ClientToScreen(const TControl& control, TPoint client);
