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

// What libjpeg's header reading found, copied out of its state.
struct TJpegFrame {
    int Width = 0, Height = 0;
    J_COLOR_SPACE Space = JCS_UNKNOWN;
    int Components = 0;
    int H[4] = {}, V[4] = {}; // sampling factors of the first four components
};

// The chroma subsampling the sampling factors make, as TurboJPEG names them: the first
// component's factors over the others' (1 x 1; the K of CMYK and YCCK as the first).
const char* SubsamplingName(const TJpegFrame& F) {
    if (F.Components == 1) return "gray";
    if (F.Components != 3 && F.Components != 4) return "unknown subsampling";
    const bool Inks = F.Space == JCS_CMYK || F.Space == JCS_YCCK;
    bool Same = true;
    for (int c = 1; c < F.Components; ++c) Same = Same && F.H[c] == F.H[0] && F.V[c] == F.V[0];
    if (Same) return "4:4:4";
    for (int c = 1; c < F.Components; ++c) {
        const bool Full = Inks && c == 3;
        if (F.H[c] != (Full ? F.H[0] : 1) || F.V[c] != (Full ? F.V[0] : 1))
            return "unknown subsampling";
    }
    const int Code = F.H[0] * 10 + F.V[0];
    switch (Code) {
    case 21:
        return "4:2:2";
    case 22:
        return "4:2:0";
    case 12:
        return "4:4:0";
    case 41:
        return "4:1:1";
    default:
        return "unknown subsampling";
    }
}

const char* ColorspaceName(J_COLOR_SPACE Space) {
    switch (Space) {
    case JCS_RGB:
        return "RGB";
    case JCS_YCbCr:
        return "YCbCr";
    case JCS_GRAYSCALE:
        return "gray";
    case JCS_CMYK:
        return "CMYK";
    case JCS_YCCK:
        return "YCCK";
    default:
        return "unknown";
    }
}

// libjpeg reports errors by longjmp, so the decode runs in functions that hold the setjmp
// and no object with a destructor. Warnings are kept as djpeg reports them (the first one's
// text and a count) and the decoding goes on, as djpeg's does, but for two: a file that ends
// before its EOI marker (libjpeg would make one up) and a scan whose data stop at a marker
// other than a restart marker well before its last MCU row. libjpeg would go on to the
// declared size in gray blocks, which is no picture and, for a few bytes declaring a large
// one, all its memory; such a file is refused as truncated at once.
struct TJpegErrors {
    jpeg_error_mgr Pub;
    jpeg_progress_mgr Progress;
    std::jmp_buf Jump;
    char Error[JMSG_LENGTH_MAX];        // the error that stopped the decode
    char FirstWarning[JMSG_LENGTH_MAX]; // the first warning, or empty
    long Warnings;
    bool Cut;                  // refused as truncated
    bool AtEnd;                // ... because the file ends
    JDIMENSION CutAt, McuRows; // the MCU row being read then, of how many (0: before a scan)
    uint64_t LostMcus;         // MCUs decoded without their data, at most
    bool KeepWarnings;
};

[[noreturn]] void OnError(j_common_ptr C) {
    TJpegErrors* E = reinterpret_cast<TJpegErrors*>(C->err);
    C->err->format_message(C, E->Error);
    std::longjmp(E->Jump, 1);
}

[[noreturn]] void Cut(TJpegErrors* E, j_decompress_ptr D, bool AtEnd) {
    E->Cut = true;
    E->AtEnd = AtEnd;
    E->CutAt = D->input_iMCU_row;
    E->McuRows = D->total_iMCU_rows;
    std::longjmp(E->Jump, 1);
}

void OnMessage(j_common_ptr C, int Level) {
    if (Level >= 0) return; // trace messages
    TJpegErrors* E = reinterpret_cast<TJpegErrors*>(C->err);
    const auto D = reinterpret_cast<j_decompress_ptr>(C);
    const int Code = C->err->msg_code;
    if (Code == JWRN_JPEG_EOF) Cut(E, D, true);
    // The entropy decoder warns that it hit a marker only when it needs bits the data do not
    // have. At a restart marker (of a file with restart intervals) it loses at most the rest
    // of one interval and goes on with the next; at any other marker every row left is lost.
    // Lost rows are gray blocks written in full: a few of them are damage, more is a file
    // that does not hold its picture.
    if (Code == JWRN_HIT_MARKER) {
        const bool Restart =
            D->restart_interval != 0 && D->unread_marker >= 0xD0 && D->unread_marker <= 0xD7;
        const uint64_t Mcus = uint64_t(D->MCUs_per_row) * D->MCU_rows_in_scan;
        E->LostMcus +=
            Restart ? D->restart_interval : (D->input_iMCU_row + 1 < D->total_iMCU_rows ? Mcus : 0);
        if (E->LostMcus > Mcus / 16 + 2 * uint64_t(D->MCUs_per_row)) Cut(E, D, false);
    }
    if (!E->KeepWarnings) return;
    if (E->Warnings++ == 0) C->err->format_message(C, E->FirstWarning);
}

// libjpeg goes through every scan of a progressive file however many it has; TurboJPEG's
// TJFLAG_LIMITSCANS bound, so that a small file cannot take minutes.
constexpr int MostScans = 500;

void OnProgress(j_common_ptr C) {
    const auto D = reinterpret_cast<j_decompress_ptr>(C);
    if (D->progressive_mode && D->input_scan_number > MostScans) {
        TJpegErrors* E = reinterpret_cast<TJpegErrors*>(C->err);
        std::snprintf(E->Error, sizeof E->Error, "a progressive JPEG of more than %d scans",
                      MostScans);
        std::longjmp(E->Jump, 1);
    }
}

void InitErrors(jpeg_decompress_struct& D, TJpegErrors& E, bool KeepWarnings) {
    D.err = jpeg_std_error(&E.Pub);
    E.Pub.error_exit = OnError;
    E.Pub.emit_message = OnMessage;
    E.Progress = {};
    E.Progress.progress_monitor = OnProgress;
    E.Error[0] = E.FirstWarning[0] = '\0';
    E.Warnings = 0;
    E.Cut = E.AtEnd = false;
    E.CutAt = E.McuRows = 0;
    E.LostMcus = 0;
    E.KeepWarnings = KeepWarnings;
}

// The frame's size, colour space and sampling. False on an error (E says which).
bool ReadFrame(std::span<const uint8_t> Data, TJpegErrors& E, TJpegFrame& F) {
    jpeg_decompress_struct D;
    InitErrors(D, E, false);
    if (setjmp(E.Jump)) {
        jpeg_destroy_decompress(&D);
        return false;
    }
    jpeg_create_decompress(&D);
    D.progress = &E.Progress;
    jpeg_mem_src(&D, Data.data(), static_cast<unsigned long>(Data.size()));
    jpeg_read_header(&D, TRUE);
    F.Width = static_cast<int>(D.image_width);
    F.Height = static_cast<int>(D.image_height);
    F.Space = D.jpeg_color_space;
    F.Components = D.num_components;
    for (int c = 0; c < std::min(D.num_components, 4); ++c) {
        F.H[c] = D.comp_info[c].h_samp_factor;
        F.V[c] = D.comp_info[c].v_samp_factor;
    }
    jpeg_destroy_decompress(&D);
    return true;
}

// The whole picture, row y to Pixels + y * Pitch, in Space (libjpeg's BGRA or CMYK). False
// on an error or a cut (E says which); warnings are in E.
bool DecodeWhole(std::span<const uint8_t> Data, TJpegErrors& E, J_COLOR_SPACE Space,
                 uint8_t* Pixels, size_t Pitch, JDIMENSION Width, JDIMENSION Height) {
    jpeg_decompress_struct D;
    InitErrors(D, E, true);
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

enum class TFrameSearch {
    Found,
    Ended, // the input ends before a frame header
    Other, // something else than a marker segment: for libjpeg to judge
};

// Walks the marker segments up to the frame header (SOF0..SOF15 but DHT, JPG, DAC), keeping
// its place, so the walk stays linear in the bytes however they arrive; takes the metadata
// on the way.
TFrameSearch FindFrame(TInput& In, bool Metadata, TJpegHead& H, TMetadata& M) {
    size_t Pos = 2;
    for (;;) {
        std::span<const uint8_t> D = In.Peek(Pos + 9);
        if (D.size() < Pos + 9) return TFrameSearch::Ended;
        if (D[Pos] != 0xFF) return TFrameSearch::Other;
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
            return TFrameSearch::Found;
        }
        if (Marker == 0xD8 || (Marker >= 0xD0 && Marker <= 0xD7) || Marker == 0x01) {
            Pos += 2;
            continue;
        }
        const size_t Length = size_t(D[Pos + 2] << 8 | D[Pos + 3]);
        if (Length < 2) return TFrameSearch::Other;
        if (Marker >= 0xE1 && Marker <= 0xEE) {
            D = In.Peek(Pos + 2 + Length);
            if (D.size() < Pos + 2 + Length) return TFrameSearch::Ended;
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
            if (Inverted) C = 255 - C, Mg = 255 - Mg, Ye = 255 - Ye, K = 255 - K;
            P[0] = OffWhite(Ye, K);
            P[1] = OffWhite(Mg, K);
            P[2] = OffWhite(C, K);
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
    const int Rc = tjCompress2(H.Get(), Pixels, Width, static_cast<int>(Pitch), Rows,
                               Gray ? TJPF_GRAY : TJPF_BGRX, &Buffer, &C.Size, Subsampling,
                               Quality, Flags);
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
    // Segments (and fill bytes) before the frame header are metadata: the allowance is all
    // they may take.
    In.Bound(StreamAllowance, "with no JPEG frame header in them");
    const TFrameSearch Found = FindFrame(In, Job.Options.Metadata, Head, I.Metadata);
    if (Found == TFrameSearch::Ended)
        throw EImageFile("cannot decode JPEG '" + Path +
                         "': the file is truncated before its frame header");
    if (Found == TFrameSearch::Found) {
        CheckPixelLimit(Head.Width, Head.Height, Job.Options.MaxPixels, Path);
        // Entropy-coded data can exceed the raw samples a little; progressive scans add
        // more. Eight bytes a pixel bounds any real file.
        In.Bound(In.Position() + 8 * (Head.Width + 16) * (Head.Height + 16) + StreamAllowance,
                 "more than a " + std::to_string(Head.Width) + " x " + std::to_string(Head.Height) +
                     " JPEG can hold");
    }
    I.Metadata.Icc = JoinIcc(Head.IccChunks);
    const std::span<const uint8_t> Data = In.Rest();
    TJpegErrors E;
    const auto Refuse = [&]() -> EImageFile {
        const std::string Cannot = "cannot decode JPEG '" + Path + "': ";
        if (!E.Cut) return EImageFile(Cannot + E.Error);
        const std::string Row =
            "MCU row " + std::to_string(E.CutAt + 1) + " of " + std::to_string(E.McuRows);
        if (!E.AtEnd)
            return EImageFile(Cannot + "the file is truncated: its scan's data end in " + Row);
        return EImageFile(Cannot + "the file is truncated" +
                          (E.McuRows == 0         ? std::string(" before its first scan")
                           : E.CutAt >= E.McuRows ? std::string(" after its last MCU row")
                                                  : " in " + Row));
    };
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
        // Damaged data that libjpeg reads through, as djpeg does: the picture is what it
        // makes of them, and the note says what it warned.
        if (E.Warnings > 0)
            I.Notes.push_back(
                std::string("damaged data read as libjpeg reads them: ") + E.FirstWarning +
                (E.Warnings > 1 ? " (and " + std::to_string(E.Warnings - 1) +
                                      (E.Warnings > 2 ? " more warnings)" : " more warning)")
                                : std::string()));
    }
    if (Cmyk) CmykToBgra(Bitmap, Head.Adobe);

    I.Format = TFileFormat::Jpeg;
    I.HasAlpha = false;
    I.Description =
        std::string("8-bit ") + ColorspaceName(Frame.Space) + " " + SubsamplingName(Frame);
    if (Cmyk) {
        I.Notes.push_back(std::string(ColorspaceName(Frame.Space)) + " converted to RGB" +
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
