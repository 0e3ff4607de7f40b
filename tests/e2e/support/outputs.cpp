/*
 * Applies one set of changes to the X server's outputs, root size and monitors inside a single
 * server grab. changeOutputs reads the present CRTCs and outputs, plans a setting for each CRTC
 * that changes, and alters the display only if the whole plan worked out. Some requests return
 * their failure directly; errors of the others reach countError, whose counter is read after the
 * last XSync. That counter and Xlib's error handler belong to the whole process, so two calls must
 * not overlap.
 */
#include "outputs.h"

#include <algorithm>
#include <map>

// Xlib last: its macros clash with other names.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace e2e {

namespace {

// The requests that failed while the change was made, the first of them in words.
int errorsSeen = 0;
std::string firstError;
// Replaces Xlib's default handler, which would end the process at the first error. Xlib ignores
// the result; a handler must send no requests, and XGetErrorText sends none.
int countError(Display* dpy, XErrorEvent* e) {
    if (errorsSeen++ == 0) {
        char text[160] = "";
        XGetErrorText(dpy, e->error_code, text, sizeof text);
        firstError = std::string(text) + " (request " + std::to_string(e->request_code) + "." +
                     std::to_string(e->minor_code) + ")";
    }
    return 0;
}

// What a CRTC is to show: a mode at a place, on one output; no mode is off.
struct CrtcSetting {
    RRMode mode = None;
    int x = 0, y = 0;
    unsigned width = 0, height = 0;
    std::vector<RROutput> outputs;
};

std::string outputName(const XRROutputInfo* info) {
    return std::string(info->name, static_cast<std::size_t>(info->nameLen));
}

// At 96 dots an inch 960 pixels are 254 mm, rounded down: 1920 gives 508, 1080 gives 285.
int millimetres(int pixels) {
    return pixels * 254 / 960;
}

}  // namespace

bool changeOutputs(const OutputChange& change, std::string& error) {
    Display* dpy = XOpenDisplay(nullptr);
    if (dpy == nullptr) {
        error = "no display";
        return false;
    }
    const Window root = DefaultRootWindow(dpy);
    XSync(dpy, False);
    errorsSeen = 0;
    XErrorHandler previous = XSetErrorHandler(countError);
    // Other clients' requests wait until XUngrabServer. Failures below therefore set ok instead of
    // returning, and nothing in between may wait for another client of this display.
    XGrabServer(dpy);
    XRRScreenResources* res = XRRGetScreenResourcesCurrent(dpy, root);
    bool ok = res != nullptr;
    std::map<RRCrtc, CrtcSetting> now, wanted;
    std::map<std::string, RROutput> outputs;
    for (int i = 0; ok && i < res->ncrtc; ++i) {
        XRRCrtcInfo* info = XRRGetCrtcInfo(dpy, res, res->crtcs[i]);
        if (info == nullptr) continue;
        now[res->crtcs[i]] = {
            info->mode,   info->x,
            info->y,      info->width,
            info->height, std::vector<RROutput>(info->outputs, info->outputs + info->noutput)};
        XRRFreeCrtcInfo(info);
    }
    for (int i = 0; ok && i < res->noutput; ++i) {
        XRROutputInfo* info = XRRGetOutputInfo(dpy, res, res->outputs[i]);
        if (info == nullptr) continue;
        outputs[outputName(info)] = res->outputs[i];
        XRRFreeOutputInfo(info);
    }
    auto modeNamed = [&](const std::string& name) -> const XRRModeInfo* {
        for (int i = 0; i < res->nmode; ++i)
            if (std::string(res->modes[i].name, res->modes[i].nameLength) == name)
                return &res->modes[i];
        return nullptr;
    };
    auto modeOf = [&](RRMode id) -> const XRRModeInfo* {
        for (int i = 0; i < res->nmode; ++i)
            if (res->modes[i].id == id) return &res->modes[i];
        return nullptr;
    };

    // Each output's CRTC: the one it is on, else a free one it can use.
    for (const OutputPlace& o : change.outputs) {
        if (!ok) break;
        const auto found = outputs.find(o.output);
        XRROutputInfo* info =
            found != outputs.end() ? XRRGetOutputInfo(dpy, res, found->second) : nullptr;
        if (info == nullptr) {
            error = "no output " + o.output;
            ok = false;
            break;
        }
        RRCrtc crtc = info->crtc;
        // A CRTC is free if it showed nothing before the change and no earlier entry has claimed
        // it. One that this same change switches off still counts as taken, because `now` holds
        // the state from before.
        for (int i = 0; crtc == None && o.lit && i < info->ncrtc; ++i) {
            const RRCrtc c = info->crtcs[i];
            if (now[c].outputs.empty() && !wanted.contains(c)) crtc = c;
        }
        if (crtc != None) {
            CrtcSetting s;
            // An output that is not to be lit leaves s at mode None, which is off. An empty mode
            // name looks up what the CRTC shows now, so a dark output must name its mode.
            if (o.lit) {
                const XRRModeInfo* mode =
                    o.mode.empty() ? modeOf(now[crtc].mode) : modeNamed(o.mode);
                if (mode == nullptr) {
                    error = "no mode " + o.mode + " for " + o.output;
                    ok = false;
                } else {
                    s = {mode->id, o.x, o.y, mode->width, mode->height, {found->second}};
                }
            }
            wanted[crtc] = s;
        } else if (o.lit) {
            error = "no CRTC free for " + o.output;
            ok = false;
        }
        XRRFreeOutputInfo(info);
    }

    // The root: as asked, else the bounding box of what is lit afterwards.
    int width = 0, height = 0;
    // The box starts at the root's origin, not at the leftmost output: a single 1920 x 1080 output
    // at x 1920 makes the root 3840 wide. CRTCs that do not change count where they are.
    for (const auto& [crtc, s] : now) {
        const CrtcSetting& after = wanted.contains(crtc) ? wanted[crtc] : s;
        if (after.mode == None) continue;
        width = std::max(width, after.x + static_cast<int>(after.width));
        height = std::max(height, after.y + static_cast<int>(after.height));
    }
    if (change.root) width = change.root->width, height = change.root->height;

    if (ok) {
        // The CRTCs that change go off first, the root takes its size, then they
        // are lit where they belong: a CRTC must lie inside the root at each step.
        for (const auto& [crtc, s] : wanted)
            if (now[crtc].mode != None)
                ok &= XRRSetCrtcConfig(dpy, res, crtc, CurrentTime, 0, 0, None, RR_Rotate_0,
                                       nullptr, 0) == RRSetConfigSuccess;
        // With everything off and no root asked for, the size is 0 x 0, which the server would
        // refuse; the root then keeps its size.
        if (width > 0 && height > 0)
            XRRSetScreenSize(dpy, root, width, height, millimetres(width), millimetres(height));
        // &= does not short-circuit, so after one failure the remaining CRTCs are still lit.
        for (auto& [crtc, s] : wanted)
            if (s.mode != None)
                ok &= XRRSetCrtcConfig(dpy, res, crtc, CurrentTime, s.x, s.y, s.mode, RR_Rotate_0,
                                       s.outputs.data(),
                                       static_cast<int>(s.outputs.size())) == RRSetConfigSuccess;
        if (!ok) error = "a CRTC could not be set";
    }
    // The server refuses a monitor of a name it has: the old one goes first.
    std::vector<Atom> existing;
    int count = 0;
    if (XRRMonitorInfo* list = XRRGetMonitors(dpy, root, False, &count)) {
        for (int i = 0; i < count; ++i) existing.push_back(list[i].name);
        XRRFreeMonitors(list);
    }
    std::vector<std::string> gone = change.goneMonitors;
    for (const MonitorPlace& m : change.monitors) gone.push_back(m.name);
    // Each deletion also takes the name off `existing`, so a monitor that is both listed as gone
    // and set again is deleted once; a second request would be an error. Names the server lacks
    // are skipped.
    for (const std::string& name : gone) {
        const Atom atom = XInternAtom(dpy, name.c_str(), False);
        const auto at = std::find(existing.begin(), existing.end(), atom);
        if (!ok || at == existing.end()) continue;
        XRRDeleteMonitor(dpy, root, atom);
        existing.erase(at);
    }
    for (const MonitorPlace& m : change.monitors) {
        if (!ok) break;
        XRRMonitorInfo* monitor = XRRAllocateMonitor(dpy, 1);
        monitor->name = XInternAtom(dpy, m.name.c_str(), False);
        monitor->x = m.place.left;
        monitor->y = m.place.top;
        monitor->width = m.place.width;
        monitor->height = m.place.height;
        monitor->mwidth = millimetres(m.place.width);
        monitor->mheight = millimetres(m.place.height);
        // An output the server does not have is no failure here: the monitor is set without one.
        const auto found = outputs.find(m.output);
        monitor->outputs[0] = found != outputs.end() ? found->second : None;
        monitor->noutput = found != outputs.end() ? 1 : 0;
        XRRSetMonitor(dpy, root, monitor);
        XRRFreeMonitors(monitor);
    }
    if (res != nullptr) XRRFreeScreenResources(res);
    XUngrabServer(dpy);
    // The root size and monitor requests have no reply, so their errors may arrive only now. The
    // counting handler must stay until this returns, and the count is final only after it.
    XSync(dpy, False);
    XSetErrorHandler(previous);
    if (ok && errorsSeen > 0) {
        error = std::to_string(errorsSeen) + " requests failed, the first with " + firstError;
        ok = false;
    }
    XCloseDisplay(dpy);
    return ok;
}

}  // namespace e2e
