// Where the program puts its controls, in its own pixels at scale 1: the launcher
// strip and the overlay's tool panel at the screen's left edge. At a display scale
// they lie DisplayScale::px() of these (the panel 100 pixels wide at 2).
#pragma once

#include "input.h"

namespace e2e::layout {

// The launcher: a 50 x 200 strip; its top button starts a drawing at once, the one
// below after 5 seconds (points from the strip's corner).
constexpr int kLauncherWidth = 50;
constexpr int kLauncherHeight = 200;
constexpr Point kDrawNow{25, 25};
constexpr Point kDrawLater{25, 75};

// The overlay's tool panel: 50 pixels wide, its buttons between x 2 and 48; the
// centres of the buttons the tests press.
constexpr int kPanelWidth = 50;
constexpr Point kBack{25, 21};  // 戻る, y 1..42
constexpr Point kMode{25, 63};
constexpr Point kRedButton{25, 97};
constexpr Point kBlueButton{25, 131};
constexpr Point kYellowButton{25, 166};
constexpr Point kWhiteButton{25, 200};
constexpr Point kEraser{25, 365};
constexpr Point kShowAgain{25, 403};
constexpr Point kCut{25, 548};
constexpr Point kCapture{25, 586};  // the lowest button, y 568..604

// The chalk's width when a drawing starts.
constexpr int kDefaultChalkWidth = 5;

// The save-region window's size indicator: red at first, from the screen's corner
// to beyond (127, 23).
constexpr Point kSizeIndicatorFar{127, 23};

}  // namespace e2e::layout
