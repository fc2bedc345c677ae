// A form: one top-level window with a caption, a fixed client area, a background colour
// and the events that its owner's code hooks into.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "effects/Event.h"
#include "image/Component.h"
#include "image/Graphics.h"

using namespace effects;

struct SDL_Window;
struct SDL_Surface;
union SDL_Event;

// Every object that can send an event is a component here.
using TObject = TComponent;
using TNotifyEvent = TEvent<void(TObject* Sender)>;

enum TBorderIcon : uint8_t { biSystemMenu, biMinimize, biMaximize };

class TBorderIcons {
public:
    constexpr TBorderIcons() = default;
    constexpr TBorderIcons(std::initializer_list<TBorderIcon> Icons) {
        for (TBorderIcon Icon : Icons) FBits = uint8_t(FBits | (1u << Icon));
    }
    constexpr bool Contains(TBorderIcon Icon) const { return (FBits >> Icon) & 1u; }
    friend constexpr bool operator==(TBorderIcons, TBorderIcons) = default;

private:
    uint8_t FBits = 0;
};

// Where the window first appears. poMainFormCenter centres a form on the main form, and
// the main form itself (having none to centre on) on the screen.
enum TPosition : uint8_t { poDesigned, poScreenCenter, poMainFormCenter };

// The canvas of a form. Its handle is the surface that a paint draws on; it exists only
// while the form paints.
class TFormCanvas {
public:
    SDL_Surface* Handle() const { return FHandle; }

private:
    friend class TForm;
    SDL_Surface* FHandle = nullptr;
};

class TForm : public TComponent {
public:
    explicit TForm(TComponent* AOwner);
    ~TForm() override;

    const std::string& Caption() const { return FCaption; }
    void Caption(const std::string& Value);
    int32_t Left() const { return FLeft; }
    void Left(int32_t Value) { FLeft = Value; }
    int32_t Top() const { return FTop; }
    void Top(int32_t Value) { FTop = Value; }
    // The user cannot resize the window; the program can.
    int32_t ClientWidth() const { return FClientWidth; }
    void ClientWidth(int32_t Value);
    int32_t ClientHeight() const { return FClientHeight; }
    void ClientHeight(int32_t Value);
    TColor Color() const { return FColor; }
    void Color(TColor Value);
    TBorderIcons BorderIcons() const { return FBorderIcons; }
    void BorderIcons(TBorderIcons Value) { FBorderIcons = Value; }
    TPosition Position() const { return FPosition; }
    void Position(TPosition Value) { FPosition = Value; }
    // True: a paint is composed off screen and shown in one piece.
    bool DoubleBuffered() const { return FDoubleBuffered; }
    void DoubleBuffered(bool Value) { FDoubleBuffered = Value; }

    TNotifyEvent OnCreate() const { return FOnCreate; }
    void OnCreate(TNotifyEvent Value) { FOnCreate = Value; }
    TNotifyEvent OnPaint() const { return FOnPaint; }
    void OnPaint(TNotifyEvent Value) { FOnPaint = Value; }

    TFormCanvas* Canvas() { return &FCanvas; }
    bool Visible() const { return FHandle != nullptr; }
    // Asks for a paint; it comes from the message loop.
    void Invalidate();

    // Creates the window on first use and shows it.
    void Show();
    // Hides and destroys the window; closing the main form ends the application.
    void Close();
    // Called once the constructors have run, as the application creates the form.
    virtual void AfterConstruction();

protected:
    virtual void DoCreate();
    // Fires OnPaint with the canvas handle set.
    virtual void Paint();

private:
    friend class TApplication;
    void CreateHandle();
    void DestroyHandle();
    // Background, OnPaint, and the result on screen.
    void PaintWindow();
    // True when the event belonged to this form's window.
    bool HandleEvent(const SDL_Event& Event);

    std::string FCaption;
    int32_t FLeft = 0;
    int32_t FTop = 0;
    int32_t FClientWidth = 320;
    int32_t FClientHeight = 240;
    TColor FColor = clBtnFace;
    TBorderIcons FBorderIcons{biSystemMenu, biMinimize, biMaximize};
    TPosition FPosition = poDesigned;
    bool FDoubleBuffered = false;
    TNotifyEvent FOnCreate;
    TNotifyEvent FOnPaint;
    TFormCanvas FCanvas;
    SDL_Window* FHandle = nullptr;
};
