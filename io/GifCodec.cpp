// GIF through giflib, read only: the first frame on its canvas, with its transparency, read
// a record at a time from the input (giflib's whole-file reader would hold every frame).
#include <gif_lib.h>

#include <cstring>
#include <exception>

#include "io/internal/Codecs.h"
#include "io/internal/Limits.h"

namespace effects::io {

namespace {

struct TGifContext {
    TInput* In;
    std::exception_ptr Failure;
};

int OnGifRead(GifFileType* Gif, GifByteType* Out, int Count) {
    auto* C = static_cast<TGifContext*>(Gif->UserData);
    try {
        return static_cast<int>(C->In->Read(Out, static_cast<size_t>(Count)));
    } catch (...) {
        C->Failure = std::current_exception();
        return 0;
    }
}

struct TGifFile {
    GifFileType* Gif;
    ~TGifFile() {
        int Error;
        if (Gif) DGifCloseFile(Gif, &Error);
    }
};

} // namespace

void DecodeGif(TDecodeJob& Job) {
    TInput& In = Job.In;
    const std::string& Name = In.Name();
    TGifContext C{&In, nullptr};
    int Error = 0;
    TGifFile File{DGifOpen(&C, OnGifRead, &Error)};
    const auto Fail = [&](int Code) {
        if (C.Failure) std::rethrow_exception(C.Failure);
        const char* Why = GifErrorString(Code);
        throw EImageFile("cannot decode GIF '" + Name + "': " +
                         (Code == D_GIF_ERR_READ_FAILED || Code == D_GIF_ERR_EOF_TOO_SOON
                              ? "the file is truncated"
                          : Why ? Why
                                : "damaged data"));
    };
    if (!File.Gif) Fail(Error);
    GifFileType* Gif = File.Gif;
    CheckPixelLimit(Gif->SWidth, Gif->SHeight, Job.Options.MaxPixels, Name);
    // LZW codes of at most 12 bits a pixel, in blocks of 255, for the canvas and a frame,
    // plus the allowance for extensions.
    const auto BoundFor = [&](int64_t FramePixels) {
        In.Bound(2 * (int64_t(Gif->SWidth) * Gif->SHeight + FramePixels) + StreamAllowance,
                 "more than a " + std::to_string(Gif->SWidth) + " x " +
                     std::to_string(Gif->SHeight) + " GIF can hold");
    };
    BoundFor(0);

    int Transparent = NO_TRANSPARENT_COLOR;
    int Frames = 0;
    bool More = false;
    TImageInfo& I = Job.Info;
    for (;;) {
        GifRecordType Type;
        if (DGifGetRecordType(Gif, &Type) == GIF_ERROR) {
            if (Frames > 0) break; // what follows the first frame is not needed
            Fail(Gif->Error);
        }
        if (Type == TERMINATE_RECORD_TYPE) break;
        if (Type == EXTENSION_RECORD_TYPE) {
            int Code;
            GifByteType* Ext;
            if (DGifGetExtension(Gif, &Code, &Ext) == GIF_ERROR) Fail(Gif->Error);
            if (Code == GRAPHICS_EXT_FUNC_CODE && Ext && Frames == 0) {
                GraphicsControlBlock Gcb;
                if (DGifExtensionToGCB(Ext[0], Ext + 1, &Gcb) == GIF_OK)
                    Transparent = Gcb.TransparentColor;
            }
            while (Ext)
                if (DGifGetExtensionNext(Gif, &Ext) == GIF_ERROR) Fail(Gif->Error);
            continue;
        }
        if (Type != IMAGE_DESC_RECORD_TYPE) continue;
        if (Frames > 0) {
            More = true; // a second frame: the first is all we read
            break;
        }
        if (DGifGetImageDesc(Gif) == GIF_ERROR) Fail(Gif->Error);
        const GifImageDesc& D = Gif->Image;
        CheckPixelLimit(D.Width, D.Height, Job.Options.MaxPixels, Name);
        BoundFor(int64_t(D.Width) * D.Height);
        const ColorMapObject* Map = D.ColorMap ? D.ColorMap : Gif->SColorMap;
        if (!Map) throw EImageFile("cannot decode GIF '" + Name + "': it has no colour table");

        // The canvas starts transparent; the frame is cut to it.
        PrepareBitmap(Job.Bitmap, Gif->SWidth, Gif->SHeight, Job.Options);
        TBitmap& B = Job.Bitmap;
        const bool Covers = D.Left == 0 && D.Top == 0 && D.Width >= Gif->SWidth &&
                            D.Height >= Gif->SHeight;
        if (!Covers)
            for (int32_t y = 0; y < B.Height(); ++y)
                std::memset(B.ScanLine(y), 0, 4 * static_cast<size_t>(B.Width()));
        // Every index to its BGRA pixel: the transparent one to alpha 0 (what the canvas
        // holds there), an index past the table to opaque black, as common readers show it.
        uint32_t Table[256];
        for (int i = 0; i < 256; ++i) {
            const uint8_t Bgra[4] = {i < Map->ColorCount ? Map->Colors[i].Blue : uint8_t(0),
                                  i < Map->ColorCount ? Map->Colors[i].Green : uint8_t(0),
                                  i < Map->ColorCount ? Map->Colors[i].Red : uint8_t(0), 0xFF};
            std::memcpy(&Table[i], Bgra, 4);
        }
        if (Transparent >= 0 && Transparent < 256) Table[Transparent] = 0;
        std::vector<GifPixelType> Line(static_cast<size_t>(D.Width));
        // Interlaced frames come in four passes: every 8th row from 0, from 4, every 4th
        // from 2, every 2nd from 1.
        static const int Start[] = {0, 4, 2, 1}, Step[] = {8, 8, 4, 2};
        bool UsedTransparent = false;
        const int Last = std::max(0, std::min(D.Width, Gif->SWidth - D.Left));
        for (int Pass = D.Interlace ? 0 : 3; Pass < 4; ++Pass)
            for (int Row = D.Interlace ? Start[Pass] : 0; Row < D.Height;
                 Row += D.Interlace ? Step[Pass] : 1) {
                if (DGifGetLine(Gif, Line.data(), D.Width) == GIF_ERROR) Fail(Gif->Error);
                const int Y = D.Top + Row;
                if (Y >= Gif->SHeight || Last == 0) continue;
                uint8_t* __restrict Out = B.ScanLine(Y) + 4 * size_t(D.Left);
                const GifPixelType* __restrict Indices = Line.data();
                for (int x = 0; x < Last; ++x) std::memcpy(Out + 4 * x, &Table[Indices[x]], 4);
                if (!UsedTransparent && Transparent >= 0)
                    UsedTransparent = std::memchr(Indices, Transparent, size_t(Last)) != nullptr;
            }
        I.HasAlpha = UsedTransparent || !Covers;
        I.Description = std::to_string(Map->BitsPerPixel) + "-bit palette" +
                        (Transparent != NO_TRANSPARENT_COLOR ? " with transparency" : "");
        ++Frames;
    }
    if (Frames == 0) throw EImageFile("cannot decode GIF '" + Name + "': it has no picture");
    I.Format = TFileFormat::Gif;
    if (More) I.Notes.push_back("read the first frame of an animation");
}

} // namespace effects::io
