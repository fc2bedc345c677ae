// The layout of a TIFF's first directory and the words that describe it, shared by the
// whole decoder and the row reader (io/internal/TiffRead.h).
#include "io/internal/TiffRead.h"

#include <cstring>

#include "io/internal/Codecs.h"
#include "io/internal/Exif.h"
#include "io/internal/Limits.h"

namespace effects::io {

namespace {

const char* CompressionName(uint16_t C) {
    switch (C) {
    case COMPRESSION_NONE:
        return "uncompressed";
    case COMPRESSION_LZW:
        return "LZW";
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
        return "Deflate";
    case COMPRESSION_JPEG:
        return "JPEG";
    case COMPRESSION_PACKBITS:
        return "PackBits";
    default:
        return "compressed";
    }
}

// A metadata tag's bytes, or a note when they pass MaxMetadataBytes.
template <class T>
void TakeBlob(TIFF* Tiff, uint32_t Tag, const char* What, T& Out, TImageInfo& I) {
    uint32_t Count = 0;
    void* Blob = nullptr;
    if (!TIFFGetField(Tiff, Tag, &Count, &Blob) || !Blob) return;
    if (int64_t(Count) > MaxMetadataBytes) {
        I.Notes.push_back(std::string("its ") + What + " of more than " +
                          std::to_string(MaxMetadataBytes) + " bytes left out");
        return;
    }
    const auto* Bytes = static_cast<const typename T::value_type*>(Blob);
    Out.assign(Bytes, Bytes + Count);
}

} // namespace

TTiffLayout ReadTiffLayout(TIFF* T, const std::string& Name, const TTiff& Holder, int64_t MaxPixels,
                           bool Metadata, TImageInfo& I) {
    uint32_t W = 0, H = 0;
    uint16_t Bits = 1, Samples = 1, Photometric = 0, Planar = PLANARCONFIG_CONTIG, Compression = 1,
             Orientation = ORIENTATION_TOPLEFT, Format = SAMPLEFORMAT_UINT, InkSet = INKSET_CMYK;
    TIFFGetField(T, TIFFTAG_IMAGEWIDTH, &W);
    TIFFGetField(T, TIFFTAG_IMAGELENGTH, &H);
    TIFFGetFieldDefaulted(T, TIFFTAG_BITSPERSAMPLE, &Bits);
    TIFFGetFieldDefaulted(T, TIFFTAG_SAMPLESPERPIXEL, &Samples);
    TIFFGetFieldDefaulted(T, TIFFTAG_PLANARCONFIG, &Planar);
    TIFFGetFieldDefaulted(T, TIFFTAG_COMPRESSION, &Compression);
    TIFFGetFieldDefaulted(T, TIFFTAG_ORIENTATION, &Orientation);
    TIFFGetFieldDefaulted(T, TIFFTAG_SAMPLEFORMAT, &Format);
    TIFFGetFieldDefaulted(T, TIFFTAG_INKSET, &InkSet);
    if (!TIFFGetField(T, TIFFTAG_PHOTOMETRIC, &Photometric))
        throw EImageFile(TiffFailure(Name, Holder, "it does not say how its samples are coloured"));
    CheckPixelLimit(W, H, MaxPixels, Name);

    I.Format = TFileFormat::Tiff;
    const bool Gray = Photometric == PHOTOMETRIC_MINISBLACK;
    const bool Cmyk = Photometric == PHOTOMETRIC_SEPARATED && InkSet == INKSET_CMYK;
    const int Colours = Gray ? 1 : Cmyk ? 4 : 3;
    // The first extra sample is alpha, premultiplied when it says so; one of no declared
    // meaning (no tag, which libtiff reads as unspecified, or a value TIFF does not name) is
    // taken as straight alpha, as other readers take it.
    uint16_t ExtraCount = 0;
    uint16_t* Extra = nullptr;
    TIFFGetField(T, TIFFTAG_EXTRASAMPLES, &ExtraCount, &Extra);
    const uint16_t AlphaKind = ExtraCount && Extra ? Extra[0] : EXTRASAMPLE_UNSPECIFIED;
    TTiffAlpha Alpha = TTiffAlpha::None;
    if (Samples > Colours)
        Alpha =
            AlphaKind == EXTRASAMPLE_ASSOCALPHA ? TTiffAlpha::Premultiplied : TTiffAlpha::Straight;
    I.HasAlpha = Alpha != TTiffAlpha::None;
    I.Orientation = Orientation >= 1 && Orientation <= 8 ? Orientation : 1;
    if (Metadata) {
        TakeBlob(T, TIFFTAG_ICCPROFILE, "ICC profile", I.Metadata.Icc, I);
        TakeBlob(T, TIFFTAG_XMLPACKET, "XMP", I.Metadata.Xmp, I);
        if (I.Orientation != 1) I.Metadata.Exif = OrientationExif(I.Orientation);
    }

    const bool Direct =
        (Bits == 8 || Bits == 12 || Bits == 16) && Format == SAMPLEFORMAT_UINT &&
        Planar == PLANARCONFIG_CONTIG &&
        (Gray || Cmyk || Photometric == PHOTOMETRIC_RGB ||
         (Photometric == PHOTOMETRIC_YCBCR && Compression == COMPRESSION_JPEG && Samples <= 4)) &&
        Samples >= Colours;
    // JPEG-compressed YCbCr comes out of libtiff as RGB.
    if (Direct && Photometric == PHOTOMETRIC_YCBCR)
        TIFFSetField(T, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);

    return {W,           H,    Bits, Samples, Photometric, Planar,
            Compression, Gray, Cmyk, Alpha,   AlphaKind,   Direct};
}

void FinishTiffInfo(TIFF* T, const std::string& Name, const TTiff& Holder, const TTiffLayout& L,
                    TImageInfo& I) {
    const uint16_t Bits = L.Bits, Photometric = L.Photometric, Compression = L.Compression,
                   AlphaKind = L.AlphaKind;
    const bool Gray = L.Gray, Cmyk = L.Cmyk;
    if (I.HasAlpha && AlphaKind != EXTRASAMPLE_ASSOCALPHA && AlphaKind != EXTRASAMPLE_UNASSALPHA)
        I.Notes.push_back("an extra sample of no declared meaning taken as alpha");
    // libjpeg makes up the rows its data did not reach.
    if (Holder.JpegCut) throw EImageFile(TiffFailure(Name, Holder, ""));
    I.Description = std::to_string(Bits) + "-bit " +
                    (Gray                             ? "gray"
                     : Photometric == PHOTOMETRIC_RGB ? "RGB"
                     : Cmyk                           ? "CMYK"
                                                      : "colour") +
                    (I.HasAlpha ? "+alpha" : "") + ", " + CompressionName(Compression) +
                    (TIFFIsTiled(T) ? ", tiles" : ", strips");
    if (Bits == 12 || Bits == 16)
        I.Notes.push_back(std::to_string(Bits) + "-bit samples reduced to 8 bits");
    if (Cmyk) {
        I.Notes.push_back("CMYK converted to RGB");
        // A CMYK profile does not describe the RGB pixels: it would mislead every reader.
        if (!I.Metadata.Icc.empty()) {
            I.Metadata.Icc.clear();
            I.Notes.push_back("its CMYK colour profile dropped");
        }
    }
    const tdir_t Pages = TIFFNumberOfDirectories(T);
    if (Pages > 1) I.Notes.push_back("read the first of " + std::to_string(Pages) + " pages");
}

} // namespace effects::io
