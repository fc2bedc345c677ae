/*
 * Ties a form to an SDL window that is made by the first Show and destroyed by Close. The caption
 * and size setters store their value and pass it on only if the window exists; CreateHandle uses
 * the stored values otherwise. HandleEvent takes the window's own events: an exposure leads
 * through PaintWindow to the OnPaint handler, a close request to Close. Invalidate queues such an
 * exposure instead of painting at once.
 */
#include "Form.h"

#include <SDL.h>

#include <memory>

#include "Application.h"
#include "WindowHints.h"

using namespace effects;

TForm::TForm(TComponent* AOwner) : TComponent(AOwner) {}

TForm::~TForm() {
    DestroyHandle();
}

void TForm::Caption(const std::string& Value) {
    FCaption = Value;
    if (FHandle) SDL_SetWindowTitle(FHandle, FCaption.c_str());
}

void TForm::ClientWidth(int32_t Value) {
    FClientWidth = Value;
    if (FHandle) SDL_SetWindowSize(FHandle, FClientWidth, FClientHeight);
}

void TForm::ClientHeight(int32_t Value) {
    FClientHeight = Value;
    if (FHandle) SDL_SetWindowSize(FHandle, FClientWidth, FClientHeight);
}

void TForm::Color(TColor Value) {
    FColor = Value;
    Invalidate();
}

void TForm::Invalidate() {
    if (!FHandle) return;
    SDL_Event Event{};
    Event.type = SDL_WINDOWEVENT;
    Event.window.event = SDL_WINDOWEVENT_EXPOSED;
    Event.window.windowID = SDL_GetWindowID(FHandle);
    SDL_PushEvent(&Event);
}

void TForm::Show() {
    if (!FHandle) CreateHandle();
    SDL_ShowWindow(FHandle);
}

void TForm::Close() {
    DestroyHandle();
    // Terminate only sets a flag, which the message loop tests before it waits for the next event.
    if (Application->MainForm() == this) Application->Terminate();
}

void TForm::AfterConstruction() {
    // CreateForm has set the form variable and the main form by now, so an OnCreate handler can
    // use both.
    DoCreate();
}

void TForm::DoCreate() {
    if (FOnCreate) FOnCreate(this);
}

void TForm::Paint() {
    if (FOnPaint) FOnPaint(this);
}

void TForm::CreateHandle() {
    // The designed place also serves a form that should centre on a main form without a window.
    int X = FLeft;
    int Y = FTop;
    TForm* Main = Application->MainForm();
    const bool CentreOnScreen =
        FPosition == poScreenCenter || (FPosition == poMainFormCenter && (!Main || Main == this));
    if (CentreOnScreen) {
        X = SDL_WINDOWPOS_CENTERED;
        Y = SDL_WINDOWPOS_CENTERED;
    } else if (FPosition == poMainFormCenter && Main->FHandle) {
        int MainX = 0, MainY = 0;
        SDL_GetWindowPosition(Main->FHandle, &MainX, &MainY);
        // A main form at 100 and 500 wide puts a form 304 wide at 100 + 196 / 2 = 198.
        X = MainX + (Main->FClientWidth - FClientWidth) / 2;
        Y = MainY + (Main->FClientHeight - FClientHeight) / 2;
    }
    // Created hidden, so that the window manager sees every hint before the window maps.
    FHandle =
        SDL_CreateWindow(FCaption.c_str(), X, Y, FClientWidth, FClientHeight, SDL_WINDOW_HIDDEN);
    if (!FHandle) throw Exception(std::string("Cannot create the window: ") + SDL_GetError());
    SetWindowFunctions(FHandle, FBorderIcons.Contains(biSystemMenu),
                       FBorderIcons.Contains(biMinimize), FBorderIcons.Contains(biMaximize));
    if (Main == this && Application->MainFormOnTaskBar()) ShowOnTaskBar(FHandle);
}

void TForm::DestroyHandle() {
    if (!FHandle) return;
    SDL_DestroyWindow(FHandle);
    // A null handle lets the destructor follow Close without harm, and lets Show create a new
    // window.
    FHandle = nullptr;
}

namespace {
struct TSurfaceFree {
    void operator()(SDL_Surface* Surface) const { SDL_FreeSurface(Surface); }
};
using TSurfacePtr = std::unique_ptr<SDL_Surface, TSurfaceFree>;

// Shows what a paint drew, also when its handler fails half way.
class TPresenter {
public:
    TPresenter(SDL_Window* Window, SDL_Surface* Screen, SDL_Surface* Back)
        : FWindow(Window), FScreen(Screen), FBack(Back) {}
    ~TPresenter() {
        // Without a back surface the paint went straight to the screen surface, which then needs
        // only the update.
        if (FBack) SDL_BlitSurface(FBack, nullptr, FScreen, nullptr);
        SDL_UpdateWindowSurface(FWindow);
    }
    TPresenter(const TPresenter&) = delete;
    TPresenter& operator=(const TPresenter&) = delete;

private:
    SDL_Window* FWindow;
    SDL_Surface* FScreen;
    SDL_Surface* FBack;
};
} // namespace

void TForm::PaintWindow() {
    if (!FHandle) return;
    SDL_Surface* Screen = SDL_GetWindowSurface(FHandle);
    if (!Screen) return;
    TSurfacePtr Back;
    if (FDoubleBuffered) {
        // If this surface cannot be created, Back stays null and the paint falls back to drawing
        // on the screen surface.
        Back.reset(
            SDL_CreateRGBSurfaceWithFormat(0, Screen->w, Screen->h, 32, Screen->format->format));
        if (Back) SDL_SetSurfaceBlendMode(Back.get(), SDL_BLENDMODE_NONE);
    }
    SDL_Surface* Target = Back ? Back.get() : Screen;
    SDL_FillRect(
        Target, nullptr,
        SDL_MapRGB(Target->format, GetRValue(FColor), GetGValue(FColor), GetBValue(FColor)));
    // Declared after Back, so destroyed before it: the presenter still reads the back surface when
    // it blits.
    TPresenter Present(FHandle, Screen, Back.get());
    TSwap<SDL_Surface*> Handle(FCanvas.FHandle, Target);
    Paint();
}

bool TForm::HandleEvent(const SDL_Event& Event) {
    if (Event.type != SDL_WINDOWEVENT || !FHandle ||
        Event.window.windowID != SDL_GetWindowID(FHandle))
        return false;
    switch (Event.window.event) {
    case SDL_WINDOWEVENT_EXPOSED:
        PaintWindow();
        break;
    case SDL_WINDOWEVENT_CLOSE:
        Close();
        break;
    default:
        break;
    }
    // Events of this window that need no action count as handled too, so Dispatch stops asking
    // other forms.
    return true;
}
