// The demo's one window: on every paint it reads "PenguinsB.jpg", blurs it and shows it.
#pragma once

#include "Form.h"

using namespace effects;

class TForm1 : public TForm {
public:
    // Sets the form's design properties and binds its handlers.
    explicit TForm1(TComponent* AOwner);

    void FormCreate(TObject* Sender);
    void FormPaint(TObject* Sender);
};

extern TForm1* Form1;
