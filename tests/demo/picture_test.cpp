// The demo's picture layer: decoding JPEG files and the BMP images that bitmaps save, and
// drawing pictures at a point, clipped, onto bitmaps and window surfaces.
#include <SDL.h>
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "DrawSurface.h"
#include "Picture.h"
#include "StreamAdapter.h"

using namespace effects;

namespace {
namespace fs = std::filesystem;

using TBgra = std::array<uint8_t, 4>;

class PictureTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Seed and test name together give each test its own folder, so files of the same name do
        // not collide.
        Folder =
            fs::temp_directory_path() /
            ("demo-picture-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(Folder);
    }
    void TearDown() override { fs::remove_all(Folder); }

    std::string File(const std::string& Name, const std::vector<unsigned char>& Bytes) {
        const fs::path P = Folder / Name;
        // The temporary stream is closed at the end of this statement, so the bytes are written
        // out before the path is handed back.
        std::ofstream(P, std::ios::binary)
            .write(reinterpret_cast<const char*>(Bytes.data()),
                   static_cast<std::streamsize>(Bytes.size()));
        return P.string();
    }

    fs::path Folder;
};

// A JPEG of one colour, at the best quality and full chroma resolution.
std::vector<unsigned char> PlainJpeg(int W, int H, uint8_t R, uint8_t G, uint8_t B) {
    // Widening W first makes the whole product size_t; three bytes per pixel, rows without
    // padding.
    std::vector<unsigned char> Rgb(size_t(W) * H * 3);
    for (size_t I = 0; I < Rgb.size(); I += 3) {
        Rgb[I] = R;
        Rgb[I + 1] = G;
        Rgb[I + 2] = B;
    }
    tjhandle Encoder = tjInitCompress();
    // A null pointer lets tjCompress2 allocate the output itself, so the buffer has to go back
    // through tjFree, after its bytes are copied out.
    unsigned char* Jpeg = nullptr;
    unsigned long Size = 0;
    EXPECT_EQ(tjCompress2(Encoder, Rgb.data(), W, 0, H, TJPF_RGB, &Jpeg, &Size, TJSAMP_444, 100, 0),
              0);
    std::vector<unsigned char> Bytes(Jpeg, Jpeg + Size);
    tjFree(Jpeg);
    tjDestroy(Encoder);
    return Bytes;
}

// Bytes come back in memory order, blue first. Needs a surface with four bytes per pixel; rows are
// stepped by pitch since they may carry padding.
TBgra PixelOf(SDL_Surface* S, int X, int Y) {
    const auto* P = static_cast<const uint8_t*>(S->pixels) + Y * S->pitch + 4 * X;
    return {P[0], P[1], P[2], P[3]};
}

TBgra PixelOf(TBitmap& B, int X, int Y) {
    const uint8_t* P = B.ScanLine(Y) + 4 * X;
    return {P[0], P[1], P[2], P[3]};
}

// A bitmap whose every pixel differs from every other: blue = x, green = y, red and alpha
// fixed per picture.
void Pattern(TBitmap& B, int W, int H, uint8_t Red, uint8_t Alpha) {
    B.PixelFormat(pf32bit);
    B.SetSize(W, H);
    for (int Y = 0; Y < H; ++Y)
        for (int X = 0; X < W; ++X) {
            uint8_t* P = B.ScanLine(Y) + 4 * X;
            // Coordinates are cut to a byte, so pixels stay distinct only up to 256 by 256.
            P[0] = uint8_t(X);
            P[1] = uint8_t(Y);
            P[2] = Red;
            P[3] = Alpha;
        }
}

// The picture that a bitmap saves as BMP and the layer reads back.
std::unique_ptr<TPicture> RoundTrip(TBitmap& B, TMemoryStream& Stream) {
    B.SaveToStream(&Stream);
    // soReference leaves ownership of the stream with the caller, who has to keep it alive until
    // this constructor has decoded the image.
    return std::make_unique<TPicture>(std::make_shared<TStreamAdapter>(&Stream, soReference));
}

TEST_F(PictureTest, JpegFileDecodesToItsSizeInOpaqueBgra) {
    // Neither 23 nor 9 is a multiple of 8, so the last blocks are partial. Colours go in red first
    // and are read blue first, and may be off by one since JPEG conversion rounds.
    TPicture Picture(File("plain.jpg", PlainJpeg(23, 9, 200, 100, 50)));
    ASSERT_EQ(Picture.Width(), 23);
    ASSERT_EQ(Picture.Height(), 9);
    for (int Y = 0; Y < 9; ++Y)
        for (int X = 0; X < 23; ++X) {
            const TBgra P = PixelOf(Picture.Surface(), X, Y);
            EXPECT_NEAR(P[0], 50, 1);
            EXPECT_NEAR(P[1], 100, 1);
            EXPECT_NEAR(P[2], 200, 1);
            EXPECT_EQ(P[3], 255);
        }
}

TEST_F(PictureTest, MissingOrUndecodableFileIsAnEmptyPicture) {
    const TPicture Missing((Folder / "none.jpg").string());
    EXPECT_EQ(Missing.Width(), 0);
    EXPECT_EQ(Missing.Height(), 0);
    EXPECT_EQ(Missing.Surface(), nullptr);

    const std::string Text = "not a picture at all";
    const TPicture Garbage(File("garbage.jpg", {Text.begin(), Text.end()}));
    EXPECT_EQ(Garbage.Width(), 0);
    EXPECT_EQ(Garbage.Height(), 0);

    const TPicture Empty(File("empty.jpg", {}));
    EXPECT_EQ(Empty.Width(), 0);

    // A BMP image is not a JPEG file.
    TBitmap B;
    // A valid image that the stream constructor would accept: only the file route insists on JPEG.
    Pattern(B, 4, 4, 9, 255);
    TMemoryStream Stream;
    B.SaveToStream(&Stream);
    const auto* Bytes = static_cast<const unsigned char*>(Stream.Memory());
    const TPicture Bmp(File("bitmap.jpg", {Bytes, Bytes + Stream.Size()}));
    EXPECT_EQ(Bmp.Width(), 0);
}

TEST_F(PictureTest, TruncatedJpegStillGivesAPictureOfItsSize) {
    std::vector<unsigned char> Bytes = PlainJpeg(64, 64, 10, 20, 30);
    // Cut the scan data in half, after the start-of-scan marker and its header.
    size_t Scan = 0;
    while (Scan + 3 < Bytes.size() && !(Bytes[Scan] == 0xFF && Bytes[Scan + 1] == 0xDA)) ++Scan;
    // Shows that the loop stopped at the marker, FF DA, and not at the end of the data, and that
    // both length bytes are readable.
    ASSERT_LT(Scan + 3, Bytes.size());
    // The header length is big-endian and counts its own two bytes but not the marker's: bytes 0
    // and 12 put the data at Scan + 14.
    const size_t Data = Scan + 2 + (size_t(Bytes[Scan + 2]) << 8 | Bytes[Scan + 3]);
    ASSERT_LT(Data, Bytes.size());
    // Keeps the headers whole and half of the rest: with data at 600 in 700 bytes, 650 remain.
    Bytes.resize(Data + (Bytes.size() - Data) / 2);
    const TPicture Picture(File("cut.jpg", Bytes));
    EXPECT_EQ(Picture.Width(), 64);
    EXPECT_EQ(Picture.Height(), 64);
}

TEST_F(PictureTest, SavedBitmapReadsBackExactlyFromTheStreamsStart) {
    TBitmap B;
    Pattern(B, 7, 5, 33, 255);
    TMemoryStream Stream;
    B.SaveToStream(&Stream);
    // The saver leaves the position at the end; the picture reads from the start anyway.
    ASSERT_EQ(Stream.Position(), Stream.Size());
    TPicture Picture(std::make_shared<TStreamAdapter>(&Stream, soReference));
    ASSERT_EQ(Picture.Width(), 7);
    ASSERT_EQ(Picture.Height(), 5);
    for (int Y = 0; Y < 5; ++Y)
        for (int X = 0; X < 7; ++X) EXPECT_EQ(PixelOf(Picture.Surface(), X, Y), PixelOf(B, X, Y));
}

TEST_F(PictureTest, StreamOutlivesAReferencingAdapterAndThePicture) {
    auto Stream = std::make_unique<TMemoryStream>();
    TBitmap B;
    Pattern(B, 3, 3, 1, 255);
    {
        // The block ends picture and adapter before the stream is checked, so a wrongly freed
        // stream would show up below.
        auto Picture = RoundTrip(B, *Stream);
        EXPECT_EQ(Picture->Width(), 3);
    }
    // soReference left the stream alone; it is still whole and usable.
    EXPECT_GT(Stream->Size(), 3 * 3 * 3);
    Stream->Position(0);
    uint8_t Magic[2] = {};
    EXPECT_EQ(Stream->Read(Magic, 2), 2);
    EXPECT_EQ(Magic[0], 'B');
    EXPECT_EQ(Magic[1], 'M');
    // The picture holds no reference once decoded: freeing the stream first is safe.
    auto Fresh = std::make_unique<TMemoryStream>();
    auto Picture = RoundTrip(B, *Fresh);
    // Freed while the picture lives; the pixel at (2, 1) must still read blue 2, green 1, red 1.
    Fresh.reset();
    ASSERT_NE(Picture->Surface(), nullptr);
    EXPECT_EQ(PixelOf(Picture->Surface(), 2, 1), (TBgra{2, 1, 1, 255}));
}

TEST_F(PictureTest, EmptyOrForeignStreamIsAnEmptyPicture) {
    TMemoryStream Empty;
    EXPECT_EQ(TPicture(std::make_shared<TStreamAdapter>(&Empty, soReference)).Width(), 0);
    TMemoryStream Text;
    // Begins with the BMP signature, so the refusal has to come from what follows it. 19 counts
    // the characters without the terminating zero.
    Text.Write("BM but nothing else", 19);
    EXPECT_EQ(TPicture(std::make_shared<TStreamAdapter>(&Text, soReference)).Width(), 0);
    EXPECT_EQ(TPicture(std::shared_ptr<TStreamAdapter>()).Width(), 0);
}

TEST_F(PictureTest, DrawingOnABitmapCopiesEveryByteAtThePointClipped) {
    TBitmap Source;
    // Alpha 128 would mix with the background if the draw blended, so a plain copy can be told
    // apart.
    Pattern(Source, 5, 4, 77, 128);
    TMemoryStream Stream;
    auto Picture = RoundTrip(Source, Stream);
    ASSERT_EQ(Picture->Width(), 5);

    TBitmap Target;
    Target.PixelFormat(pf32bit);
    Target.SetSize(6, 6);
    for (int Y = 0; Y < 6; ++Y)
        for (int X = 0; X < 6; ++X) std::fill_n(Target.ScanLine(Y) + 4 * X, 4, uint8_t(200));
    TDrawSurface(Target.Canvas()).DrawImage(*Picture, -2, 3);
    for (int Y = 0; Y < 6; ++Y)
        for (int X = 0; X < 6; ++X) {
            // Maps a target pixel back to its source. Columns 2 to 4 land on 0 to 2 and rows 0 to
            // 2 on 3 to 5. SX is at least 2 and SY at most 2, so Inside tests only the other two
            // bounds.
            const int SX = X + 2, SY = Y - 3;
            const bool Inside = SX < 5 && SY >= 0;
            // Alpha too: the copy is opaque, not blended.
            const TBgra Want =
                Inside ? TBgra{uint8_t(SX), uint8_t(SY), 77, 128} : TBgra{200, 200, 200, 200};
            EXPECT_EQ(PixelOf(Target, X, Y), Want) << "at " << X << ", " << Y;
        }
}

TEST_F(PictureTest, DrawingOnA24BitBitmapKeepsItsFormatAndColours) {
    TBitmap Source;
    Pattern(Source, 3, 2, 90, 255);
    TMemoryStream Stream;
    auto Picture = RoundTrip(Source, Stream);
    TBitmap Target;
    Target.PixelFormat(pf24bit);
    Target.SetSize(4, 3);
    TDrawSurface(Target.Canvas()).DrawImage(*Picture, 1, 1);
    EXPECT_EQ(Target.PixelFormat(), pf24bit);
    EXPECT_EQ(Target.Canvas()->Pixels(0, 0), clWhite);
    // Target (3, 2) is picture pixel (2, 1): blue 2 from x, green 1 from y. RGB takes red first.
    EXPECT_EQ(Target.Canvas()->Pixels(3, 2), RGB(90, 1, 2));
    EXPECT_EQ(Target.Canvas()->Pixels(1, 1), RGB(90, 0, 0));
}

TEST_F(PictureTest, DrawingOnAWindowSurfaceIsOpaqueAndClipped) {
    // Four bytes per pixel but no alpha, so the draw can be tested without opening a window.
    SDL_Surface* Window = SDL_CreateRGBSurfaceWithFormat(0, 8, 6, 32, SDL_PIXELFORMAT_RGB888);
    ASSERT_NE(Window, nullptr);
    SDL_FillRect(Window, nullptr, SDL_MapRGB(Window->format, 240, 240, 240));
    TBitmap Source;
    // Alpha nearly 0 (BMP readers take all-zero alpha as none): a blending draw would
    // leave the background showing.
    Pattern(Source, 5, 5, 60, 1);
    TMemoryStream Stream;
    auto Picture = RoundTrip(Source, Stream);
    // At (5, 3) the 5 by 5 picture fits only three columns and three rows; the rest is clipped.
    TDrawSurface(Window).DrawImage(*Picture, 5, 3);
    for (int Y = 0; Y < 6; ++Y)
        for (int X = 0; X < 8; ++X) {
            uint8_t R, G, B;
            // Goes through the surface's format, so the check does not depend on where each colour
            // sits in the pixel.
            SDL_GetRGB(*reinterpret_cast<const uint32_t*>(
                           static_cast<const uint8_t*>(Window->pixels) + Y * Window->pitch + 4 * X),
                       Window->format, &R, &G, &B);
            const bool Inside = X >= 5 && Y >= 3;
            EXPECT_EQ(R, Inside ? 60 : 240) << X << ", " << Y;
            EXPECT_EQ(G, Inside ? Y - 3 : 240) << X << ", " << Y;
            EXPECT_EQ(B, Inside ? X - 5 : 240) << X << ", " << Y;
        }
    SDL_FreeSurface(Window);
}

TEST_F(PictureTest, EmptyPictureDrawsNothing) {
    TBitmap Target;
    Target.SetSize(2, 2);
    const TPicture Missing((Folder / "none.jpg").string());
    TDrawSurface(Target.Canvas()).DrawImage(Missing, 0, 0);
    EXPECT_EQ(Target.Canvas()->Pixels(0, 0), clWhite);
    // No size is set, so there is nothing to draw on; drawing must not give it one either.
    TBitmap Empty;
    TBitmap Source;
    Pattern(Source, 2, 2, 5, 255);
    TMemoryStream Stream;
    auto Picture = RoundTrip(Source, Stream);
    TDrawSurface(Empty.Canvas()).DrawImage(*Picture, 0, 0);
    EXPECT_TRUE(Empty.Empty());
}
} // namespace
