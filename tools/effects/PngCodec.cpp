// PNG through libpng. libpng reports errors by longjmp: every libpng call that can fail runs
// inside a small function that holds the setjmp and no object with a destructor, so the jump
// never skips C++ cleanup. The error handler only records the message and jumps.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "CommandLine.h"
#include "ImageFile.h"

using namespace effects;

namespace {

// Shared by the error handler and the read callback, so one object serves as both libpng pointers;
// the encoder uses Message alone. Pos never exceeds Size. Message is a fixed array, so recording
// an error allocates nothing.
struct TPngContext {
    const uint8_t* Data = nullptr;
    size_t Size = 0;
    size_t Pos = 0;
    char Message[256] = "";
};

void OnPngError(png_structp Png, png_const_charp Message) {
    auto* C = static_cast<TPngContext*>(png_get_error_ptr(Png));
    // Texts over 255 characters are cut. The handler must not return to libpng, hence the jump.
    std::snprintf(C->Message, sizeof C->Message, "%s", Message);
    png_longjmp(Png, 1);
}

// An empty handler keeps libpng from printing warnings on stderr itself.
void OnPngWarning(png_structp, png_const_charp) {}

void OnPngRead(png_structp Png, png_bytep Out, png_size_t Count) {
    auto* C = static_cast<TPngContext*>(png_get_io_ptr(Png));
    // Comparing with the bytes left avoids an overflowing sum: with Size 100, Pos 96 and Count 8,
    // 8 > 4 raises the error. png_error does not return, so the copy is not reached.
    if (Count > C->Size - C->Pos) png_error(Png, "the file is truncated");
    std::memcpy(Out, C->Data + C->Pos, Count);
    C->Pos += Count;
}

// The layout as stored in the file, copied out because png_read_update_info later changes Info to
// the converted layout.
struct TPngHeader {
    png_uint_32 Width = 0;
    png_uint_32 Height = 0;
    int BitDepth = 0;
    int ColorType = 0;
    bool Transparency = false;
};

bool ReadPngHeader(png_structp Png, png_infop Info, TPngHeader* H) {
    // Returns 0 when set and 1 after a jump from the error handler. Each function sets its own,
    // since a jump into one that has returned is undefined.
    if (setjmp(png_jmpbuf(Png))) return false;
    png_read_info(Png, Info);
    H->Width = png_get_image_width(Png, Info);
    H->Height = png_get_image_height(Png, Info);
    H->BitDepth = png_get_bit_depth(Png, Info);
    H->ColorType = png_get_color_type(Png, Info);
    // Palette, gray and RGB files can carry transparency in a tRNS chunk without an alpha color
    // type.
    H->Transparency = png_get_valid(Png, Info, PNG_INFO_tRNS) != 0;
    return true;
}

// Lands every layout in BGRA rows: palette and low depths expanded, 16 bits scaled to 8,
// gray spread over blue, green and red, alpha 255 where the file has none.
bool ReadPngRows(png_structp Png, png_infop Info, const TPngHeader* H, png_bytepp Rows) {
    if (setjmp(png_jmpbuf(Png))) return false;
    png_set_expand(Png);
    png_set_scale_16(Png);
    png_set_gray_to_rgb(Png);
    png_set_bgr(Png);
    // Expansion already turns tRNS into alpha, so the filler is added just where neither source
    // gives a fourth byte: plain RGB goes from 3 to 4 bytes a pixel, RGBA stays at 4.
    if (!(H->ColorType & PNG_COLOR_MASK_ALPHA) && !H->Transparency)
        png_set_filler(Png, 0xFF, PNG_FILLER_AFTER);
    (void)png_set_interlace_handling(Png);
    // Must follow all the png_set calls; the row size asked for next is then that of the converted
    // rows.
    png_read_update_info(Png, Info);
    // Rows point straight into a 32-bit bitmap, so a longer row would write past its end. A width
    // of 800 must give 3200 bytes.
    if (png_get_rowbytes(Png, Info) != 4 * static_cast<png_size_t>(H->Width))
        png_error(Png, "unexpected row layout");
    png_read_image(Png, Rows);
    png_read_end(Png, nullptr);
    return true;
}

bool WritePngRows(png_structp Png, png_infop Info, std::FILE* Out, png_uint_32 Width,
                  png_uint_32 Height, int ColorType, bool Bgr, bool StripFiller, int Level,
                  png_bytepp Rows) {
    if (setjmp(png_jmpbuf(Png))) return false;
    png_init_io(Png, Out);
    png_set_compression_level(Png, Level);
    png_set_IHDR(Png, Info, Width, Height, 8, ColorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The header is written before the swap and filler calls: it describes the file's layout,
    // while they describe the rows in memory.
    png_write_info(Png, Info);
    if (Bgr) png_set_bgr(Png);
    // When writing, this drops the fourth byte of each pixel, so 4-byte rows become 3-byte RGB.
    if (StripFiller) png_set_filler(Png, 0, PNG_FILLER_AFTER);
    png_write_image(Png, Rows);
    png_write_end(Png, Info);
    return true;
}

// Gives texts such as "8-bit RGBA" or "4-bit palette with transparency", from the stored depth
// rather than the decoded one.
std::string Describe(const TPngHeader& H) {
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

// The pointers go into Bitmap's own memory and hold only while it keeps that memory.
std::vector<png_bytep> RowPointers(const TBitmap& Bitmap) {
    std::vector<png_bytep> Rows(static_cast<size_t>(Bitmap.Height()));
    for (int32_t y = 0; y < Bitmap.Height(); ++y) Rows[static_cast<size_t>(y)] = Bitmap.ScanLine(y);
    return Rows;
}

} // namespace

void DecodePng(const std::vector<uint8_t>& Data, const std::string& Path, int64_t MaxPixels,
               TImage& Image) {
    TPngContext C;
    C.Data = Data.data();
    C.Size = Data.size();
    png_structp Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &C, OnPngError, OnPngWarning);
    png_infop Info = Png ? png_create_info_struct(Png) : nullptr;
    struct TCleanup {
        // Holds the addresses of both pointers, so a throw below frees whatever was created;
        // libpng accepts null ones.
        png_structp* P;
        png_infop* I;
        ~TCleanup() { png_destroy_read_struct(P, I, nullptr); }
    } Cleanup{&Png, &Info};
    if (!Png || !Info) throw TFailure("cannot decode '" + Path + "': out of memory");
    png_set_read_fn(Png, &C, OnPngRead);
    // Our own pixel limit decides; libpng's default caps would refuse legal wide images.
    png_set_user_limits(Png, 0x7fffffff, 0x7fffffff);

    TPngHeader H;
    if (!ReadPngHeader(Png, Info, &H))
        throw TFailure("cannot decode PNG '" + Path + "': " + C.Message);
    // Sits between reading the header and sizing the bitmap, so the declared size is checked
    // before memory is taken for it.
    CheckPixelLimit(H.Width, H.Height, MaxPixels, Path);

    auto Bitmap = std::make_unique<TBitmap>();
    Bitmap->PixelFormat(pf32bit);
    // The 0x7fffffff limits set above keep both casts within int32_t.
    Bitmap->SetSize(static_cast<int32_t>(H.Width), static_cast<int32_t>(H.Height));
    std::vector<png_bytep> Rows = RowPointers(*Bitmap);
    if (!ReadPngRows(Png, Info, &H, Rows.data()))
        throw TFailure("cannot decode PNG '" + Path + "': " + C.Message);

    // Image is filled in only after every row was read; a failed decode leaves it as it was.
    Image.Bitmap = std::move(Bitmap);
    Image.Format = TFileFormat::Png;
    Image.HasAlpha = (H.ColorType & PNG_COLOR_MASK_ALPHA) || H.Transparency;
    Image.Description = Describe(H);
}

void EncodePng(const TBitmap& Bitmap, bool Alpha, int Level, std::FILE* Out,
               const std::string& Path) {
    TPngContext C;
    png_structp Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &C, OnPngError, OnPngWarning);
    png_infop Info = Png ? png_create_info_struct(Png) : nullptr;
    struct TCleanup {
        png_structp* P;
        png_infop* I;
        ~TCleanup() { png_destroy_write_struct(P, I); }
    } Cleanup{&Png, &Info};
    if (!Png || !Info) throw TFailure("cannot encode '" + Path + "': out of memory");

    // An 8-bit bitmap is written as one gray byte per pixel, with no channel swap or filler, and
    // Alpha has no effect on it. Other bitmaps are passed as 4-byte BGRA rows.
    const bool Gray = Bitmap.PixelFormat() == pf8bit;
    const int ColorType =
        Gray ? PNG_COLOR_TYPE_GRAY : (Alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB);
    std::vector<png_bytep> Rows = RowPointers(Bitmap);
    if (!WritePngRows(Png, Info, Out, static_cast<png_uint_32>(Bitmap.Width()),
                      static_cast<png_uint_32>(Bitmap.Height()), ColorType, !Gray, !Gray && !Alpha,
                      Level, Rows.data()))
        throw TFailure("cannot write PNG '" + Path + "': " + C.Message);
}
