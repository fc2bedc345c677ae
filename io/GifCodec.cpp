// GIF through giflib, read only: the first frame on its canvas, with its transparency, and
// the ICC profile and XMP packet of application extensions, read a record at a time from
// the input (giflib's whole-file reader would hold every frame).
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "io/internal/Codecs.h"
#include "io/internal/IccProfile.h"
#include "io/internal/Limits.h"

namespace effects::io {

namespace {

struct TGifContext {
    TInput* In;
    std::exception_ptr Failure;
    bool Short = false; // the file ended before a read giflib asked for: it is cut
};

int OnGifRead(GifFileType* Gif, GifByteType* Out, int Count) {
    auto* C = static_cast<TGifContext*>(Gif->UserData);
    try {
        const size_t Got = C->In->Read(Out, static_cast<size_t>(Count));
        C->Short = C->Short || Got < static_cast<size_t>(Count);
        return static_cast<int>(Got);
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

// An ICC profile or an XMP packet in an application extension, gathered from its
// sub-blocks. A profile is the sub-blocks' data joined. XMP's sub-blocks are the packet's
// own bytes, each length byte one of them, and end in a ramp (0x01, 0xFF, 0xFE ... 0x01,
// 0x00, then the ending 0x00) that leads any reading back to the end: the bytes with their
// length bytes, less the ramp, are the packet.
class TMetadataBlock {
public:
    enum TKind { None, Icc, Xmp };
    explicit TMetadataBlock(TKind Kind) : FKind(Kind) {}
    void Add(const GifByteType* Sub) {
        if (FKind == None || FOver) return;
        const size_t N = Sub[0];
        const size_t Most = static_cast<size_t>(MaxMetadataBytes) + (FKind == Xmp ? RampBytes : 0);
        if (FBytes.size() + N + (FKind == Xmp) > Most) {
            FOver = true;
            FBytes = {};
            return;
        }
        if (FKind == Xmp) FBytes.push_back(Sub[0]);
        FBytes.insert(FBytes.end(), Sub + 1, Sub + 1 + N);
    }
    void Cut(TImageInfo& I) const {
        if (FKind != None) I.Notes.push_back(LeftOut() + "the file ends inside it");
    }
    void Finish(TImageInfo& I) {
        if (FKind == None) return;
        const std::string LeftOut = this->LeftOut();
        if (FOver) {
            I.Notes.push_back(LeftOut + "it is over " + std::to_string(MaxMetadataBytes >> 20) +
                              " MiB, the most one metadata item may take");
            return;
        }
        if (FKind == Icc) {
            if (const std::optional<std::string> Fault =
                    IccHeaderFault(FBytes.data(), FBytes.size()))
                I.Notes.push_back(LeftOut + "it " + *Fault);
            else
                I.Metadata.Icc = std::move(FBytes);
            return;
        }
        bool Ramp = FBytes.size() >= RampBytes && FBytes[FBytes.size() - RampBytes] == 1;
        for (size_t i = 1; Ramp && i < RampBytes; ++i)
            Ramp = FBytes[FBytes.size() - RampBytes + i] == 256 - i;
        if (!Ramp) {
            I.Notes.push_back(LeftOut + "its GIF extension lacks the closing ramp of bytes");
            return;
        }
        I.Metadata.Xmp.assign(FBytes.begin(), FBytes.end() - RampBytes);
    }

private:
    static constexpr size_t RampBytes = 257;
    std::string LeftOut() const {
        return FKind == Icc ? "ICC profile left out: " : "XMP left out: ";
    }
    TKind FKind;
    bool FOver = false;
    std::vector<uint8_t> FBytes;
};

// What an application extension holds, by its 11-byte identifier; only the first of each.
TMetadataBlock::TKind KindOf(const GifByteType* Ext, bool& IccSeen, bool& XmpSeen) {
    if (!Ext || Ext[0] != 11) return TMetadataBlock::None;
    if (std::memcmp(Ext + 1, "ICCRGBG1012", 11) == 0 && !IccSeen) {
        IccSeen = true;
        return TMetadataBlock::Icc;
    }
    if (std::memcmp(Ext + 1, "XMP DataXMP", 11) == 0 && !XmpSeen) {
        XmpSeen = true;
        return TMetadataBlock::Xmp;
    }
    return TMetadataBlock::None;
}

} // namespace

// The most a cut file's missing rows may cost to fill.
constexpr int64_t MaxFilledBytes = int64_t(64) << 20;

void DecodeGif(TDecodeJob& Job) {
    TInput& In = Job.In;
    const std::string& Name = In.Name();
    TGifContext C{&In, nullptr, false};
    int Error = 0;
    TGifFile File{DGifOpen(&C, OnGifRead, &Error)};
    const auto Fail = [&](int Code) {
        if (C.Failure) std::rethrow_exception(C.Failure);
        const char* Why = GifErrorString(Code);
        throw EImageFile("cannot decode GIF '" + Name + "': " +
                         (C.Short || Code == D_GIF_ERR_READ_FAILED || Code == D_GIF_ERR_EOF_TOO_SOON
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
    bool IccSeen = false, XmpSeen = false; // the first extension of each is the file's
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
            if (DGifGetExtension(Gif, &Code, &Ext) == GIF_ERROR) {
                if (Frames > 0) break;
                Fail(Gif->Error);
            }
            if (Code == GRAPHICS_EXT_FUNC_CODE && Ext && Frames == 0) {
                GraphicsControlBlock Gcb;
                if (DGifExtensionToGCB(Ext[0], Ext + 1, &Gcb) == GIF_OK)
                    Transparent = Gcb.TransparentColor;
            }
            TMetadataBlock Block(Code == APPLICATION_EXT_FUNC_CODE && Job.Options.Metadata
                                     ? KindOf(Ext, IccSeen, XmpSeen)
                                     : TMetadataBlock::None);
            bool Cut = false;
            while (Ext) {
                if (DGifGetExtensionNext(Gif, &Ext) == GIF_ERROR) {
                    Cut = true;
                    break;
                }
                if (Ext) Block.Add(Ext);
            }
            if (Cut) {
                if (Frames == 0) Fail(Gif->Error);
                Block.Cut(I); // the picture is whole; what follows it is not needed
                break;
            }
            Block.Finish(I);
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
        // Without any colour table the format leaves the colours to the reader: index 0
        // black and 1 white (what vips shows; the rest black, as past any table), so a
        // two-colour picture stays readable.
        static const GifColorType BlackWhite[2] = {{0, 0, 0}, {255, 255, 255}};
        const ColorMapObject* Map = D.ColorMap ? D.ColorMap : Gif->SColorMap;
        const GifColorType* Colors = Map ? Map->Colors : BlackWhite;
        const int Count = Map ? Map->ColorCount : 2;
        if (!Map) I.Notes.push_back("no colour table: read as black and white");

        // The canvas starts transparent; the frame is cut to it. New storage is already
        // zero and stays unwritten outside the rows decoded; a lent bitmap is cleared where
        // the frame does not write.
        const bool Zeroed = PrepareBitmap(Job.Bitmap, Gif->SWidth, Gif->SHeight, Job.Options);
        TBitmap& B = Job.Bitmap;
        const size_t RowBytes = 4 * static_cast<size_t>(B.Width());
        const int Left = std::min(D.Left, Gif->SWidth);
        const int Last = std::max(0, std::min(D.Width, Gif->SWidth - D.Left));
        const int Top = std::min(D.Top, Gif->SHeight);
        const int64_t Bottom = std::min<int64_t>(int64_t(D.Top) + D.Height, Gif->SHeight);
        if (!Zeroed)
            for (int32_t y = 0; y < B.Height(); ++y)
                if (y < Top || y >= Bottom) std::memset(B.ScanLine(y), 0, RowBytes);
        const bool Covers =
            D.Left == 0 && D.Top == 0 && D.Width >= Gif->SWidth && D.Height >= Gif->SHeight;
        // Every index to its BGRA pixel: the transparent one to alpha 0 (what the canvas
        // holds there), an index past the table to opaque black, as vips shows it
        // (ImageMagick refuses the file).
        uint32_t Table[256];
        for (int i = 0; i < 256; ++i) {
            const GifColorType Colour = i < Count ? Colors[i] : GifColorType{0, 0, 0};
            const uint8_t Bgra[4] = {Colour.Blue, Colour.Green, Colour.Red, 0xFF};
            std::memcpy(&Table[i], Bgra, 4);
        }
        if (Transparent >= 0 && Transparent < 256) Table[Transparent] = 0;
        std::vector<GifPixelType> Line(static_cast<size_t>(D.Width));
        // Interlaced frames come in four passes: every 8th row from 0, from 4, every 4th
        // from 2, every 2nd from 1.
        static const int Start[] = {0, 4, 2, 1}, Step[] = {8, 8, 4, 2};
        const auto EachRow = [&](auto&& Visit) {
            int64_t Index = 0;
            for (int Pass = D.Interlace ? 0 : 3; Pass < 4; ++Pass)
                for (int Row = D.Interlace ? Start[Pass] : 0; Row < D.Height;
                     Row += D.Interlace ? Step[Pass] : 1)
                    if (!Visit(Index++, Row)) return;
        };
        bool UsedTransparent = false, PastTable = false;
        int64_t RowsRead = 0;
        EachRow([&](int64_t, int Row) {
            if (DGifGetLine(Gif, Line.data(), D.Width) == GIF_ERROR) {
                // A cut file keeps the rows it holds, as far as they go; one that holds
                // none, or is damaged rather than cut, is refused. So is one whose missing
                // rows would cost more than 64 MiB to fill: a few kilobytes must not make
                // a picture of hundreds of megabytes.
                const int64_t Missing = (int64_t(D.Height) - RowsRead) * Gif->SWidth * 4;
                if (C.Failure || RowsRead == 0 || !C.Short || Missing > MaxFilledBytes)
                    Fail(Gif->Error);
                return false;
            }
            ++RowsRead;
            const int Y = D.Top + Row;
            if (Y >= Gif->SHeight) return true;
            uint8_t* Whole = B.ScanLine(Y);
            if (!Zeroed) {
                std::memset(Whole, 0, 4 * size_t(Left));
                std::memset(Whole + 4 * (size_t(Left) + size_t(Last)), 0,
                            RowBytes - 4 * (size_t(Left) + size_t(Last)));
            }
            uint8_t* __restrict Out = Whole + 4 * size_t(Left);
            const GifPixelType* __restrict Indices = Line.data();
            int Highest = 0;
            for (int x = 0; x < Last; ++x) {
                std::memcpy(Out + 4 * x, &Table[Indices[x]], 4);
                Highest = std::max<int>(Highest, Indices[x]);
            }
            PastTable = PastTable || Highest >= Count;
            if (!UsedTransparent && Transparent >= 0)
                UsedTransparent = std::memchr(Indices, Transparent, size_t(Last)) != nullptr;
            return true;
        });
        const int64_t Rows = D.Height;
        if (RowsRead < Rows) {
            // The rows never reached are the canvas's: transparent.
            if (!Zeroed)
                EachRow([&](int64_t Index, int Row) {
                    if (Index >= RowsRead && D.Top + Row < Gif->SHeight)
                        std::memset(B.ScanLine(D.Top + Row), 0, RowBytes);
                    return true;
                });
            I.Notes.push_back("truncated: " + std::to_string(RowsRead) + " of " +
                              std::to_string(Rows) + " rows read, the rest left transparent");
        }
        if (PastTable) I.Notes.push_back("colour indexes past its table read as black");
        I.HasAlpha = UsedTransparent || !Covers || RowsRead < Rows;
        I.Description = (Map ? std::to_string(Map->BitsPerPixel) + "-bit palette"
                             : std::string("palette without a colour table")) +
                        (Transparent != NO_TRANSPARENT_COLOR ? " with transparency" : "");
        ++Frames;
        if (RowsRead < Rows) break; // nothing follows a cut
    }
    if (Frames == 0) throw EImageFile("cannot decode GIF '" + Name + "': it has no picture");
    I.Format = TFileFormat::Gif;
    if (More) I.Notes.push_back("read the first frame of an animation");
}

} // namespace effects::io
