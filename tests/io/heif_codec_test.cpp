// HEIC and AVIF through LoadImage and EncodeImage: lossy round trips within a tolerance,
// lossless ones exact (alpha and the colour under transparent pixels too), metadata and the
// orientation, the pixel limit before any pixel memory, truncated and damaged files, the
// writer's options, deep samples rounded, and AVIF against avifdec (libavif with dav1d).
#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "io/ImageFile.h"
#include "io/internal/Exif.h"

using namespace effects;

namespace {

// A test that loops over this array runs its body once for each coder, so one set of expectations
// and tolerances has to hold for both.
const TFileFormat Formats[] = {TFileFormat::Heic, TFileFormat::Avif};

// Smooth ramps (lossy coders keep them within a few levels), with Noise a random texture
// (lossless must keep every value), with Alpha every alpha value, 0 among them over colour.
void Picture(TBitmap& B, int32_t W, int32_t H, bool Alpha, bool Noise = false) {
    B.PixelFormat(pf32bit);
    B.SetSize(W, H);
    // A fixed seed makes the noise a function of the size alone, so two calls with the same
    // arguments give the same picture and a failure can be repeated.
    uint32_t S = 7;
    for (int32_t y = 0; y < H; ++y) {
        uint8_t* Row = B.ScanLine(y);
        for (int32_t x = 0; x < W; ++x) {
            // Unsigned overflow wraps by definition, which the generator relies on. The low bits
            // of such a generator repeat after short periods, so the lowest byte of S is never
            // used as a sample.
            S = S * 1103515245u + 12345u;
            uint8_t* P = Row + 4 * x;
            if (Noise) {
                P[0] = static_cast<uint8_t>(S >> 24), P[1] = static_cast<uint8_t>(S >> 16);
                P[2] = static_cast<uint8_t>(S >> 8);
            } else {
                // The scale and offset keep the ramps off both ends of the byte range, so nothing
                // wraps or clips. With W = 96 this channel runs from 20 to 95 * 200 / 96 + 20 =
                // 217.
                P[0] = static_cast<uint8_t>(x * 200 / W + 20);
                P[1] = static_cast<uint8_t>(y * 200 / H + 30);
                P[2] = static_cast<uint8_t>((x + y) * 100 / (W + H) + 60);
            }
            // The mask wraps the diagonal ramp: x = 80, y = 4 gives 240 + 20 = 260, stored as 4.
            // The pixel at 0, 0 gets alpha 0 while its colour bytes stay set, which is how colour
            // under full transparency gets tested.
            P[3] = Alpha ? static_cast<uint8_t>((x * 3 + y * 5) & 255) : 255;
        }
    }
}

// Copies the pixels row by row without any bytes between rows, so two bitmaps compare equal by
// their samples alone. The size is not part of the result: 24 x 16 and 16 x 24 give equally long
// vectors, so a caller that cares checks the width as well.
std::vector<uint8_t> Pixels(const TBitmap& B) {
    std::vector<uint8_t> P;
    // Every format but pf8bit is taken as four bytes a pixel.
    const size_t Row = (B.PixelFormat() == pf8bit ? 1 : 4) * size_t(B.Width());
    for (int32_t y = 0; y < B.Height(); ++y) P.insert(P.end(), B.ScanLine(y), B.ScanLine(y) + Row);
    return P;
}

// Absolute differences of one channel, in 8-bit levels. Mean tells general drift and Max a single
// bad pixel.
struct TError {
    double Mean = 0;
    int Max = 0;
};

// Both bitmaps must have four bytes a pixel. Channel is the byte within the pixel: 0 to 2 are
// colour, 3 is alpha.
TError Compare(const TBitmap& A, const TBitmap& B, int Channel) {
    TError E;
    // Different sizes give errors above any tolerance used here, so the comparison fails instead
    // of reading outside the smaller bitmap.
    if (A.Width() != B.Width() || A.Height() != B.Height()) return {1e9, 999};
    double Sum = 0;
    for (int32_t y = 0; y < A.Height(); ++y)
        for (int32_t x = 0; x < A.Width(); ++x) {
            const int D = std::abs(A.ScanLine(y)[4 * x + Channel] - B.ScanLine(y)[4 * x + Channel]);
            Sum += D;
            E.Max = std::max(E.Max, D);
        }
    E.Mean = Sum / (double(A.Width()) * A.Height());
    return E;
}

// Only EImageFile is turned into text. Any other exception passes through and fails the test, so
// damaged input has to end in the library's own error type. Callers then search the text for the
// file name and the cause.
std::string ErrorOf(const std::vector<uint8_t>& File, const TLoadOptions& L = {},
                    const std::string& Name = "pic.heic") {
    TBitmap B;
    try {
        LoadImage(File.data(), File.size(), B, L, Name);
    } catch (const EImageFile& E) {
        return E.Message();
    }
    return "";
}

// The offset of a box's type in a file (the first one), or npos.
size_t Find(const std::vector<uint8_t>& File, const char* Type, size_t From = 0) {
    // This is a byte search, not a box parser. The offset is that of the four type letters, so the
    // box's 32-bit size starts 4 bytes before it and the content 4 bytes after. From must not lie
    // past the end of the file.
    const auto At = std::search(File.begin() + ptrdiff_t(From), File.end(), Type, Type + 4);
    return At == File.end() ? std::string::npos : size_t(At - File.begin());
}

// Overwrites four bytes in place, most significant first as box fields are stored, so no later
// offset moves. 100000 becomes 00 01 86 A0. At + 3 must be inside the file.
void PutBigEndian32(std::vector<uint8_t>& F, size_t At, uint32_t V) {
    F[At] = uint8_t(V >> 24), F[At + 1] = uint8_t(V >> 16), F[At + 2] = uint8_t(V >> 8);
    F[At + 3] = uint8_t(V);
}

TSaveOptions Save(TFileFormat F) {
    TSaveOptions O;
    O.Format = F;
    return O;
}

} // namespace

TEST(HeifCodec, LossyRoundTripsStayClose) {
    struct TCase {
        bool Alpha;
        TSubsampling Sub;
        int Quality;
        // The mean difference of each colour channel must stay below this. It is looser where the
        // quality is lower or chroma is subsampled.
        double MeanColour;
        // The largest alpha difference accepted, itself included. For opaque pictures it is 0, so
        // every alpha must come back as exactly 255.
        int MaxAlpha;
    };
    // 4:2:0 halves the chroma of the ramps; alpha is coded as a picture of its own.
    const TCase Cases[] = {{false, TSubsampling::Auto, 90, 1.5, 0},
                           {true, TSubsampling::Auto, 90, 1.5, 4},
                           {true, TSubsampling::S444, 90, 1.0, 4},
                           {false, TSubsampling::S422, 60, 3.0, 0}};
    for (const TFileFormat F : Formats)
        for (const TCase& C : Cases) {
            SCOPED_TRACE(std::string(FormatName(F)) + " alpha " + std::to_string(C.Alpha) +
                         " subsampling " + std::to_string(int(C.Sub)));
            TBitmap Src, Back;
            Picture(Src, 96, 64, C.Alpha);
            TSaveOptions O = Save(F);
            O.Subsampling = C.Sub;
            O.Quality = C.Quality;
            const std::vector<uint8_t> File = EncodeImage(Src, O);
            const TImageInfo I = LoadImage(File.data(), File.size(), Back);
            EXPECT_EQ(I.Format, F);
            EXPECT_EQ(I.HasAlpha, C.Alpha);
            EXPECT_EQ(I.Description, C.Alpha ? "8-bit RGBA" : "8-bit RGB");
            ASSERT_EQ(Back.Width(), 96);
            ASSERT_EQ(Back.Height(), 64);
            // Colour is judged by its mean because single pixels may stray further in a lossy
            // coder, while alpha below is held to its worst pixel.
            for (int c = 0; c < 3; ++c) EXPECT_LT(Compare(Src, Back, c).Mean, C.MeanColour) << c;
            EXPECT_LE(Compare(Src, Back, 3).Max, C.MaxAlpha);
        }
}

TEST(HeifCodec, LosslessIsExact) {
    struct TCase {
        const char* Name;
        bool Alpha;
        TSubsampling Sub;
    };
    const TCase Cases[] = {{"noise with every alpha", true, TSubsampling::Auto},
                           {"opaque noise", false, TSubsampling::Auto},
                           {"with 4:4:4 asked", true, TSubsampling::S444}};
    for (const TFileFormat F : Formats)
        for (const TCase& C : Cases) {
            SCOPED_TRACE(std::string(FormatName(F)) + " " + C.Name);
            TBitmap Src, Back;
            // Both sides are odd, so the picture does not fill whole coding blocks or chroma
            // pairs, and any padding the coder adds has to be cropped away exactly.
            Picture(Src, 67, 41, C.Alpha, true);
            TSaveOptions O = Save(F);
            O.Lossless = true;
            // Auto has to end up with full chroma here: halved chroma could not bring noise back
            // unchanged.
            O.Subsampling = C.Sub;
            const std::vector<uint8_t> File = EncodeImage(Src, O);
            const TImageInfo I = LoadImage(File.data(), File.size(), Back);
            EXPECT_EQ(I.HasAlpha, C.Alpha);
            // Comparing inside EXPECT_TRUE keeps a failure to one line, where EXPECT_EQ would
            // print the contents of both vectors.
            EXPECT_TRUE(Pixels(Back) == Pixels(Src));
        }
}

TEST(HeifCodec, GrayIsWrittenAsGrayAndReadAsRgb) {
    for (const TFileFormat F : Formats) {
        SCOPED_TRACE(FormatName(F));
        TBitmap Gray, Back;
        Gray.PixelFormat(pf8bit);
        Gray.SetSize(33, 20);
        // Neighbours differ by 37 across and 101 down, modulo 256, so a shifted row or a swapped
        // axis shows up. The last pixel, x = 32, y = 19, is 3103 & 255 = 31.
        for (int32_t y = 0; y < 20; ++y)
            for (int32_t x = 0; x < 33; ++x)
                Gray.ScanLine(y)[x] = static_cast<uint8_t>((x * 37 + y * 101) & 255);
        TSaveOptions O = Save(F);
        O.Lossless = true;
        const std::vector<uint8_t> File = EncodeImage(Gray, O);
        const TImageInfo I = LoadImage(File.data(), File.size(), Back);
        EXPECT_FALSE(I.HasAlpha);
        // Smaller than the same picture in colour.
        TBitmap Colour;
        // The loaded picture holds the same grays as equal colour channels. Encoding it with the
        // same options gives the size that the one-channel file has to beat.
        Colour.Assign(&Back);
        EXPECT_LT(File.size(), EncodeImage(Colour, O).size());
        int Wrong = 0;
        for (int32_t y = 0; y < 20; ++y)
            for (int32_t x = 0; x < 33; ++x) {
                const uint8_t* P = Back.ScanLine(y) + 4 * x;
                const uint8_t G = Gray.ScanLine(y)[x];
                // The whole condition adds 0 or 1, so a pixel counts once however many of its
                // channels are wrong, and a failure reports one number instead of up to 660 lines.
                Wrong += P[0] != G || P[1] != G || P[2] != G || P[3] != 255;
            }
        EXPECT_EQ(Wrong, 0);
    }
}

TEST(HeifCodec, AlphaOnlyWhereThePictureHasItAndTheOptionsWantIt) {
    struct TCase {
        bool Transparent, Keep, Expected;
    };
    // In the third row the caller wants alpha but every pixel is opaque, so none may be written.
    // Alpha is expected only when both conditions hold.
    const TCase Cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
    for (const TFileFormat F : Formats)
        for (const TCase& C : Cases) {
            SCOPED_TRACE(std::string(FormatName(F)) + " transparent " +
                         std::to_string(C.Transparent) + " keep " + std::to_string(C.Keep));
            TBitmap Src, Back;
            Picture(Src, 40, 30, C.Transparent, true);
            TSaveOptions O = Save(F);
            O.Lossless = true;
            O.Alpha = C.Keep;
            const std::vector<uint8_t> File = EncodeImage(Src, O);
            const TImageInfo I = LoadImage(File.data(), File.size(), Back);
            EXPECT_EQ(I.HasAlpha, C.Expected);
            // Dropping alpha must leave the colour as it was, even where the source was fully
            // transparent. Blending onto a background would change this channel.
            EXPECT_EQ(Compare(Src, Back, 0).Max, 0);
            // When no alpha was written, the loader has to fill in 255. The fatal assertion leaves
            // the test at the first wrong pixel.
            for (int32_t y = 0; y < Back.Height(); ++y)
                for (int32_t x = 0; x < Back.Width(); ++x)
                    ASSERT_EQ(Back.ScanLine(y)[4 * x + 3],
                              C.Expected ? Src.ScanLine(y)[4 * x + 3] : 255);
        }
}

TEST(HeifCodec, MetadataTravelsAndTheOrientationBecomesTheFilesOwn) {
    // An EXIF that says orientation 6 beside a tag of its own, an ICC profile, XMP.
    std::vector<uint8_t> Exif = io::OrientationExif(6);
    ASSERT_FALSE(Exif.empty());
    std::vector<uint8_t> Icc(588);
    // These bytes are a counting pattern, not a real colour profile, so they come back equal only
    // if the profile is carried through as plain data.
    for (size_t i = 0; i < Icc.size(); ++i) Icc[i] = static_cast<uint8_t>(i * 7);
    const std::string Xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf="
                            "'http://www.w3.org/1999/02/22-rdf-syntax-ns#'/></x:xmpmeta>";
    for (const TFileFormat F : Formats)
        for (const bool AutoOrient : {false, true}) {
            SCOPED_TRACE(std::string(FormatName(F)) + " auto-orient " + std::to_string(AutoOrient));
            TBitmap Src, Back;
            // The sides differ so that a quarter turn is visible in the width: 24 x 16 must load
            // as 16 x 24.
            Picture(Src, 24, 16, true, true);
            TSaveOptions O = Save(F);
            O.Lossless = true;
            O.Metadata = {Exif, Icc, Xmp};
            const std::vector<uint8_t> File = EncodeImage(Src, O);
            TLoadOptions L;
            L.AutoOrient = AutoOrient;
            const TImageInfo I = LoadImage(File.data(), File.size(), Back, L);
            // Shown as orientation 6 says, turned once whatever AutoOrient says.
            TBitmap Upright;
            Upright.Assign(&Src);
            // The expected picture is made with the library's own turn on a copy of the source.
            // Since the file is lossless, the two can be compared byte for byte.
            io::ApplyOrientation(Upright, 6);
            EXPECT_EQ(Back.Width(), 16);
            EXPECT_TRUE(Pixels(Back) == Pixels(Upright));
            // The pixels are already upright, so the reported orientation has to be 1, or a caller
            // acting on it would turn them a second time.
            EXPECT_EQ(I.Orientation, 1);
            EXPECT_EQ(io::ExifOrientation(I.Metadata.Exif), 1);
            // Only the orientation value may differ from what was passed in. Comparing the whole
            // block shows that the other tag and the layout were kept.
            std::vector<uint8_t> Expected = Exif;
            io::SetExifOrientation(Expected, 1);
            EXPECT_TRUE(I.Metadata.Exif == Expected);
            EXPECT_TRUE(I.Metadata.Icc == Icc);
            EXPECT_EQ(I.Metadata.Xmp, Xmp);

            L.Metadata = false;
            const TImageInfo Bare = LoadImage(File.data(), File.size(), Back, L);
            EXPECT_TRUE(Bare.Metadata.Empty());
        }
}

TEST(HeifCodec, AnExifOrientationWithoutIrotIsSetToOne) {
    // A writer of its own that puts orientation 8 into the EXIF only: HEIF readers show the
    // pixels as stored, and so does LoadImage, with or without AutoOrient.
    heif_context* Ctx = heif_context_alloc();
    heif_encoder* E = nullptr;
    ASSERT_EQ(heif_context_get_encoder_for_format(Ctx, heif_compression_AV1, &E).code, 0);
    heif_image* Img = nullptr;
    // The image is created without pixel memory. The plane added next allocates it, and only then
    // can its pointer and stride be asked for.
    heif_image_create(20, 10, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &Img);
    heif_image_add_plane(Img, heif_channel_interleaved, 20, 10, 8);
    int Stride;
    uint8_t* P = heif_image_get_plane(Img, heif_channel_interleaved, &Stride);
    // A row holds 20 * 3 = 60 bytes of samples, but the stride may be larger, so each row is
    // filled from its own start.
    for (int y = 0; y < 10; ++y) std::memset(P + y * Stride, 100, 60);
    heif_image_handle* H = nullptr;
    // The handle returned here is what the EXIF is attached to, so the image is encoded first,
    // then the metadata added, and the file written last.
    ASSERT_EQ(heif_context_encode_image(Ctx, Img, E, nullptr, &H).code, 0);
    const std::vector<uint8_t> Exif = io::OrientationExif(8);
    heif_context_add_exif_metadata(Ctx, H, Exif.data(), int(Exif.size()));
    const char* Path = "heif_codec_test_exif8.avif";
    ASSERT_EQ(heif_context_write_to_file(Ctx, Path).code, 0);
    heif_image_handle_release(H);
    heif_image_release(Img);
    heif_encoder_release(E);
    heif_context_free(Ctx);
    for (const bool AutoOrient : {false, true}) {
        TBitmap B;
        TLoadOptions L;
        L.AutoOrient = AutoOrient;
        const TImageInfo I = LoadImage(Path, B, L);
        // Orientation 8 is a quarter turn, so a loader that obeyed the EXIF would return a width
        // of 10.
        EXPECT_EQ(B.Width(), 20);
        EXPECT_EQ(io::ExifOrientation(I.Metadata.Exif), 1);
        // The change to the metadata must not be silent: one of the notes has to name the old
        // value and the new one.
        EXPECT_NE(std::find_if(I.Notes.begin(), I.Notes.end(),
                               [](const std::string& N) {
                                   return N.find("orientation 8 set to 1") != std::string::npos;
                               }),
                  I.Notes.end());
    }
    std::remove(Path);
}

TEST(HeifCodec, PixelLimitRefusesBeforeAnyPixelMemory) {
    for (const TFileFormat F : Formats) {
        SCOPED_TRACE(FormatName(F));
        TBitmap Src;
        Picture(Src, 64, 48, false);
        const std::vector<uint8_t> File = EncodeImage(Src, Save(F));
        // (what, the file, the limit): a header declaring 100000 x 100000 pixels; a real
        // picture over a small limit, and over one smaller than a side (libheif's own).
        // (HEIC may hold two pictures: a grid of the shown size over its coded tile.)
        std::vector<uint8_t> Huge = File;
        for (size_t At = Find(Huge, "ispe"); At != std::string::npos;) {
            // Counted from the type letters, four bytes of type and four of version and flags come
            // before the width at 8 and the height at 12. The declared area becomes 10,000,000,000
            // pixels, which does not fit in 32 bits.
            PutBigEndian32(Huge, At + 8, 100000);
            PutBigEndian32(Huge, At + 12, 100000);
            // The search resumes after the letters just found, otherwise it would return the same
            // box for ever.
            At = Find(Huge, "ispe", At + 4);
        }
        struct TCase {
            const char* What;
            const std::vector<uint8_t>* File;
            int64_t Limit;
        };
        // The real picture has 64 * 48 = 3072 pixels, just over the limit of 3000, and the last
        // limit, 50, is below its width alone.
        const TCase Cases[] = {{"declared huge", &Huge, DefaultMaxPixels},
                               {"over the area", &File, 3000},
                               {"over a side", &File, 50}};
        for (const TCase& C : Cases) {
            SCOPED_TRACE(C.What);
            TLoadOptions L;
            L.MaxPixels = C.Limit;
            bool Allocated = false;
            // The hook only records that it was called and sizes nothing. A refusal that came
            // after the request for pixel memory would leave the flag set.
            L.Allocate = [&](TBitmap&, int32_t, int32_t) { Allocated = true; };
            TBitmap B;
            try {
                LoadImage(C.File->data(), C.File->size(), B, L, "big.heic");
                ADD_FAILURE() << "not refused";
            } catch (const EImageLimit& E) {
                // EImageLimit covers more than one kind of limit, so the kind is checked as well
                // as the type.
                EXPECT_EQ(E.Limit(), EImageLimit::MaxPixels);
                EXPECT_NE(E.Message().find("'big.heic'"), std::string::npos) << E.Message();
            }
            EXPECT_FALSE(Allocated);
            EXPECT_TRUE(B.Empty());
        }
    }
}

TEST(HeifCodec, HevcCodedSizeIsHeldToTheLimitToo) {
    // libde265 allocates what the coded picture declares, whatever the ispe says: a 640 x
    // 480 picture whose ispe boxes say 64 x 48 is refused at a limit between the two, before
    // any pixel memory; the padding of the coding blocks (65 x 49 coded as 72 x 56) is not
    // counted against a picture exactly at the limit.
    TBitmap Big, Odd;
    Picture(Big, 640, 480, false);
    std::vector<uint8_t> Lying = EncodeImage(Big, Save(TFileFormat::Heic));
    for (size_t At = Find(Lying, "ispe"); At != std::string::npos;) {
        PutBigEndian32(Lying, At + 8, 64);
        PutBigEndian32(Lying, At + 12, 48);
        At = Find(Lying, "ispe", At + 4);
    }
    TLoadOptions L;
    // The limit lies between the 64 * 48 = 3072 pixels the boxes claim and the 640 * 480 = 307200
    // that are coded, so a check of the boxes alone would let the file through.
    L.MaxPixels = 10000;
    bool Allocated = false;
    L.Allocate = [&](TBitmap&, int32_t, int32_t) { Allocated = true; };
    TBitmap B;
    EXPECT_THROW(LoadImage(Lying.data(), Lying.size(), B, L), EImageLimit);
    EXPECT_FALSE(Allocated);

    Picture(Odd, 65, 49, false);
    const std::vector<uint8_t> File = EncodeImage(Odd, Save(TFileFormat::Heic));
    // The limit is exactly the shown area, 3185 pixels. The padded 72 x 56 is 4032, so counting
    // the padding would refuse a picture that is allowed.
    L.MaxPixels = 65 * 49;
    // The recording hook never sizes the bitmap, so it has to be removed before a load that is
    // meant to succeed.
    L.Allocate = nullptr;
    LoadImage(File.data(), File.size(), B, L);
    EXPECT_EQ(B.Width(), 65);
    EXPECT_EQ(B.Height(), 49);
}

TEST(HeifCodec, TruncatedFilesSaySo) {
    for (const TFileFormat F : Formats) {
        SCOPED_TRACE(FormatName(F));
        TBitmap Src;
        Picture(Src, 64, 48, true, true);
        const std::vector<uint8_t> File = EncodeImage(Src, Save(F));
        // Cut everywhere: in the file type, in and after the meta box, in the data.
        std::vector<size_t> Cuts{
            20, 27, 28, 40, Find(File, "mdat") - 4, Find(File, "mdat") + 4, File.size() - 1};
        // This adds about 13 cuts spread over the file: 13000 bytes would be cut at 50, 1050 and
        // so on up to 12050. The loop is entered only for files over 50 bytes, so the step cannot
        // be 0.
        for (size_t N = 50; N < File.size(); N += File.size() / 13) Cuts.push_back(N);
        for (const size_t N : Cuts) {
            SCOPED_TRACE(N);
            const std::vector<uint8_t> Cut(File.begin(), File.begin() + ptrdiff_t(N));
            const std::string M = ErrorOf(Cut, {}, "cut.heic");
            EXPECT_NE(M.find("'cut.heic'"), std::string::npos) << M;
            EXPECT_NE(M.find("truncated"), std::string::npos) << M;
        }
    }
}

TEST(HeifCodec, DamagedFilesAreRefusedWithWhatIsWrong) {
    for (const TFileFormat F : Formats) {
        SCOPED_TRACE(FormatName(F));
        TBitmap Src;
        Picture(Src, 64, 48, false, true);
        const std::vector<uint8_t> File = EncodeImage(Src, Save(F));
        // Each copy gets one kind of damage, so each error has a single cause.
        std::vector<uint8_t> BoxSize = File, Primary = File, Data = File;
        // A box's size counts its own 8-byte header, so 3 can never be right.
        PutBigEndian32(BoxSize, Find(BoxSize, "meta") - 4, 3);
        // The primary item names an item that is not there.
        const size_t Pitm = Find(Primary, "pitm");
        // The item number follows the version and flags, highest byte first. A two-byte number 1
        // becomes 0x7F01, or 32513.
        Primary[Pitm + 8] = 0x7f;
        // The coded picture overwritten with its own first bytes reversed.
        const size_t Mdat = Find(Data, "mdat") + 4;
        // Reversing keeps the length and the box header as they were, so the container still adds
        // up and only the coded data is wrong.
        std::reverse(Data.begin() + ptrdiff_t(Mdat), Data.end());
        struct TCase {
            const char* What;
            const std::vector<uint8_t>* File;
            const char* Says;
        };
        const TCase Cases[] = {{"box size", &BoxSize, "impossible size"},
                               {"primary item", &Primary, "pitm"},
                               {"coded data", &Data, ""}};
        for (const TCase& C : Cases) {
            SCOPED_TRACE(C.What);
            const std::string M = ErrorOf(*C.File, {}, "bad.heic");
            EXPECT_NE(M.find("'bad.heic'"), std::string::npos) << M;
            EXPECT_NE(M.find(C.Says), std::string::npos) << M;
        }
    }
}

TEST(HeifCodec, WriterOptions) {
    for (const TFileFormat F : Formats) {
        SCOPED_TRACE(FormatName(F));
        TBitmap Src, Back;
        Picture(Src, 640, 480, true);
        TSaveOptions O = Save(F);
        O.Threads = 1;
        const std::vector<uint8_t> One = EncodeImage(Src, O);
        // The bytes do not depend on the threads (libaom's one thread is never used).
        for (const int Threads : {2, 5, 0}) {
            O.Threads = Threads;
            EXPECT_TRUE(EncodeImage(Src, O) == One) << Threads << " threads";
        }
        // A lower quality gives a smaller file; more effort a smaller one than the least;
        // each still the picture.
        struct TCase {
            const char* What;
            int Quality, Effort;
            size_t Than;
        };
        // The quality is still the default here. The size at effort 0 is the mark for the second
        // row below, while the first row is measured against the default file.
        O.Effort = 0;
        const size_t Fastest = EncodeImage(Src, O).size();
        for (const TCase& C :
             {TCase{"quality 30", 30, -1, One.size()}, TCase{"effort 5", 90, 5, Fastest}}) {
            SCOPED_TRACE(C.What);
            O.Quality = C.Quality;
            O.Effort = C.Effort;
            const std::vector<uint8_t> File = EncodeImage(Src, O);
            EXPECT_LT(File.size(), C.Than);
            LoadImage(File.data(), File.size(), Back);
            // One colour channel is enough to show that the smaller file still holds the picture;
            // quality 30 is allowed twice the mean error of quality 90.
            EXPECT_LT(Compare(Src, Back, 1).Mean, C.Quality < 50 ? 4.0 : 2.0);
        }
        // Lossless with halved chroma cannot be.
        O = Save(F);
        O.Lossless = true;
        O.Subsampling = TSubsampling::S420;
        EXPECT_THROW(EncodeImage(Src, O, "x.heic"), EImageFile);
    }
}

TEST(HeifCodec, DeepSamplesAreRoundedToEightBits) {
    // A 12-bit lossless file of our own making, every sample value as the ramp gives it.
    for (const auto Compression : {heif_compression_HEVC, heif_compression_AV1}) {
        SCOPED_TRACE(Compression);
        const int W = 64, H = 16, Max = 4095;
        heif_context* Ctx = heif_context_alloc();
        heif_encoder* E = nullptr;
        ASSERT_EQ(heif_context_get_encoder_for_format(Ctx, Compression, &E).code, 0);
        // Exact samples need three things together: lossless coding, full chroma, and the RGB
        // matrix set below, since a conversion to YCbCr would round.
        heif_encoder_set_lossless(E, 1);
        heif_encoder_set_parameter(E, "chroma", "444");
        heif_image* Img = nullptr;
        heif_image_create(W, H, heif_colorspace_RGB, heif_chroma_interleaved_RRGGBBAA_LE, &Img);
        heif_image_add_plane(Img, heif_channel_interleaved, W, H, 12);
        heif_color_profile_nclx* Nclx = heif_nclx_color_profile_alloc();
        Nclx->matrix_coefficients = heif_matrix_coefficients_RGB_GBR;
        // Full range lets the samples use everything from 0 to 4095.
        Nclx->full_range_flag = 1;
        heif_image_set_nclx_color_profile(Img, Nclx);
        heif_nclx_color_profile_free(Nclx);
        int Stride;
        uint8_t* P = heif_image_get_plane(Img, heif_channel_interleaved, &Stride);
        // The channels are 1000 apart, so swapped ones are noticed, and the remainder keeps values
        // within 12 bits. For x = 63, y = 15, c = 3 it is 7137 % 4096 = 3041.
        const auto Value = [](int x, int y, int c) { return (x * 64 + y * 7 + c * 1000) % 4096; };
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                for (int c = 0; c < 4; ++c) {
                    const int V = Value(x, y, c);
                    // Each sample takes two bytes, low byte first, so a pixel takes eight. 3041 is
                    // 0x0BE1 and is stored as E1 0B.
                    P[y * Stride + 8 * x + 2 * c] = uint8_t(V),
                                               P[y * Stride + 8 * x + 2 * c + 1] = uint8_t(V >> 8);
                }
        std::vector<uint8_t> File;
        ASSERT_EQ(heif_context_encode_image(Ctx, Img, E, nullptr, nullptr).code, 0);
        // libheif hands the finished file to this callback, which appends it to the vector passed
        // as user data. The lambda captures nothing, because it has to convert to a plain C
        // function pointer.
        heif_writer Writer{1, [](heif_context*, const void* D, size_t N, void* Out) {
                               auto* V = static_cast<std::vector<uint8_t>*>(Out);
                               V->insert(V->end(), static_cast<const uint8_t*>(D),
                                         static_cast<const uint8_t*>(D) + N);
                               return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
                           }};
        // Writing has to happen before the context is freed. The vector keeps its own copy of the
        // bytes for the load that follows.
        heif_context_write(Ctx, &Writer, &File);
        heif_image_release(Img);
        heif_encoder_release(E);
        heif_context_free(Ctx);

        TBitmap B;
        const TImageInfo I = LoadImage(File.data(), File.size(), B);
        EXPECT_EQ(I.Description, "12-bit RGBA");
        // The whole list is compared, so any additional note would fail too.
        EXPECT_EQ(I.Notes, std::vector<std::string>{"12-bit samples reduced to 8 bits"});
        int Wrong = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                for (int c = 0; c < 4; ++c) {
                    // Adding half the divisor rounds to the nearest level. The value 64 gives
                    // (16320 + 2047) / 4095 = 4, where plain division would give 3.
                    const int Expected = (Value(x, y, c) * 255 + Max / 2) / Max;
                    // The file's samples run red, green, blue, while the bitmap stores blue first,
                    // so the colour index is mirrored and alpha stays at 3.
                    Wrong += B.ScanLine(y)[4 * x + (c == 3 ? 3 : 2 - c)] != Expected;
                }
        EXPECT_EQ(Wrong, 0);
    }
}

// avifdec: libavif's own container parsing, with dav1d. Lossless files must decode to the
// same bytes; 4:4:4 lossy ones within one level (their YCbCr conversions may round apart).
TEST(HeifCodec, AvifAsAvifdecReadsIt) {
    const char* Avifdec = "/usr/bin/avifdec";
    if (!std::ifstream(Avifdec)) GTEST_SKIP() << "avifdec (libavif-bin) is not installed";
    const std::string Version = std::string(Avifdec) + " --version > heif_codec_test_v.txt";
    // Running the version command also proves that the program starts, before any comparison
    // depends on it.
    ASSERT_EQ(std::system(Version.c_str()), 0);
    std::ifstream V("heif_codec_test_v.txt");
    std::string Line;
    std::getline(V, Line);
    std::printf("compared with avifdec %s\n", Line.c_str());
    std::remove("heif_codec_test_v.txt");
    struct TCase {
        const char* What;
        bool Lossless;
        int Tolerance;
    };
    for (const TCase& C : {TCase{"lossless", true, 0}, TCase{"4:4:4 quality 90", false, 1}}) {
        SCOPED_TRACE(C.What);
        TBitmap Src, Ours, Theirs;
        // Noise is used only for the lossless case; the lossy one gets the smooth ramps, which
        // suit its tolerance of one level.
        Picture(Src, 70, 50, true, C.Lossless);
        TSaveOptions O = Save(TFileFormat::Avif);
        O.Lossless = C.Lossless;
        // With full chroma neither decoder has to upsample, so a difference in how they
        // interpolate cannot enter the comparison.
        O.Subsampling = TSubsampling::S444;
        SaveImage(Src, "heif_codec_test.avif", O);
        // The command asks for 8-bit output and the dav1d decoder. A non-zero exit status stops
        // the test before a missing PNG is read.
        ASSERT_EQ(std::system((std::string(Avifdec) + " -d 8 -c dav1d heif_codec_test.avif "
                                                      "heif_codec_test.png > /dev/null")
                                  .c_str()),
                  0);
        LoadImage("heif_codec_test.avif", Ours);
        LoadImage("heif_codec_test.png", Theirs);
        // The two decodings are compared with each other, not with the source, so the loss from
        // coding does not count against the tolerance.
        for (int c = 0; c < 4; ++c) EXPECT_LE(Compare(Ours, Theirs, c).Max, C.Tolerance) << c;
        // Agreement alone could mean that both decoders return the same wrong pixels, so the
        // lossless case is also checked against the source.
        if (C.Lossless) {
            EXPECT_TRUE(Pixels(Ours) == Pixels(Src));
        }
        std::remove("heif_codec_test.avif");
        std::remove("heif_codec_test.png");
    }
}
