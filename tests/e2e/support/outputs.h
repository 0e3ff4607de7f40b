// The display's outputs (a laptop's panel, a projector's connector) and the RandR
// monitors on them, changed the way a desktop's display settings change them when
// a screen is unplugged or plugged in: all at once.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "picture.h"

namespace e2e {

// Where an output shows: lit in a mode at a place on the root, or off.
struct OutputPlace {
    std::string output;  // "DUMMY1"
    bool lit = true;
    std::string mode;  // the mode it is lit in; empty: the one it shows now
    int x = 0, y = 0;
};

// A named RandR monitor on an output (xrandr --setmonitor), 96 dots an inch.
struct MonitorPlace {
    std::string name;
    Region place;
    std::string output;
};

struct OutputChange {
    std::vector<OutputPlace> outputs;       // the outputs that change; others stay
    std::vector<std::string> goneMonitors;  // monitors removed
    std::vector<MonitorPlace> monitors;     // monitors set, each replacing its namesake
    // The root's size afterwards; without one, the lit outputs' bounding box, as
    // xrandr makes it.
    std::optional<Region> root;
};

// Makes the change on $DISPLAY while holding the server, so that no client sees
// it half made. A monitor set by name keeps its place whatever its output does,
// and xrandr sets monitors only after it has moved the outputs, announcing them
// with a bare ConfigureNotify of the root: GTK (and with it xfwm4) reads the
// monitors again only on the RandR events of the outputs, so after `xrandr
// --output ... --setmonitor ...` it keeps the monitors as they were when the
// outputs moved. On a desktop the monitors are the server's own, one an output,
// and always where their outputs are. Here the outputs' RandR events reach the
// clients once the monitors are in place too. Whether every request succeeded;
// `error` says what failed.
bool changeOutputs(const OutputChange& change, std::string& error);

}  // namespace e2e
