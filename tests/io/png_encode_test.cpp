// PNG encoding on all cores: one zlib stream from blocks compressed in parallel. The
// reference is libpng writing the same rows on one core, as EncodePng did before: our files
// must carry the same chunks around the image data and, inflated by zlib, the same filtered
// rows (libpng's choice of filter), whatever the thread count.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "io/ImageFile.h"
#include "io/internal/PngDeflate.h"

using namespace effects;

namespace {

using TBytes = std::vector<uint8_t>;

// Gradients with noise, as photographs compress; alpha varies too. Gray pictures are pf8bit.
void Picture(TBitmap& B, int32_t W, int32_t H, bool Gray, uint32_t Seed = 1) {
    B.PixelFormat(Gray ? pf8bit : pf32bit);
    B.SetSize(W, H);
    const int Bpp = Gray ? 1 : 4;
    for (int32_t y = 0; y < H; ++y) {
        uint8_t* Row = B.ScanLine(y);
        for (int32_t x = 0; x < W * Bpp; ++x) {
            // Unsigned arithmetic wraps, so the sequence is fixed by Seed and the picture is the
            // same in each run.
            Seed = Seed * 1103515245u + 12345u;
            // The top four bits of Seed add 0 to 15 of noise, and the cast keeps the sum modulo
            // 256. For x = 5, y = 0 in a 32-bit picture this is pixel 1, channel 1: 3 + 40 +
            // noise, so 43 to 58.
            Row[x] = static_cast<uint8_t>((x / Bpp) * 3 + y * 5 + x % Bpp * 40 + (Seed >> 28));
        }
    }
}

// A chunk without its length and CRC, which Chunks has already checked. The defaulted comparison
// lets whole lists be compared, order included.
struct TChunk {
    std::string Type;
    TBytes Data;
    bool operator==(const TChunk&) const = default;
};

// Walks the file from chunk to chunk by the stored lengths and checks the signature, the bounds
// and each CRC on the way. Parts builds on the order it returns, which is that of the file.
std::vector<TChunk> Chunks(const TBytes& F) {
    static const uint8_t Signature[8] = {137, 'P', 'N', 'G', 13, 10, 26, 10};
    EXPECT_TRUE(F.size() >= 8 && std::memcmp(F.data(), Signature, 8) == 0);
    std::vector<TChunk> Out;
    // An empty chunk takes 12 bytes: four each for length, type and CRC. The loop goes on only
    // while that much is left, so the reads of the length stay inside the file.
    for (size_t Pos = 8; Pos + 12 <= F.size();) {
        const uint32_t N = uint32_t(F[Pos]) << 24 | F[Pos + 1] << 16 | F[Pos + 2] << 8 | F[Pos + 3];
        EXPECT_LE(Pos + 12 + N, F.size());
        // EXPECT_LE records a failure but does not stop, so this break is what keeps a bad length
        // from reading past the end.
        if (Pos + 12 + N > F.size()) break;
        const uint8_t* T = F.data() + Pos + 4;
        // T points at the type, so the CRC lies after four bytes of type and N of data. The CRC
        // covers type and data but not the length, hence crc32 over 4 + N bytes from T.
        const uint32_t Crc = uint32_t(T[4 + N]) << 24 | T[5 + N] << 16 | T[6 + N] << 8 | T[7 + N];
        EXPECT_EQ(Crc, crc32(0, T, 4 + N)) << "chunk at " << Pos;
        Out.push_back({std::string(reinterpret_cast<const char*>(T), 4), TBytes(T + 4, T + 4 + N)});
        Pos += 12 + N;
    }
    return Out;
}

// The chunks other than IDAT, and the IDAT data inflated (checked to be one whole stream).
struct TParts {
    std::vector<TChunk> Other;
    TBytes Rows;
    size_t Idat = 0; // compressed bytes
};

// Joins the IDAT data before inflating, since a PNG may cut its one zlib stream between chunks at
// any byte. The remaining chunks keep their file order, which the comparison with libpng relies
// on.
TParts Parts(const TBytes& F) {
    TParts P;
    TBytes Z;
    for (TChunk& C : Chunks(F)) {
        if (C.Type == "IDAT")
            Z.insert(Z.end(), C.Data.begin(), C.Data.end());
        else
            P.Other.push_back(std::move(C));
    }
    P.Idat = Z.size();
    // Zeroed fields make zlib use its own allocator and start with no input; inflateInit reads
    // them, so they must be set before it.
    z_stream S{};
    EXPECT_EQ(inflateInit(&S), Z_OK);
    S.next_in = Z.data();
    S.avail_in = static_cast<uInt>(Z.size());
    int R = Z_OK;
    uint8_t Buffer[65536];
    // Runs until the stream ends or fails. On truncated data inflate can make no progress and
    // returns Z_BUF_ERROR, so the loop ends there too.
    while (R == Z_OK) {
        S.next_out = Buffer;
        S.avail_out = sizeof Buffer;
        R = inflate(&S, Z_NO_FLUSH);
        // avail_out is what inflate left unused, so the difference is the number of bytes produced
        // in this turn; the last turn seldom fills the buffer.
        P.Rows.insert(P.Rows.end(), Buffer, Buffer + (sizeof Buffer - S.avail_out));
    }
    // zlib reports the end only once the Adler-32 at the tail matches the inflated data, so this
    // also checks a checksum put together from separately compressed blocks.
    EXPECT_EQ(R, Z_STREAM_END) << (S.msg ? S.msg : "");
    EXPECT_EQ(S.avail_in, 0u) << "bytes after the end of the stream";
    inflateEnd(&S);
    return P;
}

// Gives a failed comparison a readable list of chunk names, where comparing the chunks themselves
// only says that they differ.
std::string Types(const std::vector<TChunk>& Chunks) {
    std::string S;
    for (const TChunk& C : Chunks) S += C.Type + " ";
    return S;
}

// The header of an empty RGB display profile, enough for libpng to write it as iCCP.
TBytes Profile() {
    TBytes P(200, 0);
    const auto Put = [&](size_t At, const char* Four) { std::memcpy(P.data() + At, Four, 4); };
    P[3] = 200; // length
    P[8] = 2, P[9] = 0x10;
    Put(12, "mntr"), Put(16, "RGB "), Put(20, "XYZ "), Put(36, "acsp");
    // Three big-endian 16.16 fixed-point numbers: 0xF6D6 / 65536 = 0.9642, then 1, then 0xD32D /
    // 65536 = 0.8249.
    const uint8_t D50[12] = {0, 0, 0xF6, 0xD6, 0, 1, 0, 0, 0, 0, 0xD3, 0x2D};
    std::memcpy(P.data() + 68, D50, 12);
    return P;
}

// libpng's write callback. The pointer it fetches is the vector that Libpng registered with
// png_set_write_fn, which must outlive the writing.
void OnWrite(png_structp Png, png_bytep Data, png_size_t N) {
    auto* Out = static_cast<TBytes*>(png_get_io_ptr(Png));
    Out->insert(Out->end(), Data, Data + N);
}

// libpng alone, on one core, with the calls EncodePng made before it compressed by itself.
bool LibpngWrite(png_structp Png, png_infop Info, const TBitmap& B, const TSaveOptions& O,
                 png_bytepp Rows) {
    // An error in libpng jumps back here and makes the function return false. The jump runs no
    // destructors, so no local here may own memory; the row pointers therefore live in the caller.
    if (setjmp(png_jmpbuf(Png))) return false;
    const bool Gray = B.PixelFormat() == pf8bit;
    png_set_compression_level(Png, O.Compression);
    png_set_IHDR(Png, Info, B.Width(), B.Height(), 8,
                 Gray ? PNG_COLOR_TYPE_GRAY
                      : (O.Alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB),
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    const TMetadata& M = O.Metadata;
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
    // Writes the chunks that precede the image data, so the profile, Exif and XMP must be set by
    // now. The pixel transformations below come after it, as libpng asks.
    png_write_info(Png, Info);
    // The bitmap holds blue first and PNG wants red first; libpng swaps them in its own copy of
    // the row.
    if (!Gray) png_set_bgr(Png);
    // When writing, a filler after the colours means that the fourth byte of each pixel is
    // dropped: rows of 4 * W bytes go out as 3 * W.
    if (!Gray && !O.Alpha) png_set_filler(Png, 0, PNG_FILLER_AFTER);
    png_write_image(Png, Rows);
    png_write_end(Png, Info);
    return true;
}

TBytes Libpng(const TBitmap& B, const TSaveOptions& O) {
    TBytes Out;
    png_structp Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop Info = png_create_info_struct(Png);
    png_set_write_fn(Png, &Out, OnWrite, nullptr);
    png_set_benign_errors(Png, 1);
    png_set_option(Png, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
    std::vector<png_bytep> Rows;
    // libpng takes pointers to non-const rows, though writing only reads them. Going through
    // ScanLine for each row makes no assumption about the stride.
    for (int32_t y = 0; y < B.Height(); ++y) Rows.push_back(const_cast<png_bytep>(B.ScanLine(y)));
    const bool Ok = LibpngWrite(Png, Info, B, O, Rows.data());
    // Reached after success and failure alike, because LibpngWrite turns the jump into a return
    // value. The check waits until the structures are freed.
    png_destroy_write_struct(&Png, &Info);
    EXPECT_TRUE(Ok);
    return Out;
}

TSaveOptions Png(int Level, bool Alpha, int Threads) {
    TSaveOptions O;
    O.Format = TFileFormat::Png;
    O.Compression = Level;
    O.Alpha = Alpha;
    O.Threads = Threads;
    return O;
}

// A is the source and B the decoded picture, which is read as four bytes per pixel even when A is
// gray. A failed ASSERT leaves this helper only, not the test that called it.
void ExpectSamePixels(const TBitmap& A, const TBitmap& B, bool Alpha, const std::string& What) {
    ASSERT_EQ(A.Width(), B.Width()) << What;
    ASSERT_EQ(A.Height(), B.Height()) << What;
    const bool Gray = A.PixelFormat() == pf8bit;
    for (int32_t y = 0; y < A.Height(); ++y)
        for (int32_t x = 0; x < A.Width(); ++x)
            for (int c = 0; c < 4; ++c) {
                // A gray value of 90 must come back as 90, 90, 90, 255. Without Alpha the file
                // holds no fourth channel, so 255 is expected whatever the source had there.
                const uint8_t Want = Gray ? (c == 3 ? 255 : A.ScanLine(y)[x])
                                          : (c == 3 && !Alpha ? 255 : A.ScanLine(y)[4 * x + c]);
                ASSERT_EQ(B.ScanLine(y)[4 * x + c], Want)
                    << What << ": pixel " << x << ", " << y << " channel " << c;
            }
}

} // namespace

TEST(PngEncode, SameChunksAndFilteredRowsAsLibpng) {
    // Sets the width of the last case: Block / 4 + 1000 pixels of four bytes make a row about 4000
    // bytes longer than a block.
    constexpr size_t Block = io::PngBlockBytes;
    struct TCase {
        const char* Name;
        int32_t W, H;
        bool Gray, Alpha;
        int Level;
    } Cases[] = {
        {"1 x 1", 1, 1, false, true, 6},
        {"1 x 1 gray", 1, 1, true, false, 6},
        {"one column", 1, 40, false, false, 6},
        {"one row", 50, 1, false, true, 1},
        {"3 x 3 gray, stored", 3, 3, true, false, 0},
        {"small RGBA", 37, 21, false, true, 9},
        // Rows of 3001 bytes: several blocks, block boundaries inside rows.
        {"several blocks RGB", 1000, 300, false, false, 6},
        {"several blocks gray", 2001, 400, true, false, 3},
        {"several blocks stored", 1000, 200, false, true, 0},
        // Rows longer than a block: a block within one row, its 32 KiB before it too.
        {"rows longer than a block", int32_t(Block / 4) + 1000, 3, false, true, 1},
    };
    for (const TCase& C : Cases) {
        TBitmap B;
        Picture(B, C.W, C.H, C.Gray);
        TSaveOptions O = Png(C.Level, C.Alpha, 3);
        // One case carries all three kinds of metadata, so the order of their chunks is compared
        // as well as their contents.
        if (std::string(C.Name) == "small RGBA") {
            O.Metadata.Exif = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0};
            O.Metadata.Xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
            O.Metadata.Icc = Profile();
        }
        const TParts Ours = Parts(EncodeImage(B, O)), Theirs = Parts(Libpng(B, O));
        // libpng 1.6.39 writes eXIf again after the image data; a PNG may hold one only.
        std::vector<TChunk> Want = Theirs.Other;
        // Keeps the first eXIf of the reference and erases later ones, searching from First + 1 so
        // that the first stays in its place.
        const auto IsExif = [](const TChunk& K) { return K.Type == "eXIf"; };
        const auto First = std::find_if(Want.begin(), Want.end(), IsExif);
        if (First != Want.end())
            Want.erase(std::remove_if(First + 1, Want.end(), IsExif), Want.end());
        EXPECT_EQ(Types(Ours.Other), Types(Want)) << C.Name;
        EXPECT_TRUE(Ours.Other == Want) << C.Name << ": the chunks around the image data differ";
        // Each row has one filter byte in front: 1000 x 300 RGB gives (3000 + 1) * 300 = 900300
        // bytes.
        EXPECT_EQ(Ours.Rows.size(), (size_t(C.W) * (C.Gray    ? 1
                                                    : C.Alpha ? 4
                                                              : 3) +
                                     1) *
                                        size_t(C.H))
            << C.Name;
        EXPECT_TRUE(Ours.Rows == Theirs.Rows) << C.Name << ": the filtered rows differ";
        if (C.Level == 0) {
            // Stored blocks keep the rows as they are and add headers, so the data cannot be
            // smaller than the rows.
            EXPECT_GE(Ours.Idat, Ours.Rows.size()) << C.Name << ": level 0 stores";
        }
    }
}

TEST(PngEncode, TheSameBytesAndPixelsForEveryThreadCount) {
    // Rows of 1201 (RGB) and 1601 (RGBA) bytes: five to seven blocks, most starting mid-row.
    for (const bool Gray : {false, true})
        for (const bool Alpha : {false, true}) {
            // A gray picture is saved without alpha, so this combination would add no case.
            if (Gray && Alpha) continue;
            TBitmap B;
            Picture(B, 400, 1100, Gray, 5);
            const TBytes One = EncodeImage(B, Png(6, Alpha, 1));
            // The count 1 is tried again against One, which shows that encoding is repeatable
            // before other counts are blamed.
            for (const int Threads : {1, 2, 7, 0}) {
                const std::string What = std::string(Gray    ? "gray"
                                                     : Alpha ? "RGBA"
                                                             : "RGB") +
                                         ", " + std::to_string(Threads) + " threads";
                const TBytes F = EncodeImage(B, Png(6, Alpha, Threads));
                EXPECT_TRUE(F == One) << What << ": the bytes differ from one thread's";
                TBitmap Back;
                const TImageInfo I = LoadImage(F.data(), F.size(), Back);
                EXPECT_EQ(I.HasAlpha, Alpha) << What;
                ExpectSamePixels(B, Back, Alpha, What);
            }
        }
}

TEST(PngEncode, EveryLevelRoundTrips) {
    TBitmap B;
    Picture(B, 700, 500, false, 9); // 1.4 MB of filtered rows
    size_t Stored = 0, Best = 0;
    for (int Level = 0; Level <= 9; ++Level) {
        const TBytes F = EncodeImage(B, Png(Level, true, 0));
        TBitmap Back;
        LoadImage(F.data(), F.size(), Back);
        ExpectSamePixels(B, Back, true, "level " + std::to_string(Level));
        if (Level == 0) Stored = F.size();
        if (Level == 9) Best = F.size();
    }
    // Only a loose bound, three quarters of the stored size, because every byte carries four bits
    // of noise that compress badly.
    EXPECT_LT(Best, Stored / 4 * 3);
}

TEST(PngEncode, ALevelOutsideZeroToNineIsRefused) {
    TBitmap B;
    Picture(B, 4, 4, false);
    for (const int Level : {-1, 10}) {
        try {
            EncodeImage(B, Png(Level, true, 0), "out.png");
            // Reached only if EncodeImage did not throw. The handler then asks that the message
            // name both the file passed in and the level.
            ADD_FAILURE() << "level " << Level << " was accepted";
        } catch (const EImageFile& E) {
            EXPECT_NE(std::string(E.what()).find("out.png"), std::string::npos) << E.what();
            EXPECT_NE(std::string(E.what()).find("level"), std::string::npos) << E.what();
        }
    }
}
