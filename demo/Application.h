// The application object: starts the window system, creates the forms it owns and runs
// the message loop until the main form closes.
#pragma once

#include "Form.h"

using namespace effects;

class TApplication : public TComponent {
public:
    explicit TApplication(TComponent* AOwner);
    ~TApplication() override;

    // Starts the window system. Raises Exception when there is no display to show on.
    void Initialize();
    // The main form's own window is the one the task bar shows (on X11 every top-level
    // window is, so this is recorded only).
    bool MainFormOnTaskBar() const { return FMainFormOnTaskBar; }
    void MainFormOnTaskBar(bool Value) { FMainFormOnTaskBar = Value; }
    // The first form created becomes the main form.
    template <class T> void CreateForm(T*& Reference) {
        Reference = new T(this);
        if (!FMainForm) FMainForm = Reference;
        Reference->AfterConstruction();
    }
    TForm* MainForm() const { return FMainForm; }
    // Shows the main form and dispatches window events until it closes.
    void Run();
    void Terminate() { FTerminated = true; }
    // What a failing event handler ends in: reported, and the loop goes on.
    virtual void HandleException(const std::exception& E);

private:
    void Dispatch(const SDL_Event& Event);

    TForm* FMainForm = nullptr;
    bool FMainFormOnTaskBar = false;
    bool FTerminated = false;
    bool FStarted = false;
};

extern TApplication* Application;
