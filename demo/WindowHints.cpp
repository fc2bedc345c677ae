#include "WindowHints.h"

#include <SDL.h>
#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace {
#if defined(SDL_VIDEO_DRIVER_X11)
bool X11Window(SDL_Window* Target, Display*& D, ::Window& W) {
    SDL_SysWMinfo Info;
    SDL_VERSION(&Info.version);
    if (!SDL_GetWindowWMInfo(Target, &Info) || Info.subsystem != SDL_SYSWM_X11) return false;
    D = Info.info.x11.display;
    W = Info.info.x11.window;
    return true;
}
#endif

// The Motif window-manager hints, which window managers on X11 read for the functions and
// decorations of a window. The allowed-actions list of the newer hints is written by the
// window manager itself, not by clients.
constexpr unsigned long MwmHintsFunctions = 1ul << 0;
constexpr unsigned long MwmHintsDecorations = 1ul << 1;
constexpr unsigned long MwmFuncMove = 1ul << 2;
constexpr unsigned long MwmFuncMinimize = 1ul << 3;
constexpr unsigned long MwmFuncMaximize = 1ul << 4;
constexpr unsigned long MwmFuncClose = 1ul << 5;
constexpr unsigned long MwmDecorBorder = 1ul << 1;
constexpr unsigned long MwmDecorTitle = 1ul << 3;
constexpr unsigned long MwmDecorMenu = 1ul << 4;
constexpr unsigned long MwmDecorMinimize = 1ul << 5;
constexpr unsigned long MwmDecorMaximize = 1ul << 6;
} // namespace

void SetWindowFunctions(SDL_Window* Target, bool Close, bool Minimize, bool Maximize) {
#if defined(SDL_VIDEO_DRIVER_X11)
    Display* D = nullptr;
    ::Window W = 0;
    if (!X11Window(Target, D, W)) return;
    unsigned long Functions = MwmFuncMove;
    unsigned long Decorations = MwmDecorBorder | MwmDecorTitle;
    if (Close) {
        Functions |= MwmFuncClose;
        Decorations |= MwmDecorMenu;
    }
    if (Minimize) {
        Functions |= MwmFuncMinimize;
        Decorations |= MwmDecorMinimize;
    }
    if (Maximize) {
        Functions |= MwmFuncMaximize;
        Decorations |= MwmDecorMaximize;
    }
    // flags, functions, decorations, input mode, status: 32-bit items, passed as longs.
    const unsigned long Hints[5] = {MwmHintsFunctions | MwmHintsDecorations, Functions, Decorations,
                                    0, 0};
    const Atom MotifHints = XInternAtom(D, "_MOTIF_WM_HINTS", False);
    XChangeProperty(D, W, MotifHints, MotifHints, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(Hints), 5);
    XFlush(D);
#else
    (void)Target;
    (void)Close;
    (void)Minimize;
    (void)Maximize;
#endif
}

void ShowOnTaskBar(SDL_Window* Target) {
#if defined(SDL_VIDEO_DRIVER_X11)
    // SDL marks its windows transient for the root window, which window managers read as
    // a dialog of the whole program, kept off the task bar.
    Display* D = nullptr;
    ::Window W = 0;
    if (!X11Window(Target, D, W)) return;
    XDeleteProperty(D, W, XA_WM_TRANSIENT_FOR);
    XFlush(D);
#else
    (void)Target;
#endif
}
