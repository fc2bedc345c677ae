#include "Application.h"

#include <SDL.h>

#include <clocale>
#include <cstdio>
#include <cstring>

#include "XErrors.h"

using namespace effects;

namespace {
TApplication TheApplication(nullptr);
} // namespace

TApplication* Application = &TheApplication;

TApplication::TApplication(TComponent* AOwner) : TComponent(AOwner) {}

TApplication::~TApplication() {
    // The forms own windows: they go before the window system does.
    while (ComponentCount() > 0) delete Components(ComponentCount() - 1);
    if (FStarted) SDL_Quit();
}

void TApplication::Initialize() {
    if (FStarted) return;
    // The legacy title property is written in the locale's encoding.
    std::setlocale(LC_ALL, "");
    // Without this SDL re-creates the window when it first hands out the window surface.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // A desktop window, not a game: let the screen saver and the compositor work.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // Before SDL starts: it puts back the handler it found when it stops, and that is when
    // the error can surface.
    LetSendsToVanishedWindowsPass();
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        throw Exception(std::string("Cannot start the window system: ") + SDL_GetError());
    FStarted = true;
    // SDL falls back to drivers that show nothing; a window nobody sees is an error,
    // unless such a driver was asked for by name.
    const char* Driver = SDL_GetCurrentVideoDriver();
    const char* Asked = SDL_getenv("SDL_VIDEODRIVER");
    if ((!Asked || !*Asked) && Driver &&
        (std::strcmp(Driver, "offscreen") == 0 || std::strcmp(Driver, "dummy") == 0))
        throw Exception("No display to show the window on (is DISPLAY set?)");
}

void TApplication::Run() {
    if (!FMainForm) return;
    // Without its window the program has nothing to do: that failure ends it.
    FMainForm->Show();
    SDL_Event Event;
    while (!FTerminated && SDL_WaitEvent(&Event)) {
        try {
            Dispatch(Event);
        } catch (const std::exception& E) {
            HandleException(E);
        }
    }
}

void TApplication::Dispatch(const SDL_Event& Event) {
    if (Event.type == SDL_QUIT) {
        Terminate();
        return;
    }
    for (int I = 0; I < ComponentCount(); ++I)
        if (auto* Form = dynamic_cast<TForm*>(Components(I)); Form && Form->HandleEvent(Event))
            return;
}

void TApplication::HandleException(const std::exception& E) {
    std::fprintf(stderr, "%s\n", E.what());
}
