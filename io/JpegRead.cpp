// The JPEG reading pieces the whole decoder and the row reader share (io/internal/JpegRead.h).
#include "io/internal/JpegRead.h"

#include <algorithm>
#include <cstring>

#include <jerror.h>

#include "io/internal/Codecs.h"
#include "io/internal/Limits.h"
#include "io/internal/RowConvert.h"

namespace effects::io {

namespace {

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

bool Starts(std::span<const uint8_t> Body, const char* Magic, size_t N) {
    return Body.size() >= N && std::memcmp(Body.data(), Magic, N) == 0;
}

} // namespace

TJpegFrame JpegFrameOf(const jpeg_decompress_struct& D) {
    TJpegFrame F;
    F.Width = static_cast<int>(D.image_width);
    F.Height = static_cast<int>(D.image_height);
    F.Space = D.jpeg_color_space;
    F.Components = D.num_components;
    for (int c = 0; c < std::min(D.num_components, 4); ++c) {
        F.H[c] = D.comp_info[c].h_samp_factor;
        F.V[c] = D.comp_info[c].v_samp_factor;
    }
    return F;
}

void InitJpegErrors(jpeg_decompress_struct& D, TJpegErrors& E, bool KeepWarnings) {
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

std::string JpegFailure(const std::string& Path, const TJpegErrors& E) {
    const std::string Cannot = "cannot decode JPEG '" + Path + "': ";
    if (!E.Cut) return Cannot + E.Error;
    const std::string Row =
        "MCU row " + std::to_string(E.CutAt + 1) + " of " + std::to_string(E.McuRows);
    if (!E.AtEnd) return Cannot + "the file is truncated: its scan's data end in " + Row;
    return Cannot + "the file is truncated" +
           (E.McuRows == 0         ? std::string(" before its first scan")
            : E.CutAt >= E.McuRows ? std::string(" after its last MCU row")
                                   : " in " + Row);
}

std::string JpegWarningNote(const TJpegErrors& E) {
    // Damaged data that libjpeg reads through, as djpeg does: the picture is what it makes
    // of them, and the note says what it warned.
    if (E.Warnings <= 0) return {};
    return std::string("damaged data read as libjpeg reads them: ") + E.FirstWarning +
           (E.Warnings > 1 ? " (and " + std::to_string(E.Warnings - 1) +
                                 (E.Warnings > 2 ? " more warnings)" : " more warning)")
                           : std::string());
}

// Walks the marker segments up to the frame header (SOF0..SOF15 but DHT, JPG, DAC), keeping
// its place, so the walk stays linear in the bytes however they arrive; takes the metadata
// on the way.
TFrameSearch FindJpegFrame(TInput& In, bool Metadata, TJpegHead& H, TMetadata& M) {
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

std::vector<uint8_t> JoinJpegIcc(std::vector<std::pair<int, std::vector<uint8_t>>>& Chunks) {
    std::sort(Chunks.begin(), Chunks.end(),
              [](const auto& A, const auto& B) { return A.first < B.first; });
    std::vector<uint8_t> Icc;
    for (size_t i = 0; i < Chunks.size(); ++i) {
        if (Chunks[i].first != int(i) + 1) return {};
        Icc.insert(Icc.end(), Chunks[i].second.begin(), Chunks[i].second.end());
    }
    return Icc;
}

void ReadJpegHead(TInput& In, bool Metadata, int64_t MaxPixels, TJpegHead& H, TMetadata& M) {
    const std::string& Path = In.Name();
    // Segments (and fill bytes) before the frame header are metadata: the allowance is all
    // they may take.
    In.Bound(StreamAllowance, "with no JPEG frame header in them");
    const TFrameSearch Found = FindJpegFrame(In, Metadata, H, M);
    if (Found == TFrameSearch::Ended)
        throw EImageFile("cannot decode JPEG '" + Path +
                         "': the file is truncated before its frame header");
    if (Found == TFrameSearch::Found) {
        CheckPixelLimit(H.Width, H.Height, MaxPixels, Path);
        // Entropy-coded data can exceed the raw samples a little; progressive scans add
        // more. Eight bytes a pixel bounds any real file.
        In.Bound(In.Position() + 8 * (H.Width + 16) * (H.Height + 16) + StreamAllowance,
                 "more than a " + std::to_string(H.Width) + " x " + std::to_string(H.Height) +
                     " JPEG can hold");
    }
    M.Icc = JoinJpegIcc(H.IccChunks);
}

void CmykRowToBgra(uint8_t* P, size_t Width, bool Inverted) {
    for (size_t x = 0; x < Width; ++x, P += 4) {
        unsigned C = P[0], Mg = P[1], Ye = P[2], K = P[3];
        if (Inverted) C = 255 - C, Mg = 255 - Mg, Ye = 255 - Ye, K = 255 - K;
        P[0] = OffWhite(Ye, K);
        P[1] = OffWhite(Mg, K);
        P[2] = OffWhite(C, K);
        P[3] = 0xFF;
    }
}

void DescribeJpeg(const TJpegFrame& F, bool Adobe, TImageInfo& I) {
    const bool Cmyk = F.Space == JCS_CMYK || F.Space == JCS_YCCK;
    I.Format = TFileFormat::Jpeg;
    I.HasAlpha = false;
    I.Description = std::string("8-bit ") + ColorspaceName(F.Space) + " " + SubsamplingName(F);
    if (Cmyk) {
        I.Notes.push_back(std::string(ColorspaceName(F.Space)) + " converted to RGB" +
                          (Adobe ? " (Adobe inverted inks)" : ""));
        // A CMYK profile does not describe the RGB pixels: it would mislead every reader.
        if (!I.Metadata.Icc.empty()) {
            I.Metadata.Icc.clear();
            I.Notes.push_back("its CMYK colour profile dropped");
        }
    }
}

bool ReadFrame(std::span<const uint8_t> Data, TJpegErrors& E, TJpegFrame& F) {
    jpeg_decompress_struct D;
    InitJpegErrors(D, E, false);
    if (setjmp(E.Jump)) {
        jpeg_destroy_decompress(&D);
        return false;
    }
    jpeg_create_decompress(&D);
    D.progress = &E.Progress;
    jpeg_mem_src(&D, Data.data(), static_cast<unsigned long>(Data.size()));
    jpeg_read_header(&D, TRUE);
    F = JpegFrameOf(D);
    jpeg_destroy_decompress(&D);
    return true;
}

} // namespace effects::io
