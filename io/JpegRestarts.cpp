#include "io/internal/JpegRestarts.h"

#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include <jpeglib.h>

#include "io/internal/Parallel.h"

namespace effects::io {

namespace {

uint16_t Big16(const uint8_t* P) {
    return static_cast<uint16_t>(P[0] << 8 | P[1]);
}

// The segments before the scan, into R; false on anything but a baseline frame of up to four
// components, tables, a restart interval, metadata and one SOS of every component.
bool ReadHeaders(std::span<const uint8_t> File, TJpegRestarts& R, size_t& Interval, int& McuWidth,
                 int& McuHeight) {
    const uint8_t* D = File.data();
    const size_t Size = File.size();
    if (Size < 4 || D[0] != 0xFF || D[1] != 0xD8) return false;
    R.Head.assign(D, D + 2);
    size_t Components = 0;
    for (size_t Pos = 2;;) {
        // Fill bytes before a marker, as libjpeg allows them.
        if (Pos + 1 >= Size || D[Pos] != 0xFF) return false;
        while (Pos + 1 < Size && D[Pos + 1] == 0xFF) ++Pos;
        if (Pos + 4 > Size) return false;
        const uint8_t Marker = D[Pos + 1];
        const size_t Length = Big16(D + Pos + 2);
        if (Length < 2 || Length > Size - Pos - 2) return false;
        const uint8_t* Body = D + Pos + 4;
        const size_t Next = Pos + 2 + Length;
        bool Keep = true;
        if (Marker == 0xC0) {
            // Baseline: precision, height, width, then three bytes a component.
            if (R.Width || Length < 8 || Body[0] != 8) return false;
            Components = Body[5];
            if (Components < 1 || Components > 4 || Length != 8 + 3 * Components) return false;
            R.Height = Big16(Body + 1);
            R.Width = Big16(Body + 3);
            if (R.Width < 1 || R.Height < 1) return false;
            R.HeightAt = R.Head.size() + 5;
            int MostH = 1, MostV = 1, LeastV = 4;
            for (size_t c = 0; c < Components; ++c) {
                const int H = Body[7 + 3 * c] >> 4, V = Body[7 + 3 * c] & 15;
                if (H < 1 || H > 4 || V < 1 || V > 4) return false;
                MostH = std::max(MostH, H);
                MostV = std::max(MostV, V);
                LeastV = std::min(LeastV, V);
            }
            // A scan of one component has MCUs of one block.
            McuWidth = Components == 1 ? 8 : 8 * MostH;
            McuHeight = Components == 1 ? 8 : 8 * MostV;
            R.VerticalSampling = Components > 1 && LeastV < MostV;
        } else if (Marker == 0xDD) {
            if (Length != 4) return false;
            Interval = Big16(Body);
        } else if (Marker == 0xDA) {
            // One scan of every component, sequential: spectral selection 0..63, no
            // successive approximation.
            if (!R.Width || Length < 6 || Length != 6 + 2 * size_t(Body[0]) ||
                Body[0] != Components)
                return false;
            const uint8_t* Tail = Body + 1 + 2 * Components;
            if (Tail[0] != 0 || Tail[1] != 63 || Tail[2] != 0) return false;
            R.Sos = Pos;
            R.Scan = Next;
            return true;
        } else if ((Marker >= 0xE1 && Marker <= 0xED) || Marker == 0xEF || Marker == 0xFE) {
            Keep = false;
        } else if (Marker != 0xE0 && Marker != 0xEE && Marker != 0xDB && Marker != 0xC4) {
            // Another kind of frame, arithmetic conditioning, DNL, a marker with no length.
            return false;
        }
        if (Keep) R.Head.insert(R.Head.end(), D + Pos, D + Next);
        Pos = Next;
    }
}

// The group's JPEG: the headers with the group's height, the scan header, segments
// [First, Last) with their restart markers counted from RST0 again, the next one if another
// segment follows in the file, EOI.
std::vector<uint8_t> GroupFile(std::span<const uint8_t> File, const TJpegRestarts& R, size_t First,
                               size_t Last, int32_t Rows) {
    size_t Size = R.Head.size() + (R.Scan - R.Sos) + 4;
    for (size_t i = First; i < Last; ++i) Size += R.Ends[i] - R.Starts[i] + 2;
    std::vector<uint8_t> Out;
    Out.reserve(Size);
    Out.insert(Out.end(), R.Head.begin(), R.Head.end());
    Out[R.HeightAt] = static_cast<uint8_t>(Rows >> 8);
    Out[R.HeightAt + 1] = static_cast<uint8_t>(Rows);
    const uint8_t* D = File.data();
    Out.insert(Out.end(), D + R.Sos, D + R.Scan);
    for (size_t i = First; i < Last; ++i) {
        if (i > First) {
            Out.push_back(0xFF);
            Out.push_back(static_cast<uint8_t>(0xD0 + (i - First - 1) % 8));
        }
        Out.insert(Out.end(), D + R.Starts[i], D + R.Ends[i]);
    }
    // The restart marker that follows the last segment in the file: libjpeg keeps the count of
    // bytes past a segment's data until it next looks for a marker, which this makes it do
    // before EOI, so every group reports them (the whole decode may, later or not at all). The
    // last group ends as the file does.
    if (Last < R.Segments()) {
        Out.push_back(0xFF);
        Out.push_back(static_cast<uint8_t>(0xD0 + (Last - First - 1) % 8));
    }
    Out.push_back(0xFF);
    Out.push_back(0xD9);
    return Out;
}

// libjpeg reports errors by longjmp: the decode runs in a function that holds the setjmp and
// no object with a destructor. Warnings stop it as errors do, as TurboJPEG's
// TJFLAG_STOPONWARNING makes the whole decode stop.
struct TJpegError {
    jpeg_error_mgr Pub;
    std::jmp_buf Jump;
};

[[noreturn]] void OnJpegError(j_common_ptr C) {
    std::longjmp(reinterpret_cast<TJpegError*>(C->err)->Jump, 1);
}

void OnJpegMessage(j_common_ptr C, int Level) {
    if (Level < 0) std::longjmp(reinterpret_cast<TJpegError*>(C->err)->Jump, 1);
}

// Decodes a whole JPEG of Rows rows, row y to Rows[y], in the colour space TurboJPEG chooses
// for the pixel format. False on any error or warning.
bool DecodeRows(const uint8_t* Jpeg, size_t Size, J_COLOR_SPACE Space, JSAMPARRAY RowPointers,
                JDIMENSION Rows) {
    jpeg_decompress_struct D;
    TJpegError E;
    D.err = jpeg_std_error(&E.Pub);
    E.Pub.error_exit = OnJpegError;
    E.Pub.emit_message = OnJpegMessage;
    if (setjmp(E.Jump)) {
        jpeg_destroy_decompress(&D);
        return false;
    }
    jpeg_create_decompress(&D);
    jpeg_mem_src(&D, Jpeg, static_cast<unsigned long>(Size));
    jpeg_read_header(&D, TRUE);
    D.out_color_space = Space;
    jpeg_start_decompress(&D);
    if (D.output_height != Rows) OnJpegError(reinterpret_cast<j_common_ptr>(&D));
    while (D.output_scanline < D.output_height)
        jpeg_read_scanlines(&D, RowPointers + D.output_scanline,
                            D.output_height - D.output_scanline);
    jpeg_finish_decompress(&D);
    jpeg_destroy_decompress(&D);
    return true;
}

} // namespace

std::optional<TJpegRestarts> FindJpegRestarts(std::span<const uint8_t> File) {
    TJpegRestarts R;
    size_t Interval = 0;
    int McuWidth = 0, McuHeight = 0;
    if (!ReadHeaders(File, R, Interval, McuWidth, McuHeight) || Interval == 0) return std::nullopt;
    const size_t McusPerRow = (size_t(R.Width) + McuWidth - 1) / McuWidth;
    const size_t McuRows = (size_t(R.Height) + McuHeight - 1) / McuHeight;
    if (Interval % McusPerRow != 0) return std::nullopt;
    const size_t RowsPerSegment = Interval / McusPerRow;
    const size_t Expected = (McuRows + RowsPerSegment - 1) / RowsPerSegment;
    R.SegmentRows = static_cast<int32_t>(RowsPerSegment * McuHeight);
    R.Starts.reserve(Expected);
    R.Ends.reserve(Expected);

    const uint8_t* D = File.data();
    const size_t Size = File.size();
    size_t Pos = R.Scan;
    R.Starts.push_back(Pos);
    for (;;) {
        const void* Hit = Pos < Size ? std::memchr(D + Pos, 0xFF, Size - Pos) : nullptr;
        if (!Hit) return std::nullopt; // cut before EOI
        const size_t Ff = static_cast<size_t>(static_cast<const uint8_t*>(Hit) - D);
        size_t Code = Ff + 1;
        while (Code < Size && D[Code] == 0xFF) ++Code;
        if (Code >= Size) return std::nullopt;
        const uint8_t C = D[Code];
        Pos = Code + 1;
        if (C == 0x00) continue; // a stuffed data byte
        if (R.Starts.size() > Expected) return std::nullopt;
        if (C == 0xD9) {
            R.Ends.push_back(Ff);
            break;
        }
        // A restart marker in turn; anything else is for the whole decode to judge.
        if (C != 0xD0 + (R.Starts.size() - 1) % 8) return std::nullopt;
        R.Ends.push_back(Ff);
        R.Starts.push_back(Pos);
    }
    if (R.Segments() != Expected) return std::nullopt;
    return R;
}

int32_t JpegSegmentRow(const TJpegRestarts& R, size_t Segment) {
    return static_cast<int32_t>(std::min<int64_t>(int64_t(Segment) * R.SegmentRows, R.Height));
}

bool DecodeJpegSegments(std::span<const uint8_t> File, const TJpegRestarts& R, size_t First,
                        size_t Last, uint8_t* const* Out, int PixelFormat) {
    const size_t N = R.Segments();
    const size_t RowBytes = static_cast<size_t>(tjPixelSize[PixelFormat]) * size_t(R.Width);
    // The colour spaces TurboJPEG asks libjpeg for these formats.
    if (PixelFormat != TJPF_BGRA && PixelFormat != TJPF_CMYK) return false;
    const J_COLOR_SPACE Space = PixelFormat == TJPF_CMYK ? JCS_CMYK : JCS_EXT_BGRA;
    // Every group but the first starts a segment early: libjpeg counts bytes past a
    // segment's data as it steps to the next, so the step into the group's first segment
    // is taken here too; and upsampled chroma reads rows across the group's edges, so
    // where it is vertical the group also takes the segment below. Their rows are dropped.
    const size_t From = First > 0 ? First - 1 : First;
    const size_t To = R.VerticalSampling && Last < N ? Last + 1 : Last;
    const auto RowOf = [&](size_t Segment) { return JpegSegmentRow(R, Segment); };
    const int32_t Top = RowOf(From), Own = RowOf(First), OwnEnd = RowOf(Last);
    const int32_t Rows = RowOf(To) - Top;
    const std::vector<uint8_t> Jpeg = GroupFile(File, R, From, To, Rows);
    // The group's own rows straight into the caller's; the rows of the segments it
    // decodes for their neighbours all into one row of scratch, written and never read.
    std::vector<uint8_t> Spare(From != First || To != Last ? RowBytes : 0);
    std::vector<JSAMPROW> Pointers(static_cast<size_t>(Rows));
    for (int32_t y = 0; y < Rows; ++y)
        Pointers[size_t(y)] =
            Top + y >= Own && Top + y < OwnEnd ? Out[Top + y - Own] : Spare.data();
    return DecodeRows(Jpeg.data(), Jpeg.size(), Space, Pointers.data(),
                      static_cast<JDIMENSION>(Rows));
}

bool DecodeJpegRestarts(std::span<const uint8_t> File, const TJpegRestarts& R, uint8_t* Pixels,
                        size_t Pitch, int PixelFormat, unsigned Threads) {
    const size_t N = R.Segments();
    const size_t Groups = std::max<size_t>(1, std::min<size_t>(N, Threads));
    std::atomic<bool> Failed{false};
    ParallelFor(Groups, Threads, [&](size_t g) {
        const size_t First = g * N / Groups, Last = (g + 1) * N / Groups;
        const int32_t Own = JpegSegmentRow(R, First), OwnEnd = JpegSegmentRow(R, Last);
        std::vector<uint8_t*> Rows(static_cast<size_t>(OwnEnd - Own));
        for (int32_t y = Own; y < OwnEnd; ++y) Rows[size_t(y - Own)] = Pixels + size_t(y) * Pitch;
        if (!DecodeJpegSegments(File, R, First, Last, Rows.data(), PixelFormat)) Failed = true;
    });
    return !Failed;
}

} // namespace effects::io
