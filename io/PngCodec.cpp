// PNG through libpng, read straight from the input into the bitmap's rows. libpng reports
// errors by longjmp: every libpng call that can fail runs inside a small function that holds
// the setjmp and no object with a destructor, so the jump never skips C++ cleanup. The error
// handler only records the message and jumps; an exception from the input is kept and
// thrown again once libpng has returned.
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <exception>

#include "io/internal/Codecs.h"
#include "io/internal/IccProfile.h"
#include "io/internal/Limits.h"
#include "io/internal/PngDeflate.h"
#include "io/internal/PngWrite.h"
#include "io/internal/PngRead.h"

namespace effects::io {

void OnPngError(png_structp Png, png_const_charp Message) {
    auto* C = static_cast<TPngContext*>(png_get_error_ptr(Png));
    std::snprintf(C->Message, sizeof C->Message, "%s", Message);
    png_longjmp(Png, 1);
}

void OnPngWarning(png_structp Png, png_const_charp Message) {
    auto* C = static_cast<TPngContext*>(png_get_error_ptr(Png));
    if (std::strncmp(Message, "iCCP: ", 6) == 0 && !C->IccWarning[0])
        std::snprintf(C->IccWarning, sizeof C->IccWarning, "%s", Message + 6);
}

void OnPngRead(png_structp Png, png_bytep Out, png_size_t Count) {
    auto* C = static_cast<TPngContext*>(png_get_io_ptr(Png));
    size_t Got = 0;
    try {
        Got = C->In->Read(Out, Count);
    } catch (...) {
        C->Failure = std::current_exception();
        png_error(Png, "read failed");
    }
    if (Got != Count) png_error(Png, "the file is truncated");
}

namespace {

void OnPngWrite(png_structp Png, png_bytep Data, png_size_t Count) {
    auto* C = static_cast<TPngContext*>(png_get_io_ptr(Png));
    try {
        C->Out->insert(C->Out->end(), Data, Data + Count);
    } catch (...) {
        C->Failure = std::current_exception();
        png_error(Png, "out of memory");
    }
}

void OnPngFlush(png_structp) {}

} // namespace

bool ReadPngHeader(png_structp Png, png_infop Info, TPngHeader* H) {
    if (setjmp(png_jmpbuf(Png))) return false;
    png_read_info(Png, Info);
    H->Width = png_get_image_width(Png, Info);
    H->Height = png_get_image_height(Png, Info);
    H->BitDepth = png_get_bit_depth(Png, Info);
    H->ColorType = png_get_color_type(Png, Info);
    H->Interlace = png_get_interlace_type(Png, Info);
    H->Transparency = png_get_valid(Png, Info, PNG_INFO_tRNS) != 0;
    return true;
}

bool SetPngTransforms(png_structp Png, png_infop Info, const TPngHeader* H, bool Interlaced) {
    if (setjmp(png_jmpbuf(Png))) return false;
    png_set_expand(Png);
    png_set_scale_16(Png);
    png_set_gray_to_rgb(Png);
    png_set_bgr(Png);
    if (!(H->ColorType & PNG_COLOR_MASK_ALPHA) && !H->Transparency)
        png_set_filler(Png, 0xFF, PNG_FILLER_AFTER);
    if (Interlaced) (void)png_set_interlace_handling(Png);
    png_read_update_info(Png, Info);
    if (png_get_rowbytes(Png, Info) != 4 * static_cast<png_size_t>(H->Width))
        png_error(Png, "unexpected row layout");
    return true;
}

namespace {

bool ReadPngRows(png_structp Png, png_infop EndInfo, png_bytepp Rows) {
    if (setjmp(png_jmpbuf(Png))) return false;
    png_read_image(Png, Rows);
    png_read_end(Png, EndInfo);
    return true;
}

// The XMP packet of an uncompressed iTXt chunk with XMP's keyword, or "" for any other.
std::string XmpOf(const png_unknown_chunk& C) {
    static const char Key[] = "XML:com.adobe.xmp";
    const auto* D = reinterpret_cast<const char*>(C.data);
    const size_t N = C.size;
    // keyword \0, compression flag, method, language \0, translated keyword \0, text
    if (N < sizeof Key + 2 || std::memcmp(D, Key, sizeof Key) != 0 || D[sizeof Key] != 0) return {};
    size_t Pos = sizeof Key + 2;
    for (int Field = 0; Field < 2; ++Field) {
        const void* End = std::memchr(D + Pos, 0, N - Pos);
        if (!End) return {};
        Pos = static_cast<size_t>(static_cast<const char*>(End) - D) + 1;
    }
    return std::string(D + Pos, N - Pos);
}

constexpr const char* IccLeftOut = "ICC profile left out: ";

std::string OverLimit() {
    return "it is over " + std::to_string(MaxMetadataBytes >> 20) +
           " MiB, the most one metadata item may take";
}

// The profile of an iCCP chunk (keyword, NUL, compression method 0, a zlib stream),
// inflated to at most MaxMetadataBytes and its header checked; or, in Why, the reason it is
// left out. libpng's own reading would drop a profile over its limit, or one it finds
// fault with, with no more than a warning.
bool ProfileOf(const png_unknown_chunk& C, std::vector<uint8_t>& Profile, std::string& Why) {
    const size_t N = C.size;
    const void* Nul = std::memchr(C.data, 0, std::min<size_t>(N, 80));
    const size_t Keyword =
        Nul ? static_cast<size_t>(static_cast<const png_byte*>(Nul) - C.data) : 0;
    if (Keyword == 0 || Keyword + 2 > N) {
        Why = "its iCCP chunk has no name or no compressed data";
        return false;
    }
    if (C.data[Keyword + 1] != 0) {
        Why = "its iCCP chunk names compression method " + std::to_string(C.data[Keyword + 1]) +
              ", not 0 (zlib)";
        return false;
    }
    z_stream Z{};
    if (inflateInit(&Z) != Z_OK) {
        Why = "out of memory";
        return false;
    }
    Z.next_in = C.data + Keyword + 2;
    Z.avail_in = static_cast<uInt>(N - Keyword - 2);
    // Grown as it fills, so a small profile costs little; one byte past the limit tells a
    // profile over it.
    const size_t Most = static_cast<size_t>(MaxMetadataBytes) + 1;
    Profile.resize(std::min<size_t>(Most, 64 << 10));
    int Code = Z_OK;
    while (Code == Z_OK) {
        if (Z.total_out == Profile.size()) {
            if (Profile.size() == Most) break;
            Profile.resize(std::min(Most, 2 * Profile.size()));
        }
        Z.next_out = Profile.data() + Z.total_out;
        Z.avail_out = static_cast<uInt>(Profile.size() - Z.total_out);
        Code = inflate(&Z, Z_NO_FLUSH);
    }
    const size_t Size = Z.total_out;
    inflateEnd(&Z);
    Profile.resize(Size);
    if (Size > static_cast<size_t>(MaxMetadataBytes))
        Why = OverLimit();
    else if (Code == Z_BUF_ERROR)
        Why = "its compressed data is cut short";
    else if (Code != Z_STREAM_END)
        Why = "its compressed data is damaged";
    else if (const std::optional<std::string> Fault = IccHeaderFault(Profile.data(), Size))
        Why = "it " + *Fault;
    else
        return true;
    Profile.clear();
    return false;
}

} // namespace

// The metadata chunks, from before (Info) or after (EndInfo) the pixels. eXIf, iTXt and
// iCCP come as unknown chunks: libpng then holds them within its chunk limit, where its own
// handlers would allocate whatever length a chunk declares. An iCCP chunk belongs before
// the pixels; one after them is left out.
void TakePngMetadata(png_structp Png, png_infop Info, TMetadata& M, TImageInfo& I, bool& IccSeen) {
    png_unknown_chunkp Chunks = nullptr;
    const int Count = png_get_unknown_chunks(Png, Info, &Chunks);
    for (int i = 0; i < Count; ++i) {
        const png_unknown_chunk& C = Chunks[i];
        if (std::memcmp(C.name, "eXIf", 4) == 0 && M.Exif.empty()) {
            M.Exif.assign(C.data, C.data + C.size);
        } else if (std::memcmp(C.name, "iTXt", 4) == 0 && M.Xmp.empty()) {
            M.Xmp = XmpOf(C);
        } else if (std::memcmp(C.name, "iCCP", 4) == 0 && !IccSeen) {
            IccSeen = true; // the first is the file's profile, whatever becomes of it
            std::string Why;
            if (C.location & PNG_AFTER_IDAT)
                I.Notes.push_back(std::string(IccLeftOut) +
                                  "its iCCP chunk comes after the image data");
            else if (!ProfileOf(C, M.Icc, Why))
                I.Notes.push_back(IccLeftOut + Why);
        }
    }
}

void NotePngIccWarning(const TPngContext& C, bool IccSeen, TImageInfo& I) {
    if (!IccSeen && C.IccWarning[0])
        I.Notes.push_back(IccLeftOut + (std::strstr(C.IccWarning, "too large")
                                            ? OverLimit()
                                            : std::string("libpng: ") + C.IccWarning));
}

namespace {

// Signature, IHDR and the metadata chunks: everything before the image data.
bool WritePngInfo(png_structp Png, png_infop Info, const TSaveOptions* O, png_uint_32 Width,
                  png_uint_32 Height, int ColorType) {
    if (setjmp(png_jmpbuf(Png))) return false;
    png_set_IHDR(Png, Info, Width, Height, 8, ColorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    const TMetadata& M = O->Metadata;
    if (!M.Icc.empty())
        png_set_iCCP(Png, Info, "icc", PNG_COMPRESSION_TYPE_BASE, M.Icc.data(),
                     static_cast<png_uint_32>(M.Icc.size()));
    if (!M.Exif.empty())
        png_set_eXIf_1(Png, Info, static_cast<png_uint_32>(M.Exif.size()),
                       const_cast<png_bytep>(M.Exif.data()));
    png_text Xmp{};
    if (!M.Xmp.empty()) {
        Xmp.compression = PNG_ITXT_COMPRESSION_NONE;
        Xmp.key = const_cast<png_charp>("XML:com.adobe.xmp");
        Xmp.text = const_cast<png_charp>(M.Xmp.c_str());
        Xmp.itxt_length = M.Xmp.size();
        Xmp.lang = const_cast<png_charp>("");
        Xmp.lang_key = const_cast<png_charp>("");
        png_set_text(Png, Info, &Xmp, 1);
    }
    png_write_info(Png, Info);
    return true;
}

} // namespace

std::string DescribePng(const TPngHeader& H) {
    std::string Layout;
    switch (H.ColorType) {
    case PNG_COLOR_TYPE_GRAY:
        Layout = "gray";
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        Layout = "gray+alpha";
        break;
    case PNG_COLOR_TYPE_PALETTE:
        Layout = "palette";
        break;
    case PNG_COLOR_TYPE_RGB:
        Layout = "RGB";
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        Layout = "RGBA";
        break;
    default:
        Layout = "unknown";
        break;
    }
    if (H.Transparency) Layout += " with transparency";
    return std::to_string(H.BitDepth) + "-bit " + Layout;
}

namespace {

std::vector<png_bytep> RowPointers(const TBitmap& Bitmap) {
    std::vector<png_bytep> Rows(static_cast<size_t>(Bitmap.Height()));
    for (int32_t y = 0; y < Bitmap.Height(); ++y) Rows[static_cast<size_t>(y)] = Bitmap.ScanLine(y);
    return Rows;
}

} // namespace

int PngChannels(int ColorType) {
    switch (ColorType) {
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB:
        return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return 4;
    default:
        return 1;
    }
}

namespace {

uint32_t BigEndian32(const uint8_t* P) {
    return uint32_t(P[0]) << 24 | uint32_t(P[1]) << 16 | uint32_t(P[2]) << 8 | P[3];
}

} // namespace

void FailPng(const TPngContext& C, const std::string& What, const std::string& Name) {
    if (C.Failure) std::rethrow_exception(C.Failure);
    throw EImageFile("cannot " + What + " PNG '" + Name + "': " + C.Message);
}

void SetUpPngRead(png_structp Png, TPngContext& C, bool Metadata) {
    png_set_read_fn(Png, &C, OnPngRead);
    // Our own pixel limit decides; libpng's default caps would refuse legal wide images.
    png_set_user_limits(Png, 0x7fffffff, 0x7fffffff);
    // No chunk may make libpng allocate more than this, whatever length it declares, and
    // text we never use is skipped unread rather than held.
    png_set_chunk_malloc_max(Png, MaxMetadataBytes);
    png_set_chunk_cache_max(Png, 1000);
    static const png_byte Ignored[] = "tEXt\0zTXt\0sPLT\0";
    png_set_keep_unknown_chunks(Png, PNG_HANDLE_CHUNK_NEVER, Ignored, 3);
    static const png_byte Kept[] = "eXIf\0iTXt\0iCCP\0";
    png_set_keep_unknown_chunks(Png, Metadata ? PNG_HANDLE_CHUNK_ALWAYS : PNG_HANDLE_CHUNK_NEVER,
                                Kept, 3);
}

void BoundPngInput(TInput& In, int64_t MaxPixels) {
    // The size is checked from IHDR before libpng reads on to the pixels: the chunks
    // between could be anything, and the stream endless.
    const std::span<const uint8_t> Head = In.Peek(26);
    if (Head.size() == 26 && std::memcmp(Head.data() + 12, "IHDR", 4) == 0) {
        const uint32_t Width = BigEndian32(Head.data() + 16),
                       Height = BigEndian32(Head.data() + 20);
        CheckPixelLimit(Width, Height, MaxPixels, In.Name());
        // The compressed pixels can take a little more than the raw ones (and interlacing
        // a few bytes a row); twice that plus the metadata allowance bounds any real file.
        const int64_t RowBytes = (int64_t(Width) * PngChannels(Head[25]) * Head[24] + 7) / 8 + 1;
        In.Bound(In.Position() + 2 * (RowBytes + 8) * int64_t(Height) + StreamAllowance,
                 "more than a " + std::to_string(Width) + " x " + std::to_string(Height) +
                     " PNG can hold");
    }
}

void DecodePng(TDecodeJob& Job) {
    TInput& In = Job.In;
    TPngContext C;
    C.In = &In;
    png_structp Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &C, OnPngError, OnPngWarning);
    png_infop Info = Png ? png_create_info_struct(Png) : nullptr;
    png_infop EndInfo = Png ? png_create_info_struct(Png) : nullptr;
    struct TCleanup {
        png_structp* P;
        png_infop* I;
        png_infop* E;
        ~TCleanup() { png_destroy_read_struct(P, I, E); }
    } Cleanup{&Png, &Info, &EndInfo};
    if (!Png || !Info || !EndInfo)
        throw EImageFile("cannot decode '" + In.Name() + "': out of memory");
    SetUpPngRead(Png, C, Job.Options.Metadata);
    BoundPngInput(In, Job.Options.MaxPixels);
    TPngHeader H;
    if (!ReadPngHeader(Png, Info, &H)) FailPng(C, "decode", In.Name());
    CheckPixelLimit(H.Width, H.Height, Job.Options.MaxPixels, In.Name());

    PrepareBitmap(Job.Bitmap, H.Width, H.Height, Job.Options);
    std::vector<png_bytep> Rows = RowPointers(Job.Bitmap);
    if (!SetPngTransforms(Png, Info, &H, true) || !ReadPngRows(Png, EndInfo, Rows.data()))
        FailPng(C, "decode", In.Name());

    TImageInfo& I = Job.Info;
    I.Format = TFileFormat::Png;
    I.HasAlpha = (H.ColorType & PNG_COLOR_MASK_ALPHA) || H.Transparency;
    I.Description = DescribePng(H);
    if (H.BitDepth == 16) I.Notes.push_back("16-bit samples reduced to 8 bits");
    if (Job.Options.Metadata) {
        bool IccSeen = false;
        TakePngMetadata(Png, Info, I.Metadata, I, IccSeen);
        TakePngMetadata(Png, EndInfo, I.Metadata, I, IccSeen);
        NotePngIccWarning(C, IccSeen, I);
    }
}

int PngColorType(bool Gray, const TSaveOptions& Options) {
    return Gray ? PNG_COLOR_TYPE_GRAY
                : (Options.Alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB);
}

void AppendPngHead(int32_t Width, int32_t Height, int ColorType, const TSaveOptions& Options,
                   const std::string& Name, std::vector<uint8_t>& Out) {
    TPngContext C;
    C.Out = &Out;
    png_structp Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &C, OnPngError, OnPngWarning);
    png_infop Info = Png ? png_create_info_struct(Png) : nullptr;
    struct TCleanup {
        png_structp* P;
        png_infop* I;
        ~TCleanup() { png_destroy_write_struct(P, I); }
    } Cleanup{&Png, &Info};
    if (!Png || !Info) throw EImageFile("cannot encode '" + Name + "': out of memory");
    png_set_write_fn(Png, &C, OnPngWrite, OnPngFlush);
    // A profile libpng finds fault with is still the user's: keep it, as other tools do.
    png_set_benign_errors(Png, 1);
    png_set_option(Png, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
    if (!WritePngInfo(Png, Info, &Options, static_cast<png_uint_32>(Width),
                      static_cast<png_uint_32>(Height), ColorType)) {
        if (C.Failure) std::rethrow_exception(C.Failure);
        throw EImageFile("cannot write PNG '" + Name + "': " + C.Message);
    }
}

void EncodePng(const TBitmap& Bitmap, const TSaveOptions& Options, const std::string& Name,
               std::vector<uint8_t>& Out) {
    const int ColorType = PngColorType(Bitmap.PixelFormat() == pf8bit, Options);
    AppendPngHead(Bitmap.Width(), Bitmap.Height(), ColorType, Options, Name, Out);
    // The image data and IEND are ours: libpng compresses on one core only.
    const TPngRows Rows{Bitmap, PngChannels(ColorType)};
    AppendPngImage(Rows, Options.Compression, Options.Threads, Name, Out);
}

} // namespace effects::io
