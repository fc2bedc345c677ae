#include "Unit1.h"

#include <memory>

#include "DrawSurface.h"
#include "Picture.h"
#include "StreamAdapter.h"
#include "effects/Effects.h"

using namespace effects;

TForm1* Form1 = nullptr;

TForm1::TForm1(TComponent* AOwner) : TForm(AOwner) {
    Left(439);
    Top(153);
    ClientWidth(304);
    ClientHeight(237);
    BorderIcons({biSystemMenu});
    Caption("Form1");
    Color(clBtnFace);
    Position(poMainFormCenter);
    OnCreate(TNotifyEvent::Bind<&TForm1::FormCreate>(this));
    OnPaint(TNotifyEvent::Bind<&TForm1::FormPaint>(this));
}

void TForm1::FormCreate(TObject* /*Sender*/) {
    Caption("GDI+  ガウシアンぼかし TEffects");
    DoubleBuffered(true);
}

// Everything is made afresh on each paint and let go in a fixed order; the owning
// pointers also let it go when something on the way raises.
void TForm1::FormPaint(TObject* /*Sender*/) {
    auto Image = std::make_unique<TPicture>("PenguinsB.jpg");
    const int32_t W = Image->Width();
    const int32_t H = Image->Height();
    auto Bitmap1 = std::make_unique<TBitmap>();
    Bitmap1->SetSize(W, H);
    auto BitmapGraphics = std::make_unique<TDrawSurface>(Bitmap1->Canvas());
    BitmapGraphics->DrawImage(*Image, 0, 0);
    auto Bitmap2 = std::make_unique<TBitmap>();
    auto Stream = std::make_unique<TMemoryStream>();
    std::unique_ptr<TEffects> Effects;
    {
        Bitmap2->SetSize(W, H);
        Effects = std::make_unique<TEffects>(this);
        Effects->Blur(Bitmap1.get(), Bitmap2.get(), AllChannels, TRadius(5));
        // A bitmap without pixels has no BMP image (saving one raises): the stream stays
        // empty and the picture read from it is empty, so the paint shows the background.
        if (!Bitmap2->Empty()) Bitmap2->SaveToStream(Stream.get());
    }
    Bitmap2.reset();
    Image.reset();
    BitmapGraphics.reset();
    auto WindowGraphics = std::make_unique<TDrawSurface>(Canvas()->Handle());
    auto StreamImage =
        std::make_unique<TPicture>(std::make_shared<TStreamAdapter>(Stream.get(), soReference));
    WindowGraphics->DrawImage(*StreamImage, 10, 10);
    Stream.reset();
    Bitmap1.reset();
    WindowGraphics.reset();
    StreamImage.reset();
    Effects.reset();
}
