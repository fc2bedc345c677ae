// JPEG straight to and from the bitmap's BGRA rows: written through the TurboJPEG API, which
// reports errors by return value; read through libjpeg's own (the library TurboJPEG wraps),
// whose message hook sees each warning as it comes.
#include <turbojpeg.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include <jerror.h>
#include <jpeglib.h>

#include "io/internal/Codecs.h"
#include "io/internal/JpegEncode.h"
#include "io/internal/JpegRead.h"
#include "io/internal/JpegRestarts.h"
#include "io/internal/JpegStrips.h"
#include "io/internal/Limits.h"
#include "io/internal/Parallel.h"
#include "io/internal/RowConvert.h"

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

// The whole picture, row y to Pixels + y * Pitch, in Space (libjpeg's BGRA or CMYK). False
// on an error or a cut (E says which); warnings are in E.
bool DecodeWhole(std::span<const uint8_t> Data, TJpegErrors& E, J_COLOR_SPACE Space,
                 uint8_t* Pixels, size_t Pitch, JDIMENSION Width, JDIMENSION Height) {
    jpeg_decompress_struct D;
    InitJpegErrors(D, E, true);
    if (setjmp(E.Jump)) {
        jpeg_destroy_decompress(&D);
        return false;
    }
    jpeg_create_decompress(&D);
    D.progress = &E.Progress;
    jpeg_mem_src(&D, Data.data(), static_cast<unsigned long>(Data.size()));
    jpeg_read_header(&D, TRUE);
    D.out_color_space = Space;
    D.dct_method = JDCT_ISLOW; // TurboJPEG's and djpeg's default: the same pixels as theirs
    D.do_fancy_upsampling = TRUE;
    jpeg_start_decompress(&D);
    if (D.output_width != Width || D.output_height != Height) {
        std::snprintf(E.Error, sizeof E.Error, "its frame changed between two readings");
        std::longjmp(E.Jump, 1);
    }
    JSAMPROW Rows[32];
    while (D.output_scanline < D.output_height) {
        const JDIMENSION N = std::min<JDIMENSION>(32, D.output_height - D.output_scanline);
        for (JDIMENSION i = 0; i < N; ++i) Rows[i] = Pixels + size_t(D.output_scanline + i) * Pitch;
        jpeg_read_scanlines(&D, Rows, N);
    }
    jpeg_finish_decompress(&D);
    jpeg_destroy_decompress(&D);
    return true;
}

// CMYK in place to BGRA: each ink takes its share off white. Adobe's files store the inks
// inverted (255 is no ink), the others as they are.
void CmykToBgra(TBitmap& Bitmap, bool Inverted) {
    for (int32_t y = 0; y < Bitmap.Height(); ++y)
        CmykRowToBgra(Bitmap.ScanLine(y), static_cast<size_t>(Bitmap.Width()), Inverted);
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

} // namespace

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

// Auto is full chroma resolution at high quality, as common tools do, 4:2:0 below; a gray
// bitmap is written gray whatever they say.
int ChosenSubsampling(bool Gray, const TSaveOptions& Options) {
    if (Gray) return TJSAMP_GRAY;
    switch (Options.Subsampling) {
    case TSubsampling::S444:
        return TJSAMP_444;
    case TSubsampling::S422:
        return TJSAMP_422;
    case TSubsampling::S420:
        return TJSAMP_420;
    case TSubsampling::Auto:
        break;
    }
    return Options.Quality >= 90 ? TJSAMP_444 : TJSAMP_420;
}

TCompressed CompressJpegRows(const uint8_t* Pixels, int32_t Width, size_t Pitch, int32_t Rows,
                             bool Gray, int Subsampling, int Quality, int Flags,
                             const std::string& Path) {
    TJpegHandle H(tjInitCompress());
    if (!H.Get()) throw EImageFile("cannot encode '" + Path + "': " + tjGetErrorStr2(nullptr));
    unsigned char* Buffer = nullptr;
    TCompressed C;
    const int Rc =
        tjCompress2(H.Get(), Pixels, Width, static_cast<int>(Pitch), Rows,
                    Gray ? TJPF_GRAY : TJPF_BGRX, &Buffer, &C.Size, Subsampling, Quality, Flags);
    C.Bytes.reset(Buffer);
    if (Rc != 0) throw EImageFile("cannot encode JPEG '" + Path + "': " + H.Error());
    return C;
}

namespace {

// Rows [Y, Y + Rows) of the bitmap as a JPEG of their own.
TCompressed Compress(const TBitmap& Bitmap, int32_t Y, int32_t Rows, int Subsampling, int Quality,
                     int Flags, const std::string& Path) {
    return CompressJpegRows(Bitmap.ScanLine(Y), Bitmap.Width(), Bitmap.Stride(), Rows,
                            Bitmap.PixelFormat() == pf8bit, Subsampling, Quality, Flags, Path);
}

} // namespace

void DecodeJpeg(TDecodeJob& Job) {
    TInput& In = Job.In;
    const std::string& Path = In.Name();
    TJpegHead Head;
    TImageInfo& I = Job.Info;
    ReadJpegHead(In, Job.Options.Metadata, Job.Options.MaxPixels, Head, I.Metadata);
    const std::span<const uint8_t> Data = In.Rest();
    TJpegErrors E;
    const auto Refuse = [&] { return EImageFile(JpegFailure(Path, E)); };
    TJpegFrame Frame;
    if (!ReadFrame(Data, E, Frame)) throw Refuse();
    const int Width = Frame.Width, Height = Frame.Height;
    CheckPixelLimit(Width, Height, Job.Options.MaxPixels, Path);

    const bool Cmyk = Frame.Space == JCS_CMYK || Frame.Space == JCS_YCCK;
    PrepareBitmap(Job.Bitmap, Width, Height, Job.Options);
    TBitmap& Bitmap = Job.Bitmap;
    // A file in restart segments of whole MCU rows is decoded in groups of them on several
    // threads; anything such a decode doubts goes to the whole decode below, which reports it.
    bool Done = false;
    if (Job.Options.Threads != 1)
        if (const std::optional<TJpegRestarts> R = FindJpegRestarts(Data);
            R && R->Width == Width && R->Height == Height && R->Segments() > 1) {
            const unsigned Threads = ThreadsFor(R->Segments(), Job.Options.Threads);
            Done = Threads > 1 && DecodeJpegRestarts(Data, *R, Bitmap.ScanLine(0), Bitmap.Stride(),
                                                     Cmyk ? TJPF_CMYK : TJPF_BGRA, Threads);
        }
    if (!Done) {
        if (!DecodeWhole(Data, E, Cmyk ? JCS_CMYK : JCS_EXT_BGRA, Bitmap.ScanLine(0),
                         Bitmap.Stride(), static_cast<JDIMENSION>(Width),
                         static_cast<JDIMENSION>(Height)))
            throw Refuse();
        if (E.Warnings > 0) I.Notes.push_back(JpegWarningNote(E));
    }
    if (Cmyk) CmykToBgra(Bitmap, Head.Adobe);

    DescribeJpeg(Frame, Head.Adobe, I);
}

void EncodeJpeg(const TBitmap& Bitmap, const TSaveOptions& Options, const std::string& Path,
                std::vector<uint8_t>& Out) {
    const int Quality = Options.Quality;
    const bool Gray = Bitmap.PixelFormat() == pf8bit;
    const int Subsampling = ChosenSubsampling(Gray, Options);
    const int Flags = Options.Progressive ? TJFLAG_PROGRESSIVE : 0;
    const std::vector<uint8_t> Segments = MetadataSegments(Options.Metadata);
    const int32_t Height = Bitmap.Height();
    const int32_t StripRows =
        JpegStripRows(Bitmap.Width(), Height, tjMCUWidth[Subsampling], tjMCUHeight[Subsampling]);
    // A progressive file codes each scan over the whole picture, with Huffman tables made for
    // it: strips cannot be joined into one, so it is one call on one thread.
    if (StripRows < Height && !Options.Progressive) {
        // Strips on all the cores the options allow, joined by restart markers.
        std::vector<TCompressed> Strips((size_t(Height) + StripRows - 1) / size_t(StripRows));
        ParallelFor(Strips.size(), ThreadsFor(Strips.size(), Options.Threads), [&](size_t i) {
            const auto Y = static_cast<int32_t>(i) * StripRows;
            Strips[i] =
                Compress(Bitmap, Y, std::min(StripRows, Height - Y), Subsampling, Quality, 0, Path);
        });
        std::vector<std::span<const uint8_t>> Views;
        Views.reserve(Strips.size());
        for (const TCompressed& S : Strips) Views.push_back(S.View());
        // Strips that do not fit together (TurboJPEG told by the environment to write
        // progressive files, optimised tables or restart markers of its own) are written
        // again as one.
        if (JoinJpegStrips(Views, StripRows, Segments, Out)) return;
    }

    const TCompressed Whole = Compress(Bitmap, 0, Height, Subsampling, Quality, Flags, Path);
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
