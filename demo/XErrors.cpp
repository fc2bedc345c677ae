/*
 * Installs an Xlib error handler that drops one kind of error and chains the rest.
 */
#include "XErrors.h"

#include <SDL.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace {
XErrorHandler PreviousHandler = nullptr;

int HandleError(Display* D, XErrorEvent* Error) {
    if (Error->error_code == BadWindow && Error->request_code == X_SendEvent) return 0;
    return PreviousHandler ? PreviousHandler(D, Error) : 0;
}
} // namespace
#endif

void LetSendsToVanishedWindowsPass() {
#if defined(SDL_VIDEO_DRIVER_X11)
    // Installing twice could make HandleError its own predecessor, and passing an error on would
    // then recurse endlessly.
    if (PreviousHandler) return;
    PreviousHandler = XSetErrorHandler(HandleError);
#endif
}
