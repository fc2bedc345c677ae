// JPEG read a band of rows at a time: libjpeg's jpeg_read_scanlines as rows are asked for,
// from the input as it comes, configured as the whole decoder configures it (the same DCT,
// upsampling and colour output), so that the pixels, errors and notes are its own. A file of
// several scans (progressive) is decoded by libjpeg from its whole coefficient buffer, which
// it fills when decoding starts: that buffer is what such a reader holds.
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <exception>

#include "io/internal/Codecs.h"
#include "io/internal/JpegRead.h"
#include "io/internal/RowCodecs.h"

namespace effects::io {

namespace {

constexpr size_t SourceBytes = 64 << 10;

// libjpeg's source over the input, read a buffer at a time. An input error (a read failure,
// a limit) is kept and thrown once libjpeg has returned.
struct TJpegSource {
    jpeg_source_mgr Pub;
    TInput* In;
    std::exception_ptr Failure;
    JOCTET Buffer[SourceBytes];
};

void OnInit(j_decompress_ptr) {}
void OnTerm(j_decompress_ptr) {}

boolean OnFill(j_decompress_ptr D) {
    auto* S = reinterpret_cast<TJpegSource*>(D->src);
    size_t Got = 0;
    try {
        Got = S->In->Read(S->Buffer, SourceBytes);
    } catch (...) {
        S->Failure = std::current_exception();
    }
    // Out of libjpeg by its error handler, once the exception is no longer in flight.
    if (S->Failure) ERREXIT(D, JERR_FILE_READ);
    if (Got == 0) {
        // As libjpeg's own sources do at the end: a warning (a cut, to our handler) and an
        // EOI marker made up for it.
        WARNMS(D, JWRN_JPEG_EOF);
        S->Buffer[0] = 0xFF;
        S->Buffer[1] = JPEG_EOI;
        Got = 2;
    }
    S->Pub.next_input_byte = S->Buffer;
    S->Pub.bytes_in_buffer = Got;
    return TRUE;
}

void OnSkip(j_decompress_ptr D, long Count) {
    jpeg_source_mgr* Src = D->src;
    if (Count <= 0) return;
    while (Count > static_cast<long>(Src->bytes_in_buffer)) {
        Count -= static_cast<long>(Src->bytes_in_buffer);
        OnFill(D);
    }
    Src->next_input_byte += Count;
    Src->bytes_in_buffer -= static_cast<size_t>(Count);
}

bool ReadHeader(jpeg_decompress_struct* D, TJpegErrors* E) {
    if (setjmp(E->Jump)) return false;
    jpeg_read_header(D, TRUE);
    return true;
}

bool Start(jpeg_decompress_struct* D, TJpegErrors* E, J_COLOR_SPACE Space) {
    if (setjmp(E->Jump)) return false;
    D->out_color_space = Space;
    D->dct_method = JDCT_ISLOW; // as the whole decoder: TurboJPEG's and djpeg's pixels
    D->do_fancy_upsampling = TRUE;
    jpeg_start_decompress(D);
    return true;
}

bool ReadLines(jpeg_decompress_struct* D, TJpegErrors* E, uint8_t* const* Rows, int32_t Count) {
    if (setjmp(E->Jump)) return false;
    for (int32_t Done = 0; Done < Count;)
        Done += static_cast<int32_t>(jpeg_read_scanlines(D, const_cast<JSAMPARRAY>(Rows + Done),
                                                         static_cast<JDIMENSION>(Count - Done)));
    return true;
}

bool Finish(jpeg_decompress_struct* D, TJpegErrors* E) {
    if (setjmp(E->Jump)) return false;
    jpeg_finish_decompress(D);
    return true;
}

// libjpeg's state, destroyed however the reader's making ends.
struct TJpegState {
    jpeg_decompress_struct D{};
    TJpegErrors E{};
    bool Created = false;
    ~TJpegState() {
        if (Created) jpeg_destroy_decompress(&D);
    }
};

class TJpegReader : public TRowReader {
public:
    TJpegReader(std::unique_ptr<TRowSource>& Source, const TLoadOptions& Options,
                const TRowHeaderCheck& Check)
        : FSource(std::move(Source)), FSrc(std::make_unique<TJpegSource>()),
          FState(std::make_unique<TJpegState>()), FD(FState->D), FErrors(FState->E) {
        TInput& In = FSource->In;
        const std::string& Path = In.Name();
        TJpegHead Head;
        ReadJpegHead(In, Options.Metadata, Options.MaxPixels, Head, FInfo.Metadata);
        FAdobe = Head.Adobe;

        InitJpegErrors(FD, FErrors, true);
        jpeg_create_decompress(&FD);
        FState->Created = true;
        FD.progress = &FErrors.Progress;
        FSrc->In = &In;
        FSrc->Pub = {};
        FSrc->Pub.init_source = OnInit;
        FSrc->Pub.fill_input_buffer = OnFill;
        FSrc->Pub.skip_input_data = OnSkip;
        FSrc->Pub.resync_to_restart = jpeg_resync_to_restart;
        FSrc->Pub.term_source = OnTerm;
        FD.src = &FSrc->Pub;
        if (!ReadHeader(&FD, &FErrors)) Fail();
        const TJpegFrame Frame = JpegFrameOf(FD);
        CheckPixelLimit(Frame.Width, Frame.Height, Options.MaxPixels, Path);
        FCmyk = Frame.Space == JCS_CMYK || Frame.Space == JCS_YCCK;
        DescribeJpeg(Frame, FAdobe, FInfo);

        // libjpeg's buffers: an MCU row of every component's samples with its context rows
        // above and below, the upsampled rows, its tables and our input buffer; and, for a
        // file of several scans, every block's coefficients.
        int64_t Samples = 0, Coefficients = 0;
        for (int c = 0; c < FD.num_components; ++c) {
            const jpeg_component_info& C = FD.comp_info[c];
            Samples += int64_t(C.width_in_blocks) * 8 * C.v_samp_factor * 8;
            Coefficients += int64_t(C.width_in_blocks) * C.height_in_blocks * 128;
        }
        const int64_t Width = Frame.Width;
        FHeader = {Frame.Width, Frame.Height, true,
                   3 * Samples + 4 * Width * 8 * FD.max_v_samp_factor + int64_t(SourceBytes) +
                       (64 << 10) + (jpeg_has_multiple_scans(&FD) ? Coefficients : 0)};
        if (Check) Check(FHeader);

        if (!Start(&FD, &FErrors, FCmyk ? JCS_CMYK : JCS_EXT_BGRA)) Fail();
        if (FD.output_width != JDIMENSION(Frame.Width) ||
            FD.output_height != JDIMENSION(Frame.Height) || FD.output_components != 4)
            throw EImageFile("cannot decode JPEG '" + Path + "': unexpected output rows");
    }

private:
    [[noreturn]] void Fail() {
        if (FSrc->Failure) std::rethrow_exception(FSrc->Failure);
        throw EImageFile(JpegFailure(FSource->In.Name(), FErrors));
    }

    void DoRead(uint8_t* const* Rows, int32_t Count) override {
        // libjpeg's state after an error is undefined: the first error stands.
        if (!FError.empty()) throw EImageFile(FError);
        try {
            if (!ReadLines(&FD, &FErrors, Rows, Count)) Fail();
            if (FCmyk)
                for (int32_t i = 0; i < Count; ++i)
                    CmykRowToBgra(Rows[i], static_cast<size_t>(Width()), FAdobe);
            if (Position() + Count == Height()) {
                if (!Finish(&FD, &FErrors)) Fail();
                // The whole decoder's note comes before those of the colours.
                if (FErrors.Warnings > 0)
                    FInfo.Notes.insert(FInfo.Notes.begin(), JpegWarningNote(FErrors));
            }
        } catch (const EImageFile& E) {
            FError = E.what();
            throw;
        }
    }

    std::unique_ptr<TRowSource> FSource;
    std::unique_ptr<TJpegSource> FSrc;
    std::unique_ptr<TJpegState> FState;
    jpeg_decompress_struct& FD;
    TJpegErrors& FErrors;
    bool FCmyk = false, FAdobe = false;
    std::string FError;
};

} // namespace

std::unique_ptr<TRowReader> StreamJpeg(std::unique_ptr<TRowSource>& Source,
                                       const TLoadOptions& Options, const TRowHeaderCheck& Check) {
    return std::make_unique<TJpegReader>(Source, Options, Check);
}

} // namespace effects::io
