// JPEG through the TurboJPEG API, which reports errors by return value (no longjmp), straight
// to and from the bitmap's BGRA rows.
#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "io/internal/Codecs.h"
#include "io/internal/JpegRestarts.h"
#include "io/internal/JpegStrips.h"
#include "io/internal/Limits.h"
#include "io/internal/Parallel.h"

namespace effects::io {

namespace {

class TJpegHandle {
public:
    explicit TJpegHandle(tjhandle Handle) : FHandle(Handle) {}
    ~TJpegHandle() {
        if (FHandle) tjDestroy(FHandle);
    }
    TJpegHandle(const TJpegHandle&) = delete;
    TJpegHandle& operator=(const TJpegHandle&) = delete;
    tjhandle Get() const { return FHandle; }
    std::string Error() const { return tjGetErrorStr2(FHandle); }

private:
    tjhandle FHandle;
};

const char* SubsamplingName(int Subsampling) {
    switch (Subsampling) {
    case TJSAMP_444:
        return "4:4:4";
    case TJSAMP_422:
        return "4:2:2";
    case TJSAMP_420:
        return "4:2:0";
    case TJSAMP_GRAY:
        return "gray";
    case TJSAMP_440:
        return "4:4:0";
    case TJSAMP_411:
        return "4:1:1";
    default:
        return "unknown subsampling";
    }
}

const char* ColorspaceName(int Colorspace) {
    switch (Colorspace) {
    case TJCS_RGB:
        return "RGB";
    case TJCS_YCbCr:
        return "YCbCr";
    case TJCS_GRAY:
        return "gray";
    case TJCS_CMYK:
        return "CMYK";
    case TJCS_YCCK:
        return "YCCK";
    default:
        return "unknown";
    }
}

// What the segments before the frame header tell.
struct TJpegHead {
    int64_t Width = 0;
    int64_t Height = 0;
    bool Adobe = false; // an APP14 "Adobe" segment: CMYK is stored inverted
    std::vector<std::pair<int, std::vector<uint8_t>>> IccChunks;
};

bool Starts(std::span<const uint8_t> Body, const char* Magic, size_t N) {
    return Body.size() >= N && std::memcmp(Body.data(), Magic, N) == 0;
}

const char ExifMagic[] = "Exif\0\0";
const char XmpMagic[] = "http://ns.adobe.com/xap/1.0/\0";
const char IccMagic[] = "ICC_PROFILE\0";

// Walks the marker segments up to the frame header (SOF0..SOF15 but DHT, JPG, DAC), keeping
// its place, so the walk stays linear in the bytes however they arrive; takes the metadata
// on the way. Returns false when the input ends (or goes wrong) before a frame header.
bool FindFrame(TInput& In, bool Metadata, TJpegHead& H, TMetadata& M) {
    size_t Pos = 2;
    for (;;) {
        std::span<const uint8_t> D = In.Peek(Pos + 9);
        if (D.size() < Pos + 9) return false;
        if (D[Pos] != 0xFF) return false;
        const uint8_t Marker = D[Pos + 1];
        if (Marker == 0xFF) {
            // Fill bytes: skip the whole run that has arrived, not one byte a call.
            ++Pos;
            while (Pos + 2 < D.size() && D[Pos + 1] == 0xFF) ++Pos;
            continue;
        }
        if (Marker >= 0xC0 && Marker <= 0xCF && Marker != 0xC4 && Marker != 0xC8 &&
            Marker != 0xCC) {
            H.Height = D[Pos + 5] << 8 | D[Pos + 6];
            H.Width = D[Pos + 7] << 8 | D[Pos + 8];
            return true;
        }
        if (Marker == 0xD8 || (Marker >= 0xD0 && Marker <= 0xD7) || Marker == 0x01) {
            Pos += 2;
            continue;
        }
        const size_t Length = size_t(D[Pos + 2] << 8 | D[Pos + 3]);
        if (Length < 2) return false;
        if (Marker >= 0xE1 && Marker <= 0xEE) {
            D = In.Peek(Pos + 2 + Length);
            if (D.size() < Pos + 2 + Length) return false;
            const std::span<const uint8_t> Body = D.subspan(Pos + 4, Length - 2);
            if (Marker == 0xEE && Starts(Body, "Adobe", 5)) H.Adobe = true;
            if (Metadata && Marker == 0xE1 && M.Exif.empty() && Starts(Body, ExifMagic, 6))
                M.Exif.assign(Body.begin() + 6, Body.end());
            if (Metadata && Marker == 0xE1 && M.Xmp.empty() && Starts(Body, XmpMagic, 29))
                M.Xmp.assign(Body.begin() + 29, Body.end());
            if (Metadata && Marker == 0xE2 && Starts(Body, IccMagic, 12) && Body.size() >= 14)
                H.IccChunks.emplace_back(Body[12],
                                         std::vector<uint8_t>(Body.begin() + 14, Body.end()));
        }
        Pos += 2 + Length;
    }
}

// The ICC profile from its APP2 chunks in their sequence order; none when one is missing.
std::vector<uint8_t> JoinIcc(std::vector<std::pair<int, std::vector<uint8_t>>>& Chunks) {
    std::sort(Chunks.begin(), Chunks.end(),
              [](const auto& A, const auto& B) { return A.first < B.first; });
    std::vector<uint8_t> Icc;
    for (size_t i = 0; i < Chunks.size(); ++i) {
        if (Chunks[i].first != int(i) + 1) return {};
        Icc.insert(Icc.end(), Chunks[i].second.begin(), Chunks[i].second.end());
    }
    return Icc;
}

// CMYK in place to BGRA: each ink takes its share off white. Adobe's files store the inks
// inverted (255 is no ink), the others as they are.
void CmykToBgra(TBitmap& Bitmap, bool Inverted) {
    for (int32_t y = 0; y < Bitmap.Height(); ++y) {
        uint8_t* P = Bitmap.ScanLine(y);
        for (int32_t x = 0; x < Bitmap.Width(); ++x, P += 4) {
            unsigned C = P[0], Mg = P[1], Ye = P[2], K = P[3];
            if (!Inverted) C = 255 - C, Mg = 255 - Mg, Ye = 255 - Ye, K = 255 - K;
            P[0] = static_cast<uint8_t>((Ye * K + 127) / 255);
            P[1] = static_cast<uint8_t>((Mg * K + 127) / 255);
            P[2] = static_cast<uint8_t>((C * K + 127) / 255);
            P[3] = 0xFF;
        }
    }
}

void AppendSegment(std::vector<uint8_t>& Out, uint8_t Marker, const char* Magic, size_t MagicSize,
                   const uint8_t* Data, size_t Size, const uint8_t* Extra = nullptr,
                   size_t ExtraSize = 0) {
    const size_t Length = 2 + MagicSize + ExtraSize + Size;
    Out.push_back(0xFF);
    Out.push_back(Marker);
    Out.push_back(static_cast<uint8_t>(Length >> 8));
    Out.push_back(static_cast<uint8_t>(Length));
    Out.insert(Out.end(), Magic, Magic + MagicSize);
    if (ExtraSize) Out.insert(Out.end(), Extra, Extra + ExtraSize);
    Out.insert(Out.end(), Data, Data + Size);
}

// The APP1 and APP2 segments that carry the metadata, in the order they are written.
std::vector<uint8_t> MetadataSegments(const TMetadata& M) {
    std::vector<uint8_t> Out;
    Out.reserve(M.Exif.size() + M.Xmp.size() + M.Icc.size() + 1024);
    // A segment holds at most 65533 bytes: EXIF or XMP larger than that cannot go in a JPEG.
    if (!M.Exif.empty() && M.Exif.size() + 6 <= 65533)
        AppendSegment(Out, 0xE1, ExifMagic, 6, M.Exif.data(), M.Exif.size());
    if (!M.Xmp.empty() && M.Xmp.size() + 29 <= 65533)
        AppendSegment(Out, 0xE1, XmpMagic, 29, reinterpret_cast<const uint8_t*>(M.Xmp.data()),
                      M.Xmp.size());
    // An ICC profile is cut into numbered APP2 chunks.
    constexpr size_t IccChunk = 65533 - 14;
    const size_t Chunks = (M.Icc.size() + IccChunk - 1) / IccChunk;
    if (Chunks <= 255)
        for (size_t c = 0; c < Chunks; ++c) {
            const uint8_t Seq[2] = {static_cast<uint8_t>(c + 1), static_cast<uint8_t>(Chunks)};
            const size_t From = c * IccChunk;
            AppendSegment(Out, 0xE2, IccMagic, 12, M.Icc.data() + From,
                          std::min(IccChunk, M.Icc.size() - From), Seq, 2);
        }
    return Out;
}

struct TFreeJpeg {
    void operator()(unsigned char* B) const { tjFree(B); }
};

// A JPEG in TurboJPEG's memory.
struct TCompressed {
    std::unique_ptr<unsigned char, TFreeJpeg> Bytes;
    unsigned long Size = 0;
    std::span<const uint8_t> View() const { return {Bytes.get(), Size}; }
};

// Rows [Y, Y + Rows) of the bitmap as a JPEG of their own, without options but the
// environment's (TurboJPEG reads TJ_OPTIMIZE, TJ_RESTART and the like).
TCompressed Compress(const TBitmap& Bitmap, int32_t Y, int32_t Rows, int Subsampling, int Quality,
                     const std::string& Path) {
    TJpegHandle H(tjInitCompress());
    if (!H.Get()) throw EImageFile("cannot encode '" + Path + "': " + tjGetErrorStr2(nullptr));
    const bool Gray = Bitmap.PixelFormat() == pf8bit;
    unsigned char* Buffer = nullptr;
    TCompressed C;
    const int Rc =
        tjCompress2(H.Get(), Bitmap.ScanLine(Y), Bitmap.Width(), static_cast<int>(Bitmap.Stride()),
                    Rows, Gray ? TJPF_GRAY : TJPF_BGRX, &Buffer, &C.Size, Subsampling, Quality, 0);
    C.Bytes.reset(Buffer);
    if (Rc != 0) throw EImageFile("cannot encode JPEG '" + Path + "': " + H.Error());
    return C;
}

} // namespace

void DecodeJpeg(TDecodeJob& Job) {
    TInput& In = Job.In;
    const std::string& Path = In.Name();
    TJpegHead Head;
    TImageInfo& I = Job.Info;
    // Segments (and fill bytes) before the frame header are metadata: the allowance is all
    // they may take.
    In.Bound(StreamAllowance, "with no JPEG frame header in them");
    if (FindFrame(In, Job.Options.Metadata, Head, I.Metadata)) {
        CheckPixelLimit(Head.Width, Head.Height, Job.Options.MaxPixels, Path);
        // Entropy-coded data can exceed the raw samples a little; progressive scans add
        // more. Eight bytes a pixel bounds any real file.
        In.Bound(In.Position() + 8 * (Head.Width + 16) * (Head.Height + 16) + StreamAllowance,
                 "more than a " + std::to_string(Head.Width) + " x " + std::to_string(Head.Height) +
                     " JPEG can hold");
    }
    I.Metadata.Icc = JoinIcc(Head.IccChunks);
    const std::span<const uint8_t> Data = In.Rest();
    TJpegHandle H(tjInitDecompress());
    if (!H.Get()) throw EImageFile("cannot decode '" + Path + "': " + tjGetErrorStr2(nullptr));
    int Width = 0, Height = 0, Subsampling = 0, Colorspace = 0;
    if (tjDecompressHeader3(H.Get(), Data.data(), static_cast<unsigned long>(Data.size()), &Width,
                            &Height, &Subsampling, &Colorspace) != 0)
        throw EImageFile("cannot decode JPEG '" + Path + "': " + H.Error());
    CheckPixelLimit(Width, Height, Job.Options.MaxPixels, Path);

    const bool Cmyk = Colorspace == TJCS_CMYK || Colorspace == TJCS_YCCK;
    PrepareBitmap(Job.Bitmap, Width, Height, Job.Options);
    TBitmap& Bitmap = Job.Bitmap;
    const int PixelFormat = Cmyk ? TJPF_CMYK : TJPF_BGRA;
    // A file in restart segments of whole MCU rows is decoded in groups of them on several
    // threads; anything such a decode doubts goes to the whole decode below, which reports it.
    bool Done = false;
    if (Job.Options.Threads != 1)
        if (const std::optional<TJpegRestarts> R = FindJpegRestarts(Data);
            R && R->Width == Width && R->Height == Height && R->Segments() > 1) {
            const unsigned Threads = ThreadsFor(R->Segments(), Job.Options.Threads);
            Done = Threads > 1 && DecodeJpegRestarts(Data, *R, Bitmap.ScanLine(0), Bitmap.Stride(),
                                                     PixelFormat, Threads);
        }
    // A warning (such as a truncated file) stops the decoding: a half picture is no result.
    if (!Done && tjDecompress2(H.Get(), Data.data(), static_cast<unsigned long>(Data.size()),
                               Bitmap.ScanLine(0), Width, static_cast<int>(Bitmap.Stride()), Height,
                               PixelFormat, TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS) != 0)
        throw EImageFile(
            "cannot decode JPEG '" + Path + "': " + H.Error() +
            (tjGetErrorCode(H.Get()) == TJERR_WARNING ? " (damaged or incomplete data)" : ""));
    if (Cmyk) CmykToBgra(Bitmap, Head.Adobe);

    I.Format = TFileFormat::Jpeg;
    I.HasAlpha = false;
    I.Description =
        std::string("8-bit ") + ColorspaceName(Colorspace) + " " + SubsamplingName(Subsampling);
    if (Cmyk) {
        I.Notes.push_back(std::string(ColorspaceName(Colorspace)) + " converted to RGB" +
                          (Head.Adobe ? " (Adobe inverted inks)" : ""));
        // A CMYK profile does not describe the RGB pixels: it would mislead every reader.
        if (!I.Metadata.Icc.empty()) {
            I.Metadata.Icc.clear();
            I.Notes.push_back("its CMYK colour profile dropped");
        }
    }
}

void EncodeJpeg(const TBitmap& Bitmap, const TSaveOptions& Options, const std::string& Path,
                std::vector<uint8_t>& Out) {
    const int Quality = Options.Quality;
    const bool Gray = Bitmap.PixelFormat() == pf8bit;
    // Full chroma resolution at high quality, as common tools do; 4:2:0 below.
    const int Subsampling = Gray ? TJSAMP_GRAY : (Quality >= 90 ? TJSAMP_444 : TJSAMP_420);
    const std::vector<uint8_t> Segments = MetadataSegments(Options.Metadata);
    const int32_t Height = Bitmap.Height();
    const int32_t StripRows =
        JpegStripRows(Bitmap.Width(), Height, tjMCUWidth[Subsampling], tjMCUHeight[Subsampling]);
    if (StripRows < Height) {
        // Strips on all the cores the options allow, joined by restart markers.
        std::vector<TCompressed> Strips((size_t(Height) + StripRows - 1) / size_t(StripRows));
        ParallelFor(Strips.size(), ThreadsFor(Strips.size(), Options.Threads), [&](size_t i) {
            const auto Y = static_cast<int32_t>(i) * StripRows;
            Strips[i] =
                Compress(Bitmap, Y, std::min(StripRows, Height - Y), Subsampling, Quality, Path);
        });
        std::vector<std::span<const uint8_t>> Views;
        Views.reserve(Strips.size());
        for (const TCompressed& S : Strips) Views.push_back(S.View());
        // Strips that do not fit together (TurboJPEG told by the environment to write
        // progressive files, optimised tables or restart markers of its own) are written
        // again as one.
        if (JoinJpegStrips(Views, StripRows, Segments, Out)) return;
    }

    const TCompressed Whole = Compress(Bitmap, 0, Height, Subsampling, Quality, Path);
    const unsigned char* Buffer = Whole.Bytes.get();
    const size_t Size = Whole.Size;
    // The metadata segments go right after SOI and the JFIF segment TurboJPEG writes.
    size_t Head = 2;
    if (Size >= 6 && Buffer[2] == 0xFF && Buffer[3] == 0xE0)
        Head = std::min(Size, 4 + size_t(Buffer[4] << 8 | Buffer[5]));
    Out.clear();
    Out.reserve(Size + Segments.size());
    Out.assign(Buffer, Buffer + Head);
    Out.insert(Out.end(), Segments.begin(), Segments.end());
    Out.insert(Out.end(), Buffer + Head, Buffer + Size);
}

} // namespace effects::io
