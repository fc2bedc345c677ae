// What of an input's metadata an output gets (the rule the tool and the Python module
// share): all of it where the format holds it, nothing under strip or for BMP, and a note
// for a piece too large for a JPEG, at exactly the sizes the JPEG writer takes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/ImageFile.h"
#include "io/internal/OutputMetadata.h"

using namespace effects;

namespace {

TMetadata Sized(size_t Exif, size_t Icc, size_t Xmp) {
    TMetadata M;
    M.Exif.assign(Exif, 0);
    if (Exif >= 4) M.Exif[0] = 'I', M.Exif[1] = 'I', M.Exif[2] = 42;
    M.Icc.assign(Icc, 7);
    M.Xmp.assign(Xmp, 'x');
    return M;
}

// The metadata a JPEG of M reads back with, written without the rule in between.
TMetadata ThroughJpeg(const TMetadata& M) {
    TBitmap B;
    B.PixelFormat(pf32bit);
    B.SetSize(8, 8);
    TSaveOptions O;
    O.Format = TFileFormat::Jpeg;
    O.Metadata = M;
    const std::vector<uint8_t> File = EncodeImage(B, O);
    TBitmap Back;
    return LoadImage(File.data(), File.size(), Back).Metadata;
}

bool Same(const TMetadata& A, const TMetadata& B) {
    return A.Exif == B.Exif && A.Icc == B.Icc && A.Xmp == B.Xmp;
}

} // namespace

TEST(OutputMetadata, EachFormatKeepsWhatItHolds) {
    const TMetadata Large = Sized(io::JpegMaxExif + 1, 1000, io::JpegMaxXmp + 1);
    for (TFileFormat F : {TFileFormat::Png, TFileFormat::WebP, TFileFormat::Tiff}) {
        SCOPED_TRACE(FormatName(F));
        const io::TOutputMetadata Out = io::OutputMetadata(Large, F, false);
        EXPECT_TRUE(Same(Out.Metadata, Large));
        EXPECT_TRUE(Out.Notes.empty());
        const io::TOutputMetadata Stripped = io::OutputMetadata(Large, F, true);
        EXPECT_TRUE(Stripped.Metadata.Empty());
        EXPECT_TRUE(Stripped.Notes.empty());
    }
    // BMP holds none, and the table of formats says so: no note for each file.
    const io::TOutputMetadata Bmp = io::OutputMetadata(Large, TFileFormat::Bmp, false);
    EXPECT_TRUE(Bmp.Metadata.Empty());
    EXPECT_TRUE(Bmp.Notes.empty());
    EXPECT_TRUE(io::OutputMetadata(Large, TFileFormat::Jpeg, true).Notes.empty());
}

TEST(OutputMetadata, AJpegTakesWhatItsWriterFitsAndSaysWhatItLeavesOut) {
    const struct {
        const char* Name;
        TMetadata Source;
        TMetadata Kept;
        std::vector<std::string> Notes;
    } Cases[] = {
        {"all at the limits",
         Sized(io::JpegMaxExif, io::JpegMaxIcc, io::JpegMaxXmp),
         Sized(io::JpegMaxExif, io::JpegMaxIcc, io::JpegMaxXmp),
         {}},
        {"EXIF one byte over",
         Sized(io::JpegMaxExif + 1, 100, 100),
         Sized(0, 100, 100),
         {"EXIF of 65528 bytes left out: a JPEG holds at most 65527"}},
        {"XMP one byte over",
         Sized(100, 100, io::JpegMaxXmp + 1),
         Sized(100, 100, 0),
         {"XMP of 65505 bytes left out: a JPEG holds at most 65504"}},
        {"all over",
         Sized(io::JpegMaxExif + 1, io::JpegMaxIcc + 1, io::JpegMaxXmp + 1),
         Sized(0, 0, 0),
         {"EXIF of 65528 bytes left out: a JPEG holds at most 65527",
          "XMP of 65505 bytes left out: a JPEG holds at most 65504",
          "the ICC profile of 16707346 bytes left out: a JPEG holds at most 16707345"}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const io::TOutputMetadata Out = io::OutputMetadata(C.Source, TFileFormat::Jpeg, false);
        EXPECT_TRUE(Same(Out.Metadata, C.Kept));
        EXPECT_EQ(Out.Notes, C.Notes);
        // What the rule keeps is what the writer writes, and what it leaves out the writer
        // would have dropped too: the limits are the writer's.
        EXPECT_TRUE(Same(ThroughJpeg(Out.Metadata), C.Kept));
        EXPECT_TRUE(Same(ThroughJpeg(C.Source), C.Kept));
    }
}
