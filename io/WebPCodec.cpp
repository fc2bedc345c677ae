// WebP through libwebp: still pictures lossy or lossless, with alpha, decoded straight into
// the bitmap's rows; the first frame of an animation; EXIF, ICC and XMP chunks both ways
// (the mux library puts them into the container).
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>

#include <cstring>
#include <span>

#include "io/internal/Codecs.h"
#include "io/internal/Limits.h"
#include "io/internal/Parallel.h"

namespace effects::io {

namespace {

// Each byte is widened to 32 bits before its shift, so a top byte of 0x80 or more cannot overflow
// a signed int. Host byte order and alignment do not matter: 1A 00 00 00 gives 26.
uint32_t LittleEndian32(const uint8_t* P) {
    return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24;
}

// A metadata chunk's bytes, or a note when they pass MaxMetadataBytes, as the other
// readers keep to: a copy of a 100 MB profile would be a third of what reading costs.
void TakeChunk(WebPDemuxer* Demux, const char* FourCC, const char* What, std::vector<uint8_t>& Out,
               TImageInfo& I) {
    WebPChunkIterator It;
    if (WebPDemuxGetChunk(Demux, FourCC, 1, &It)) {
        if (int64_t(It.chunk.size) > MaxMetadataBytes)
            I.Notes.push_back(std::string("its ") + What + " of more than " +
                              std::to_string(MaxMetadataBytes) + " bytes left out");
        else
            Out.assign(It.chunk.bytes, It.chunk.bytes + It.chunk.size);
        WebPDemuxReleaseChunkIterator(&It);
    }
}

void PutLittleEndian(std::vector<uint8_t>& Out, uint64_t V, int Bytes) {
    for (int i = 0; i < Bytes; ++i) Out.push_back(static_cast<uint8_t>(V >> (8 * i)));
}

// The extended container of a still picture with metadata, written straight into Out as
// libwebpmux lays it out (VP8X, ICCP, the encoder's chunks, EXIF, XMP): the mux would hold
// the profile once more and its result be copied again, three copies of a large profile.
void AssembleWebP(std::span<const uint8_t> Plain, const TMetadata& M, int32_t Width, int32_t Height,
                  const std::string& Name, std::vector<uint8_t>& Out) {
    // The encoder's file: RIFF, then VP8 or VP8L, or VP8X, ALPH and VP8 for lossy alpha.
    size_t Pos = 12;
    bool Alpha = false;
    if (Plain.size() >= 12 + 8 + 10 && std::memcmp(Plain.data() + 12, "VP8X", 4) == 0) {
        Alpha = (Plain[20] & 0x10) != 0;
        Pos += 8 + LittleEndian32(Plain.data() + 16);
    }
    if (Pos + 8 > Plain.size())
        throw EImageFile("cannot encode WebP '" + Name + "': the encoder's output is damaged");
    const std::span<const uint8_t> Image = Plain.subspan(Pos);
    // Lossless keeps its alpha flag in the VP8L header (bit 28 after the signature).
    if (std::memcmp(Image.data(), "VP8L", 4) == 0 && Image.size() >= 8 + 5)
        Alpha = Alpha || ((LittleEndian32(Image.data() + 9) >> 28) & 1) != 0;
    const auto Padded = [](size_t N) { return N + (N & 1); };
    const std::span<const uint8_t> Xmp{reinterpret_cast<const uint8_t*>(M.Xmp.data()),
                                       M.Xmp.size()};
    uint64_t Total = 4 + 8 + 10 + Image.size();
    for (const size_t N : {M.Icc.size(), M.Exif.size(), Xmp.size()})
        if (N) Total += 8 + Padded(N);
    if (Total > 0xFFFFFFFEu)
        throw EImageFile("cannot encode WebP '" + Name +
                         "': its metadata are more than a WebP file holds (4 GiB)");
    Out.clear();
    Out.reserve(static_cast<size_t>(Total) + 8);
    const auto Chunk = [&](const char* FourCC, std::span<const uint8_t> Data) {
        if (Data.empty()) return;
        Out.insert(Out.end(), FourCC, FourCC + 4);
        PutLittleEndian(Out, Data.size(), 4);
        Out.insert(Out.end(), Data.begin(), Data.end());
        if (Data.size() & 1) Out.push_back(0);
    };
    Out.insert(Out.end(), {'R', 'I', 'F', 'F'});
    PutLittleEndian(Out, Total, 4);
    Out.insert(Out.end(), {'W', 'E', 'B', 'P', 'V', 'P', '8', 'X'});
    PutLittleEndian(Out, 10, 4);
    const unsigned Flags = (M.Icc.empty() ? 0 : 0x20) | (Alpha ? 0x10 : 0) |
                           (M.Exif.empty() ? 0 : 0x08) | (M.Xmp.empty() ? 0 : 0x04);
    PutLittleEndian(Out, Flags, 4);
    PutLittleEndian(Out, uint64_t(Width - 1), 3);
    PutLittleEndian(Out, uint64_t(Height - 1), 3);
    Chunk("ICCP", M.Icc);
    Out.insert(Out.end(), Image.begin(), Image.end());
    Chunk("EXIF", M.Exif);
    Chunk("XMP ", Xmp);
}

// Frees the demuxer on every way out, exceptions included. The demuxer refers to the file's bytes
// without copying them, so they must outlive it.
struct TDemux {
    WebPDemuxer* D;
    ~TDemux() { WebPDemuxDelete(D); }
};

} // namespace

void DecodeWebP(TDecodeJob& Job) {
    TInput& In = Job.In;
    const std::string& Name = In.Name();
    // The RIFF header declares the file's size: nothing past it is read.
    const std::span<const uint8_t> Head = In.Peek(64);
    if (Head.size() < 12)
        throw EImageFile("cannot decode WebP '" + Name + "': the file is truncated");
    const int64_t Declared = int64_t(LittleEndian32(Head.data() + 4)) + 8;
    WebPBitstreamFeatures F;
    const VP8StatusCode Status = WebPGetFeatures(Head.data(), Head.size(), &F);
    if (Status != VP8_STATUS_OK)
        throw EImageFile("cannot decode WebP '" + Name + "': " +
                         (Status == VP8_STATUS_NOT_ENOUGH_DATA ? "the file is truncated"
                                                               : "not a valid WebP header"));
    CheckPixelLimit(F.width, F.height, Job.Options.MaxPixels, Name);
    In.Bound(In.Position() + Declared + (Declared & 1), "the size its RIFF header declares");
    const std::span<const uint8_t> Data = In.Rest();
    if (int64_t(Data.size()) < Declared)
        throw EImageFile("cannot decode WebP '" + Name + "': the file is truncated");

    // The whole file tells the kind of compression, which may come after an alpha chunk.
    WebPGetFeatures(Data.data(), static_cast<size_t>(Declared), &F);
    TImageInfo& I = Job.Info;
    I.Format = TFileFormat::WebP;
    I.HasAlpha = F.has_alpha != 0;
    I.Description = std::string(F.format == 2   ? "lossless"
                                : F.format == 1 ? "lossy"
                                                : "mixed") +
                    (F.has_alpha ? " with alpha" : "") + (F.has_animation ? ", animated" : "");
    const WebPData Whole{Data.data(), static_cast<size_t>(Declared)};
    TDemux Demux{WebPDemux(&Whole)};
    if (!Demux.D) throw EImageFile("cannot decode WebP '" + Name + "': damaged container");
    if (Job.Options.Metadata) {
        TakeChunk(Demux.D, "EXIF", "EXIF", I.Metadata.Exif, I);
        TakeChunk(Demux.D, "ICCP", "ICC profile", I.Metadata.Icc, I);
        std::vector<uint8_t> Xmp;
        TakeChunk(Demux.D, "XMP ", "XMP", Xmp, I);
        I.Metadata.Xmp.assign(Xmp.begin(), Xmp.end());
    }

    PrepareBitmap(Job.Bitmap, F.width, F.height, Job.Options);
    TBitmap& B = Job.Bitmap;
    WebPIterator Frame;
    if (!WebPDemuxGetFrame(Demux.D, 1, &Frame))
        throw EImageFile("cannot decode WebP '" + Name + "': no picture in it");
    struct TRelease {
        WebPIterator* It;
        ~TRelease() { WebPDemuxReleaseIterator(It); }
    } Release{&Frame};
    const int Frames = static_cast<int>(WebPDemuxGetI(Demux.D, WEBP_FF_FRAME_COUNT));
    // The first frame lands at its place on a transparent canvas, as a viewer starts.
    const bool Covers = Frame.x_offset == 0 && Frame.y_offset == 0 && Frame.width == F.width &&
                        Frame.height == F.height;
    if (!Covers) {
        for (int32_t y = 0; y < B.Height(); ++y)
            std::memset(B.ScanLine(y), 0, 4 * static_cast<size_t>(B.Width()));
        I.HasAlpha = true;
    }
    if (Frame.x_offset < 0 || Frame.y_offset < 0 || Frame.x_offset + Frame.width > F.width ||
        Frame.y_offset + Frame.height > F.height)
        throw EImageFile("cannot decode WebP '" + Name + "': a frame lies outside the canvas");
    WebPDecoderConfig Config;
    if (!WebPInitDecoderConfig(&Config))
        throw EImageFile("cannot decode '" + Name + "': libwebp mismatch");
    // A lossy picture's filtering then runs on a thread of its own beside the decoding.
    Config.options.use_threads = ThreadsFor(2, Job.Options.Threads) > 1;
    WebPDecBuffer& Into = Config.output;
    Into.colorspace = MODE_BGRA;
    Into.is_external_memory = 1;
    Into.u.RGBA.rgba = B.ScanLine(Frame.y_offset) + 4 * size_t(Frame.x_offset);
    Into.u.RGBA.stride = static_cast<int>(B.Stride());
    Into.u.RGBA.size = B.Stride() * size_t(Frame.height - 1) + 4 * size_t(Frame.width);
    const VP8StatusCode Decoded = WebPDecode(Frame.fragment.bytes, Frame.fragment.size, &Config);
    if (Decoded == VP8_STATUS_NOT_ENOUGH_DATA)
        throw EImageFile("cannot decode WebP '" + Name +
                         "': truncated data: its picture's data end before its last row");
    if (Decoded != VP8_STATUS_OK)
        throw EImageFile("cannot decode WebP '" + Name + "': damaged data (libwebp status " +
                         std::to_string(int(Decoded)) + ")");
    // libwebp writes alpha 255 itself for pictures without alpha.
    if (Frames > 1) I.Notes.push_back("read the first of " + std::to_string(Frames) + " frames");
}

void EncodeWebP(const TBitmap& Bitmap, const TSaveOptions& Options, const std::string& Name,
                std::vector<uint8_t>& Out) {
    WebPConfig Config;
    if (!WebPConfigInit(&Config))
        throw EImageFile("cannot encode '" + Name + "': libwebp mismatch");
    Config.lossless = Options.Lossless ? 1 : 0;
    Config.quality = static_cast<float>(Options.Quality);
    if (Options.Effort != -1) {
        if (Options.Effort < 0 || Options.Effort > 6)
            throw EImageFile("cannot encode WebP '" + Name + "': effort " +
                             std::to_string(Options.Effort) + " is outside 0..6");
        Config.method = Options.Effort;
    }
    if (Options.NearLossless < 0 || Options.NearLossless > 100)
        throw EImageFile("cannot encode WebP '" + Name + "': near-lossless " +
                         std::to_string(Options.NearLossless) + " is outside 0..100");
    if (Options.Lossless) {
        // Keep the colour under transparent pixels; but libwebp's exact mode skips the
        // near-lossless quantisation of its predicted pixels (most pictures' transform), so a
        // near-lossless file, which trades exactness away anyway, lets that colour go too.
        Config.near_lossless = Options.NearLossless;
        Config.exact = Options.NearLossless == 100 ? 1 : 0;
    }
    // Alpha beside the colour, and the analysis in two halves: the same bytes either way.
    Config.thread_level = ThreadsFor(2, Options.Threads) > 1;
    WebPPicture Picture;
    WebPPictureInit(&Picture);
    Picture.use_argb = Options.Lossless ? 1 : 0;
    Picture.width = Bitmap.Width();
    Picture.height = Bitmap.Height();
    struct TFreePicture {
        WebPPicture* P;
        ~TFreePicture() { WebPPictureFree(P); }
    } FreePicture{&Picture};
    int Imported;
    const int Stride = static_cast<int>(Bitmap.Stride());
    if (Bitmap.PixelFormat() == pf8bit) {
        // Gray: spread over the three colours a row at a time.
        std::vector<uint8_t> Bgr(3 * size_t(Bitmap.Width()) * size_t(Bitmap.Height()));
        for (int32_t y = 0; y < Bitmap.Height(); ++y) {
            const uint8_t* S = Bitmap.ScanLine(y);
            uint8_t* D = Bgr.data() + 3 * size_t(Bitmap.Width()) * size_t(y);
            for (int32_t x = 0; x < Bitmap.Width(); ++x)
                D[3 * x] = D[3 * x + 1] = D[3 * x + 2] = S[x];
        }
        Imported = WebPPictureImportBGR(&Picture, Bgr.data(), 3 * Bitmap.Width());
    } else if (Options.Alpha) {
        Imported = WebPPictureImportBGRA(&Picture, Bitmap.ScanLine(0), Stride);
    } else {
        Imported = WebPPictureImportBGRX(&Picture, Bitmap.ScanLine(0), Stride);
    }
    if (!Imported) throw EImageFile("cannot encode '" + Name + "': out of memory");
    WebPMemoryWriter Writer;
    WebPMemoryWriterInit(&Writer);
    struct TFreeWriter {
        WebPMemoryWriter* W;
        ~TFreeWriter() { WebPMemoryWriterClear(W); }
    } FreeWriter{&Writer};
    Picture.writer = WebPMemoryWrite;
    Picture.custom_ptr = &Writer;
    if (!WebPEncode(&Config, &Picture))
        throw EImageFile("cannot encode WebP '" + Name + "': error " +
                         std::to_string(Picture.error_code));

    const TMetadata& M = Options.Metadata;
    if (M.Empty()) {
        Out.assign(Writer.mem, Writer.mem + Writer.size);
        return;
    }
    AssembleWebP({Writer.mem, Writer.size}, M, Bitmap.Width(), Bitmap.Height(), Name, Out);
}

} // namespace effects::io
