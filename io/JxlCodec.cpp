// JPEG XL through libjxl: read into the bitmap's rows (R and B swapped as libjxl hands each
// row over), written from one RGBA copy that libjxl takes in at once; EXIF and XMP as boxes,
// the ICC profile in the codestream, the orientation as the codestream's own field.
#include <jxl/decode.h>
#include <jxl/encode.h>
#include <jxl/thread_parallel_runner.h>
#include <jxl/version.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include "io/internal/Codecs.h"
#include "io/internal/Exif.h"
#include "io/internal/Input.h"
#include "io/internal/Limits.h"
#include "io/internal/Parallel.h"

namespace effects::io {

namespace {

// libjxl 0.7's profile queries take a pixel format they ignore; later versions drop it.
#if JPEGXL_NUMERIC_VERSION < JPEGXL_COMPUTE_NUMERIC_VERSION(0, 9, 0)
#define EFFECTS_JXL_FORMAT_ARG nullptr,
#else
#define EFFECTS_JXL_FORMAT_ARG
#endif

struct TRunner {
    void* R = nullptr;
    // No runner for one thread: libjxl then works on the calling thread.
    explicit TRunner(unsigned Threads) {
        if (Threads > 1) R = JxlThreadParallelRunnerCreate(nullptr, Threads);
    }
    ~TRunner() {
        if (R) JxlThreadParallelRunnerDestroy(R);
    }
    TRunner(const TRunner&) = delete;
    TRunner& operator=(const TRunner&) = delete;
};

// libjxl splits its work into groups of 256 x 256 pixels: more threads than those idle.
size_t Groups(int64_t Width, int64_t Height) {
    return static_cast<size_t>(((Width + 255) / 256) * ((Height + 255) / 256));
}

// R, G, B, A from libjxl to the bitmap's B, G, R, A and back (the swap is its own inverse;
// In may be Out).
void SwapRedBlue(const uint8_t* In, uint8_t* Out, size_t Width) {
    for (size_t x = 0; x < Width; ++x) {
        uint32_t V;
        std::memcpy(&V, In + 4 * x, 4);
        V = (V & 0xFF00FF00u) | (V >> 16 & 0xFFu) | (V & 0xFFu) << 16;
        std::memcpy(Out + 4 * x, &V, 4);
    }
}

// R and B swapped in place in every row, in bands on the threads allowed.
void SwapRows(TBitmap& B, int Threads) {
    const size_t Bands = (static_cast<size_t>(B.Height()) + 63) / 64;
    ParallelFor(Bands, ThreadsFor(Bands, Threads), [&](size_t Band) {
        const int32_t End = std::min<int32_t>(B.Height(), static_cast<int32_t>(64 * (Band + 1)));
        for (int32_t y = static_cast<int32_t>(64 * Band); y < End; ++y)
            SwapRedBlue(B.ScanLine(y), B.ScanLine(y), static_cast<size_t>(B.Width()));
    });
}

struct TRows {
    TBitmap* Bitmap;
    size_t Width;
};

void OnRows(void* Opaque, size_t X, size_t Y, size_t Count, const void* Pixels) {
    const TRows& R = *static_cast<const TRows*>(Opaque);
    SwapRedBlue(static_cast<const uint8_t*>(Pixels),
                R.Bitmap->ScanLine(static_cast<int32_t>(Y)) + 4 * X, std::min(Count, R.Width - X));
}

// A metadata box being read: its buffer grows with what arrives, up to the bound.
struct TBox {
    enum TKind { None, Exif, Xmp } Kind = None;
    std::vector<uint8_t> Bytes;
    size_t Written = 0;
    bool TooLarge = false;
};

std::string BoxName(TBox::TKind Kind) {
    return Kind == TBox::Exif ? "EXIF" : "XMP";
}

bool IsPlainSrgb(const JxlColorEncoding& C) {
    return C.white_point == JXL_WHITE_POINT_D65 &&
           C.transfer_function == JXL_TRANSFER_FUNCTION_SRGB &&
           (C.color_space == JXL_COLOR_SPACE_GRAY ||
            (C.color_space == JXL_COLOR_SPACE_RGB && C.primaries == JXL_PRIMARIES_SRGB));
}

std::string Describe(const JxlBasicInfo& B) {
    const std::string Bits = B.exponent_bits_per_sample > 0
                                 ? std::to_string(B.bits_per_sample) + "-bit float"
                                 : std::to_string(B.bits_per_sample) + "-bit";
    std::string Layout = B.num_color_channels == 1 ? "gray" : "RGB";
    if (B.alpha_bits > 0) Layout += B.num_color_channels == 1 ? "+alpha" : "A";
    std::string S = Bits;
    S += ' ';
    S += Layout;
    if (B.have_animation) S += ", animated";
    return S;
}

// The basic info from a decoder of its own, given more of the input until it has it (the
// input is not consumed): libjxl takes its threads before it starts, and how many are
// worth having depends on the size.
JxlBasicInfo ReadHeader(TInput& In, const std::function<void(const std::string&)>& Fail) {
    struct TDecoder {
        JxlDecoder* D = JxlDecoderCreate(nullptr);
        ~TDecoder() { JxlDecoderDestroy(D); }
    } Probe;
    if (!Probe.D) Fail("out of memory");
    JxlDecoderSubscribeEvents(Probe.D, JXL_DEC_BASIC_INFO);
    for (size_t Want = size_t(1) << 12;; Want *= 4) {
        const std::span<const uint8_t> Bytes = In.Peek(Want);
        JxlDecoderSetInput(Probe.D, Bytes.data(), Bytes.size());
        if (Bytes.size() < Want) JxlDecoderCloseInput(Probe.D);
        const JxlDecoderStatus S = JxlDecoderProcessInput(Probe.D);
        JxlBasicInfo Basic{};
        if (S == JXL_DEC_BASIC_INFO && JxlDecoderGetBasicInfo(Probe.D, &Basic) == JXL_DEC_SUCCESS)
            return Basic;
        if (S == JXL_DEC_NEED_MORE_INPUT && Bytes.size() == Want) {
            JxlDecoderReleaseInput(Probe.D);
            continue;
        }
        Fail(Bytes.size() < Want ? "the file is truncated" : "not a valid header");
    }
}

} // namespace

void DecodeJxl(TDecodeJob& Job) {
    TInput& In = Job.In;
    const std::string& Name = In.Name();
    const auto Fail = [&](const std::string& Why) {
        throw EImageFile("cannot decode JPEG XL '" + Name + "': " + Why);
    };
    struct TDecoder {
        JxlDecoder* D = JxlDecoderCreate(nullptr);
        ~TDecoder() { JxlDecoderDestroy(D); }
    } Dec;
    JxlDecoder* D = Dec.D;
    if (!D) Fail("out of memory");
    const bool Metadata = Job.Options.Metadata;
    int Events = JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE;
    if (Metadata) Events |= JXL_DEC_BOX;
    if (JxlDecoderSubscribeEvents(D, Events) != JXL_DEC_SUCCESS) Fail("libjxl refused its events");
    // Pixels as stored, with the orientation beside them, as every reader of ours gives them:
    // LoadImage turns them when asked to.
    JxlDecoderSetKeepOrientation(D, JXL_TRUE);
    // Brotli-compressed metadata boxes come out as plain ones (where libjxl has Brotli).
    if (Metadata) JxlDecoderSetDecompressBoxes(D, JXL_TRUE);

    TImageInfo& I = Job.Info;
    I.Format = TFileFormat::Jxl;
    const int64_t Start = In.Position();
    JxlBasicInfo Basic = ReadHeader(In, Fail);
    CheckPixelLimit(Basic.xsize, Basic.ysize, Job.Options.MaxPixels, Name);
    // Compressed samples take at most about what raw ones do; twice that plus the metadata
    // allowance bounds any real file.
    const int64_t Raw = int64_t(Basic.xsize) * Basic.ysize *
                        (Basic.num_color_channels + Basic.num_extra_channels) *
                        ((Basic.bits_per_sample + 7) / 8);
    In.Bound(Start + 2 * Raw + StreamAllowance, "more than a " + std::to_string(Basic.xsize) +
                                                    " x " + std::to_string(Basic.ysize) +
                                                    " JPEG XL can hold");
    TRunner Runner(ThreadsFor(Groups(Basic.xsize, Basic.ysize), Job.Options.Threads));
    if (Runner.R &&
        JxlDecoderSetParallelRunner(D, JxlThreadParallelRunner, Runner.R) != JXL_DEC_SUCCESS)
        Fail("no threads to be had");
    TRows Rows{&Job.Bitmap, 0};
    const JxlPixelFormat Format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    TBox Box;
    bool HaveExif = false, HaveXmp = false, Pixels = false, Whole = false;

    // The box that just ended, kept if it is one of ours.
    const auto FinishBox = [&] {
        if (Box.Kind == TBox::None) return;
        const size_t Left = JxlDecoderReleaseBoxBuffer(D);
        Box.Written = Box.Bytes.size() - Left;
        Box.Bytes.resize(Box.Written);
        if (Box.TooLarge) {
            I.Notes.push_back("its " + BoxName(Box.Kind) + " of more than " +
                              std::to_string(MaxMetadataBytes) + " bytes left out");
        } else if (Box.Kind == TBox::Exif) {
            // A 4-byte offset to the TIFF structure comes first.
            const std::vector<uint8_t>& E = Box.Bytes;
            const uint64_t Offset = E.size() >= 4 ? uint64_t(E[0]) << 24 | uint64_t(E[1]) << 16 |
                                                        uint64_t(E[2]) << 8 | uint64_t(E[3])
                                                  : UINT64_MAX;
            if (Offset <= E.size() - 4 && E.size() >= 4) {
                I.Metadata.Exif.assign(E.begin() + 4 + static_cast<ptrdiff_t>(Offset), E.end());
                HaveExif = true;
            } else {
                I.Notes.push_back("its damaged EXIF box left out");
            }
        } else {
            I.Metadata.Xmp.assign(Box.Bytes.begin(), Box.Bytes.end());
            HaveXmp = true;
        }
        Box = TBox{};
    };

    // The whole input at once, within the bound: libjxl then has every group of the frame to
    // share among its threads. Told where the input ends when it wants more (which lets it
    // finish a last box that runs to the end), it was cut short if it still does.
    const std::span<const uint8_t> Bytes = In.Peek(SIZE_MAX);
    const size_t Given = Bytes.size();
    JxlDecoderSetInput(D, Bytes.data(), Given);
    bool Closed = false;
    for (;;) {
        const JxlDecoderStatus S = JxlDecoderProcessInput(D);
        if (S == JXL_DEC_ERROR) Fail(Closed ? "the file is truncated" : "damaged data");
        if (S == JXL_DEC_NEED_MORE_INPUT) {
            if (Closed) Fail("the file is truncated");
            JxlDecoderCloseInput(D);
            Closed = true;
        } else if (S == JXL_DEC_BASIC_INFO) {
            if (JxlDecoderGetBasicInfo(D, &Basic) != JXL_DEC_SUCCESS) Fail("not a valid header");
            I.HasAlpha = Basic.alpha_bits > 0;
            I.Description = Describe(Basic);
            if (Basic.bits_per_sample > 8 || Basic.exponent_bits_per_sample > 0)
                I.Notes.push_back(std::to_string(Basic.bits_per_sample) +
                                  (Basic.exponent_bits_per_sample ? "-bit float" : "-bit") +
                                  " samples reduced to 8 bits");
            I.Orientation = Basic.orientation >= 1 && Basic.orientation <= 8
                                ? static_cast<int>(Basic.orientation)
                                : 1;
            if (Basic.alpha_premultiplied) JxlDecoderSetUnpremultiplyAlpha(D, JXL_TRUE);
        } else if (S == JXL_DEC_COLOR_ENCODING) {
            JxlColorEncoding Encoded;
            // XYB made from a profile libjxl has no name for comes out in linear light,
            // whose 8 bits band in the shadows: sRGB instead, which needs no profile.
            if (!Basic.uses_original_profile &&
                JxlDecoderGetColorAsEncodedProfile(
                    D, EFFECTS_JXL_FORMAT_ARG JXL_COLOR_PROFILE_TARGET_ORIGINAL, &Encoded) !=
                    JXL_DEC_SUCCESS) {
                JxlColorEncoding Srgb;
                JxlColorEncodingSetToSRGB(&Srgb, Basic.num_color_channels == 1);
                if (JxlDecoderSetPreferredColorProfile(D, &Srgb) == JXL_DEC_SUCCESS)
                    I.Notes.push_back("its ICC profile left out: the pixels converted to sRGB");
            }
            if (!Metadata) continue;
            // The profile the decoded pixels are in, which is the file's own one byte for byte
            // when it carries one and codes the pixels in it. Plain sRGB stated as such is
            // what a picture without a profile means: none then.
            if (JxlDecoderGetColorAsEncodedProfile(
                    D, EFFECTS_JXL_FORMAT_ARG JXL_COLOR_PROFILE_TARGET_DATA, &Encoded) ==
                    JXL_DEC_SUCCESS &&
                IsPlainSrgb(Encoded))
                continue;
            size_t Size = 0;
            if (JxlDecoderGetICCProfileSize(D, EFFECTS_JXL_FORMAT_ARG JXL_COLOR_PROFILE_TARGET_DATA,
                                            &Size) != JXL_DEC_SUCCESS)
                continue;
            if (int64_t(Size) > MaxMetadataBytes) {
                I.Notes.push_back("its ICC profile of " + std::to_string(Size) + " bytes left out");
                continue;
            }
            I.Metadata.Icc.resize(Size);
            if (JxlDecoderGetColorAsICCProfile(D,
                                               EFFECTS_JXL_FORMAT_ARG JXL_COLOR_PROFILE_TARGET_DATA,
                                               I.Metadata.Icc.data(), Size) != JXL_DEC_SUCCESS)
                Fail("damaged colour profile");
            if (!Basic.uses_original_profile &&
                JxlDecoderGetColorAsEncodedProfile(
                    D, EFFECTS_JXL_FORMAT_ARG JXL_COLOR_PROFILE_TARGET_ORIGINAL, &Encoded) !=
                    JXL_DEC_SUCCESS)
                I.Notes.push_back("its ICC profile given as the one libjxl made for the decoded "
                                  "pixels");
        } else if (S == JXL_DEC_BOX) {
            FinishBox();
            JxlBoxType Type;
            if (JxlDecoderGetBoxType(D, Type, JXL_TRUE) != JXL_DEC_SUCCESS) continue;
            const bool IsExif = std::memcmp(Type, "Exif", 4) == 0 && !HaveExif;
            const bool IsXmp = std::memcmp(Type, "xml ", 4) == 0 && !HaveXmp;
            if (!IsExif && !IsXmp) continue;
            Box.Kind = IsExif ? TBox::Exif : TBox::Xmp;
            // The declared size only sizes the first buffer (a compressed box grows past
            // it); never more than that bound before the bytes are there.
            uint64_t Declared = 0;
            JxlDecoderGetBoxSizeRaw(D, &Declared);
            Box.Bytes.resize(static_cast<size_t>(std::clamp<uint64_t>(Declared, 64, 1 << 16)));
            JxlDecoderSetBoxBuffer(D, Box.Bytes.data(), Box.Bytes.size());
        } else if (S == JXL_DEC_BOX_NEED_MORE_OUTPUT) {
            const size_t Left = JxlDecoderReleaseBoxBuffer(D);
            const size_t Written = Box.Bytes.size() - Left;
            if (int64_t(Box.Bytes.size()) >= MaxMetadataBytes) {
                // Left unset, the buffer lets libjxl skip the rest of the box.
                Box.TooLarge = true;
                Box.Bytes.clear();
                continue;
            }
            Box.Bytes.resize(
                std::min<size_t>(2 * Box.Bytes.size(), static_cast<size_t>(MaxMetadataBytes)));
            JxlDecoderSetBoxBuffer(D, Box.Bytes.data() + Written, Box.Bytes.size() - Written);
        } else if (S == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
            PrepareBitmap(Job.Bitmap, Basic.xsize, Basic.ysize, Job.Options);
            TBitmap& B = Job.Bitmap;
            const size_t RowBytes = 4 * size_t(Basic.xsize);
            // Rows one after the other take libjxl's output whole, its own threads writing
            // it (its row callback measured a third slower at 12 MP); others (a caller's rows
            // of another stride) row by row.
            Whole = B.Stride() == RowBytes &&
                    B.ScanLine(B.Height() - 1) == B.ScanLine(0) + RowBytes * (B.Height() - 1);
            Rows.Width = Basic.xsize;
            if ((Whole
                     ? JxlDecoderSetImageOutBuffer(D, &Format, B.ScanLine(0),
                                                   RowBytes * size_t(B.Height()))
                     : JxlDecoderSetImageOutCallback(D, &Format, OnRows, &Rows)) != JXL_DEC_SUCCESS)
                Fail("libjxl refused the output rows");
        } else if (S == JXL_DEC_FULL_IMAGE) {
            Pixels = true;
            if (Whole) SwapRows(Job.Bitmap, Job.Options.Threads);
            if (Basic.have_animation) {
                I.Notes.push_back("read the first frame of an animation");
                JxlDecoderSkipFrames(D, SIZE_MAX);
            }
            // Boxes may follow the codestream; without metadata nothing more is needed.
            if (!Metadata) break;
        } else if (S == JXL_DEC_SUCCESS) {
            FinishBox();
            break;
        } else {
            Fail("unexpected decoder state " + std::to_string(int(S)));
        }
    }
    if (!Pixels) Fail("no picture in it");
    In.Skip(Given - JxlDecoderReleaseInput(D));
    // The codestream's orientation is what JPEG XL readers follow; a kept EXIF says the same,
    // so that whatever reads it next agrees.
    const int InExif = ExifOrientation(I.Metadata.Exif);
    if (InExif != 1 && InExif != I.Orientation) {
        SetExifOrientation(I.Metadata.Exif, I.Orientation);
        I.Notes.push_back("its EXIF orientation " + std::to_string(InExif) +
                          " set to the codestream's " + std::to_string(I.Orientation));
    }
}

void EncodeJxl(const TBitmap& Bitmap, const TSaveOptions& Options, const std::string& Name,
               std::vector<uint8_t>& Out) {
    const auto Fail = [&](const std::string& Why) {
        throw EImageFile("cannot encode JPEG XL '" + Name + "': " + Why);
    };
    if (Options.Effort != -1 && (Options.Effort < 1 || Options.Effort > 9))
        Fail("the effort " + std::to_string(Options.Effort) + " is not within 1..9");
    if (!(Options.Distance >= 0 && Options.Distance <= 25)) {
        char Text[32];
        std::snprintf(Text, sizeof Text, "%g", Options.Distance);
        Fail(std::string("the distance ") + Text + " is not within 0..25");
    }
    struct TEncoder {
        JxlEncoder* E = JxlEncoderCreate(nullptr);
        ~TEncoder() { JxlEncoderDestroy(E); }
    } Enc;
    JxlEncoder* E = Enc.E;
    if (!E) Fail("out of memory");
    const auto Check = [&](JxlEncoderStatus S, const char* What) {
        if (S != JXL_ENC_SUCCESS)
            Fail(std::string(What) + " (libjxl error " +
                 std::to_string(int(JxlEncoderGetError(E))) + ")");
    };
    const int64_t W = Bitmap.Width(), H = Bitmap.Height();
    const bool Gray = Bitmap.PixelFormat() == pf8bit;
    const bool Alpha = !Gray && Options.Alpha;
    const TMetadata& M = Options.Metadata;
    TRunner Runner(ThreadsFor(Groups(W, H), Options.Threads));
    if (Runner.R)
        Check(JxlEncoderSetParallelRunner(E, JxlThreadParallelRunner, Runner.R), "no threads");

    JxlBasicInfo Basic;
    JxlEncoderInitBasicInfo(&Basic);
    Basic.xsize = static_cast<uint32_t>(W);
    Basic.ysize = static_cast<uint32_t>(H);
    Basic.bits_per_sample = 8;
    Basic.num_color_channels = Gray ? 1 : 3;
    Basic.alpha_bits = Alpha ? 8 : 0;
    Basic.num_extra_channels = Alpha ? 1 : 0;
    // Lossless codes the samples themselves; so does lossy with a profile, which XYB would
    // replace by one of its own: the profile is kept byte for byte and the values stay near
    // the input's, for a larger file.
    Basic.uses_original_profile = Options.Lossless || !M.Icc.empty();
    // The pixels go as stored; the EXIF orientation becomes the codestream's, which is
    // what JPEG XL readers follow.
    Basic.orientation = static_cast<JxlOrientation>(ExifOrientation(M.Exif));
    Check(JxlEncoderSetBasicInfo(E, &Basic), "the picture's header was refused");
    if (!M.Icc.empty()) {
        Check(JxlEncoderSetICCProfile(E, M.Icc.data(), M.Icc.size()),
              "its ICC profile was refused");
    } else {
        JxlColorEncoding Srgb;
        JxlColorEncodingSetToSRGB(&Srgb, Gray);
        Check(JxlEncoderSetColorEncoding(E, &Srgb), "the sRGB colour encoding was refused");
    }
    if (!M.Exif.empty() || !M.Xmp.empty()) {
        Check(JxlEncoderUseBoxes(E), "no metadata boxes");
        if (!M.Exif.empty()) {
            // The TIFF structure follows at once: an offset of 0. (Sized first and copied
            // into, as GCC 12 warns falsely of an insert into a 4-byte vector.)
            std::vector<uint8_t> Exif(4 + M.Exif.size(), 0);
            std::copy(M.Exif.begin(), M.Exif.end(), Exif.begin() + 4);
            Check(JxlEncoderAddBox(E, "Exif", Exif.data(), Exif.size(), JXL_FALSE),
                  "its EXIF was refused");
        }
        if (!M.Xmp.empty())
            Check(JxlEncoderAddBox(E, "xml ", reinterpret_cast<const uint8_t*>(M.Xmp.data()),
                                   M.Xmp.size(), JXL_FALSE),
                  "its XMP was refused");
        JxlEncoderCloseBoxes(E);
    }

    JxlEncoderFrameSettings* Settings = JxlEncoderFrameSettingsCreate(E, nullptr);
    if (!Settings) Fail("out of memory");
    if (Options.Lossless) {
        Check(JxlEncoderSetFrameLossless(Settings, JXL_TRUE), "lossless was refused");
    } else {
        Check(JxlEncoderSetFrameDistance(Settings, static_cast<float>(Options.Distance)),
              "the distance was refused");
    }
    if (Options.Effort != -1)
        Check(JxlEncoderFrameSettingsSetOption(Settings, JXL_ENC_FRAME_SETTING_EFFORT,
                                               Options.Effort),
              "the effort was refused");

    {
        // libjxl copies the frame at once into its own planes: this copy lives only till then.
        const size_t Channels = Gray ? 1 : Alpha ? 4 : 3;
        const size_t RowBytes = Channels * static_cast<size_t>(W);
        // Left unset until the rows are converted into it, in bands on the threads allowed.
        std::vector<uint8_t, TUninitialised<uint8_t>> Samples(RowBytes * static_cast<size_t>(H));
        const size_t Bands = (static_cast<size_t>(H) + 63) / 64;
        ParallelFor(Bands, ThreadsFor(Bands, Options.Threads), [&](size_t Band) {
            const int32_t End =
                std::min<int32_t>(Bitmap.Height(), static_cast<int32_t>(64 * (Band + 1)));
            for (int32_t y = static_cast<int32_t>(64 * Band); y < End; ++y) {
                const uint8_t* S = Bitmap.ScanLine(y);
                uint8_t* D = Samples.data() + RowBytes * static_cast<size_t>(y);
                if (Gray) {
                    std::memcpy(D, S, RowBytes);
                } else if (Alpha) {
                    SwapRedBlue(S, D, static_cast<size_t>(W));
                } else {
                    for (int64_t x = 0; x < W; ++x, S += 4, D += 3)
                        D[0] = S[2], D[1] = S[1], D[2] = S[0];
                }
            }
        });
        const JxlPixelFormat Format{static_cast<uint32_t>(Channels), JXL_TYPE_UINT8,
                                    JXL_NATIVE_ENDIAN, 0};
        Check(JxlEncoderAddImageFrame(Settings, &Format, Samples.data(), Samples.size()),
              "the picture was refused");
    }
    JxlEncoderCloseInput(E);

    Out.resize(std::max<size_t>(size_t(1) << 16, static_cast<size_t>(W * H) / 4));
    size_t Done = 0;
    for (;;) {
        uint8_t* Next = Out.data() + Done;
        size_t Avail = Out.size() - Done;
        const JxlEncoderStatus S = JxlEncoderProcessOutput(E, &Next, &Avail);
        Done = static_cast<size_t>(Next - Out.data());
        if (S == JXL_ENC_SUCCESS) break;
        if (S != JXL_ENC_NEED_MORE_OUTPUT) Check(S, "the encoding failed");
        Out.resize(2 * Out.size());
    }
    Out.resize(Done);
}

} // namespace effects::io
