// PNG read a band of rows at a time: libpng's png_read_row on the rows of a non-interlaced
// file as they are asked for, through the same set-up, transforms and chunk handling as the
// whole decoder, so that the pixels and notes are its own. An interlaced file is read whole
// (each of its rows needs all seven passes). Chunks after the image data are read with the
// last row: their metadata and notes complete Info() then.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "io/internal/Codecs.h"
#include "io/internal/PngRead.h"
#include "io/internal/RowCodecs.h"

namespace effects::io {

namespace {

bool ReadRows(png_structp Png, uint8_t* const* Rows, int32_t Count) {
    if (setjmp(png_jmpbuf(Png))) return false;
    for (int32_t i = 0; i < Count; ++i) png_read_row(Png, Rows[i], nullptr);
    return true;
}

bool ReadEnd(png_structp Png, png_infop EndInfo) {
    if (setjmp(png_jmpbuf(Png))) return false;
    png_read_end(Png, EndInfo);
    return true;
}

// libpng's structures, freed however the reader's making ends.
struct TPngStructs {
    png_structp Png = nullptr;
    png_infop Info = nullptr, EndInfo = nullptr;
    ~TPngStructs() { png_destroy_read_struct(&Png, &Info, &EndInfo); }
};

class TPngReader : public TRowReader {
public:
    TPngReader(std::unique_ptr<TRowSource>& Source, const TLoadOptions& Options,
               const TRowHeaderCheck& Check)
        : FSource(std::move(Source)), FMetadata(Options.Metadata) {
        TInput& In = FSource->In;
        FContext.In = &In;
        FStructs.Png =
            png_create_read_struct(PNG_LIBPNG_VER_STRING, &FContext, OnPngError, OnPngWarning);
        FPng = FStructs.Png;
        FInfoPtr = FStructs.Info = FPng ? png_create_info_struct(FPng) : nullptr;
        FEndInfo = FStructs.EndInfo = FPng ? png_create_info_struct(FPng) : nullptr;
        if (!FPng || !FInfoPtr || !FEndInfo)
            throw EImageFile("cannot decode '" + In.Name() + "': out of memory");
        SetUpPngRead(FPng, FContext, Options.Metadata);
        BoundPngInput(In, Options.MaxPixels);
        if (!ReadPngHeader(FPng, FInfoPtr, &FPngHeader)) FailPng(FContext, "decode", In.Name());
        CheckPixelLimit(FPngHeader.Width, FPngHeader.Height, Options.MaxPixels, In.Name());
        // IHDR was peeked as not interlaced; libpng read the same bytes.
        if (FPngHeader.Interlace != PNG_INTERLACE_NONE ||
            !SetPngTransforms(FPng, FInfoPtr, &FPngHeader, false))
            FailPng(FContext, "decode", In.Name());

        const auto& H = FPngHeader;
        FInfo.Format = TFileFormat::Png;
        FInfo.HasAlpha = (H.ColorType & PNG_COLOR_MASK_ALPHA) || H.Transparency;
        FInfo.Description = DescribePng(H);
        if (H.BitDepth == 16) FInfo.Notes.push_back("16-bit samples reduced to 8 bits");
        if (FMetadata) TakePngMetadata(FPng, FInfoPtr, FInfo.Metadata, FInfo, FIccSeen);

        // libpng's rows (the stored row and the one before it, as filtered; the transformed
        // row at 8 bytes a pixel at most), zlib's window and state, the input's buffer.
        const int64_t Stored =
            (int64_t(H.Width) * PngChannels(H.ColorType) * H.BitDepth + 7) / 8 + 1;
        FHeader = {static_cast<int32_t>(H.Width), static_cast<int32_t>(H.Height), true,
                   2 * Stored + 8 * int64_t(H.Width) + 64 + (48 << 10) + (64 << 10)};
        if (Check) Check(FHeader);
    }

private:
    void DoRead(uint8_t* const* Rows, int32_t Count) override {
        const std::string& Name = FSource->In.Name();
        // libpng's state after an error is undefined: the first error stands.
        if (!FError.empty()) throw EImageFile(FError);
        try {
            if (!ReadRows(FPng, Rows, Count)) FailPng(FContext, "decode", Name);
            if (Position() + Count == Height()) {
                if (!ReadEnd(FPng, FEndInfo)) FailPng(FContext, "decode", Name);
                if (FMetadata) {
                    TakePngMetadata(FPng, FEndInfo, FInfo.Metadata, FInfo, FIccSeen);
                    NotePngIccWarning(FContext, FIccSeen, FInfo);
                }
            }
        } catch (const EImageFile& E) {
            FError = E.what();
            throw;
        }
    }

    std::unique_ptr<TRowSource> FSource;
    TPngContext FContext;
    TPngStructs FStructs;
    png_structp FPng = nullptr;
    png_infop FInfoPtr = nullptr, FEndInfo = nullptr;
    TPngHeader FPngHeader;
    bool FMetadata;
    bool FIccSeen = false;
    std::string FError;
};

} // namespace

std::unique_ptr<TRowReader> StreamPng(std::unique_ptr<TRowSource>& Source,
                                      const TLoadOptions& Options, const TRowHeaderCheck& Check) {
    // Signature, IHDR's length and type, then width, height, depth, colour type, compression,
    // filter and interlace method: only a plain IHDR first, not interlaced, is streamed.
    const std::span<const uint8_t> Head = Source->In.Peek(29);
    if (Head.size() < 29 || std::memcmp(Head.data() + 12, "IHDR", 4) != 0 || Head[28] != 0)
        return nullptr;
    return std::make_unique<TPngReader>(Source, Options, Check);
}

} // namespace effects::io
