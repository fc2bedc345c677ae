// HEIC and AVIF through libheif (x265 and aom to write; libde265 and aom to read): the
// primary picture, with its alpha, EXIF, ICC profile and XMP. libheif decodes into a picture
// of its own, which is copied into the bitmap's rows and freed at once; writing goes from one
// RGB(A) copy of the bitmap. libheif applies the file's rotation, mirroring and crop as it
// decodes, so the pixels come as the file is meant to be shown, and the EXIF kept says
// orientation 1; writing turns the EXIF orientation into the file's irot/imir.
#include <libheif/heif.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "io/internal/Codecs.h"
#include "io/internal/Exif.h"
#include "io/internal/Limits.h"
#include "io/internal/Parallel.h"

// x265 3.5 leaks a little on every encode (its frame filters' rows, the strings of parsed
// parameters), which is not ours to free: the sanitizer builds are told so, or every test
// that writes a HEIC would fail on it.
#if defined(__SANITIZE_ADDRESS__)
#define EFFECTS_HEIF_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define EFFECTS_HEIF_LSAN 1
#endif
#endif
#ifdef EFFECTS_HEIF_LSAN
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libx265.so\n";
}
// Quietly: the tool's stderr is part of what its tests check.
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}
#endif

namespace effects::io {

namespace {

// libheif registers its codecs once per process; heif_init counts its callers.
void InitLibheif() {
    static const bool Done = [] {
        heif_init(nullptr);
        return true;
    }();
    (void)Done;
}

std::string LibheifMessage(const heif_error& E) {
    std::string M = E.message ? E.message : "unknown error";
    while (!M.empty() && (M.back() == '\n' || M.back() == ' ')) M.pop_back();
    return M;
}

// Throws for any libheif error: EImageFile naming the file and saying what libheif says, the
// limit class for its security limits, "truncated" where the data ends too soon.
void Check(const heif_error& E, const std::string& What, const std::string& Name) {
    if (E.code == heif_error_Ok) return;
    const std::string Said = LibheifMessage(E);
    if (E.subcode == heif_suberror_Security_limit_exceeded)
        throw EImageLimit("'" + Name + "' is over a limit: " + Said, EImageLimit::MaxPixels);
    if (E.subcode == heif_suberror_End_of_data)
        throw EImageFile("cannot " + What + " '" + Name + "': the file is truncated (" + Said +
                         ")");
    throw EImageFile("cannot " + What + " '" + Name + "': " + Said);
}

uint32_t BigEndian32(const uint8_t* P) {
    return uint32_t(P[0]) << 24 | uint32_t(P[1]) << 16 | uint32_t(P[2]) << 8 | P[3];
}

// The top-level boxes must fit the file: a box running past its end is a truncated file,
// said plainly rather than as whatever libheif then misses.
void CheckBoxes(std::span<const uint8_t> Data, const std::string& Name, const char* Format) {
    const std::string Cannot = std::string("cannot decode ") + Format + " '" + Name + "': ";
    uint64_t At = 0;
    const uint64_t Size = Data.size();
    bool Meta = false; // the box that says what the file holds; a file ends before it cut
    while (At < Size) {
        if (Size - At < 8) throw EImageFile(Cannot + "the file is truncated");
        uint64_t Box = BigEndian32(Data.data() + At);
        uint64_t Header = 8;
        if (Box == 1) { // a 64-bit size follows the type
            if (Size - At < 16) throw EImageFile(Cannot + "the file is truncated");
            Box = uint64_t(BigEndian32(Data.data() + At + 8)) << 32 |
                  BigEndian32(Data.data() + At + 12);
            Header = 16;
        }
        Meta = Meta || std::memcmp(Data.data() + At + 4, "meta", 4) == 0;
        if (Box == 0) break; // to the end of the file
        if (Box < Header) throw EImageFile(Cannot + "a box has an impossible size");
        if (Box > Size - At) throw EImageFile(Cannot + "the file is truncated");
        At += Box;
    }
    if (!Meta) throw EImageFile(Cannot + "the file is truncated or damaged: it has no 'meta' box");
}

// The boxes directly inside [Begin, End) of Data, each as (type, payload begin, end); the
// walk stops at the first that does not fit.
template <class F>
void ForEachBox(std::span<const uint8_t> Data, size_t Begin, size_t End, F&& Visit) {
    size_t At = Begin;
    while (End - At >= 8) {
        uint64_t Box = BigEndian32(Data.data() + At);
        size_t Header = 8;
        if (Box == 1) {
            if (End - At < 16) return;
            Box = uint64_t(BigEndian32(Data.data() + At + 8)) << 32 |
                  BigEndian32(Data.data() + At + 12);
            Header = 16;
        } else if (Box == 0) {
            Box = End - At;
        }
        if (Box < Header || Box > End - At) return;
        Visit(Data.data() + At + 4, At + Header, At + size_t(Box));
        At += size_t(Box);
    }
}

// The bits of an HEVC NAL unit, its emulation prevention bytes (00 00 03) taken out (or of an
// AV1 OBU, which has none); reading past the end gives zeros and sets Over.
class TNalBits {
public:
    TNalBits(const uint8_t* P, size_t N, bool Nal = true) {
        int Zeros = 0;
        for (size_t i = 0; i < N; ++i) {
            if (Nal && Zeros >= 2 && P[i] == 3) {
                Zeros = 0;
                continue;
            }
            Zeros = P[i] == 0 ? Zeros + 1 : 0;
            FBytes.push_back(P[i]);
        }
    }
    uint32_t Get(int N) {
        uint32_t V = 0;
        for (int i = 0; i < N; ++i, ++FPos) {
            const bool Bit =
                FPos / 8 < FBytes.size() && (FBytes[FPos / 8] >> (7 - FPos % 8) & 1) != 0;
            Over = Over || FPos / 8 >= FBytes.size();
            V = V << 1 | Bit;
        }
        return V;
    }
    void Skip(size_t N) {
        FPos += N;
        Over = Over || FPos > 8 * FBytes.size();
    }
    // Exp-Golomb; more than 31 leading zeros is damage.
    uint64_t Ue() {
        int Zeros = 0;
        while (Get(1) == 0 && !Over)
            if (++Zeros > 31) {
                Over = true;
                return 0;
            }
        return (uint64_t(1) << Zeros) - 1 + Get(Zeros);
    }
    bool Over = false;

private:
    std::vector<uint8_t> FBytes;
    size_t FPos = 0;
};

// The picture size an HEVC sequence parameter set declares (0 x 0 when it cannot be read).
std::pair<uint64_t, uint64_t> SpsSize(const uint8_t* Nal, size_t N) {
    TNalBits B(Nal, N);
    B.Skip(16 + 4); // the NAL header, the video parameter set's id
    const uint32_t SubLayers = B.Get(3);
    B.Skip(1);
    B.Skip(96); // the general profile, tier and level
    bool Profile[8] = {}, Level[8] = {};
    for (uint32_t i = 0; i < SubLayers; ++i) Profile[i] = B.Get(1), Level[i] = B.Get(1);
    if (SubLayers > 0) B.Skip(2 * (8 - SubLayers));
    for (uint32_t i = 0; i < SubLayers; ++i) B.Skip((Profile[i] ? 88 : 0) + (Level[i] ? 8 : 0));
    B.Ue(); // its own id
    const uint64_t Chroma = B.Ue();
    if (Chroma == 3) B.Skip(1); // the separate colour planes' flag
    uint64_t W = B.Ue(), H = B.Ue();
    // The shown part: the coded size is padded to whole coding blocks.
    if (B.Get(1)) {
        const uint64_t Across = Chroma == 1 || Chroma == 2 ? 2 : 1, Down = Chroma == 1 ? 2 : 1;
        const uint64_t Left = B.Ue(), Right = B.Ue(), Top = B.Ue(), Bottom = B.Ue();
        W -= std::min(W, (Left + Right) * Across);
        H -= std::min(H, (Top + Bottom) * Down);
    }
    return B.Over ? std::pair<uint64_t, uint64_t>{0, 0} : std::pair{W, H};
}

// The largest frame an AV1 sequence header allows (0 x 0 when it cannot be read).
std::pair<uint64_t, uint64_t> SequenceSize(const uint8_t* Obu, size_t N) {
    TNalBits B(Obu, N, false);
    B.Skip(3); // the profile
    B.Skip(1);
    if (B.Get(1)) { // the reduced still picture header
        B.Skip(5);
    } else {
        bool DecoderModel = false;
        uint32_t DelayBits = 0;
        if (B.Get(1)) { // timing info
            B.Skip(64);
            if (B.Get(1)) { // equal picture intervals: a uvlc
                int Zeros = 0;
                while (B.Get(1) == 0 && !B.Over && Zeros < 32) ++Zeros;
                B.Skip(size_t(Zeros < 32 ? Zeros : 0));
            }
            DecoderModel = B.Get(1) != 0;
            if (DecoderModel) {
                DelayBits = B.Get(5) + 1;
                B.Skip(32 + 5 + 5);
            }
        }
        const bool DisplayDelay = B.Get(1) != 0;
        const uint32_t Points = B.Get(5) + 1;
        for (uint32_t i = 0; i < Points && !B.Over; ++i) {
            B.Skip(12);
            if (B.Get(5) > 7) B.Skip(1); // the tier
            if (DecoderModel && B.Get(1)) B.Skip(2 * DelayBits + 1);
            if (DisplayDelay && B.Get(1)) B.Skip(4);
        }
    }
    const int WidthBits = int(B.Get(4)) + 1, HeightBits = int(B.Get(4)) + 1;
    const uint64_t W = uint64_t(B.Get(WidthBits)) + 1, H = uint64_t(B.Get(HeightBits)) + 1;
    return B.Over ? std::pair<uint64_t, uint64_t>{0, 0} : std::pair{W, H};
}

// libheif and the decoders allocate whatever size a picture declares (libde265 from HEVC's
// sequence parameter sets, libaom from AV1's sequence header, libheif from a grid's or an
// overlay's canvas), whatever the file's ispe says: every coded picture in the file (the
// picture, its alpha, tiles, thumbnails), in its configuration and in its data, and every
// canvas, is held to the limit before anything is decoded.
void CheckCodedSizes(std::span<const uint8_t> Data, int64_t MaxPixels, const std::string& Name) {
    const uint8_t* P = Data.data();
    const auto Check = [&](std::pair<uint64_t, uint64_t> Size) {
        // Writers pad the coded picture to whole blocks and crop it (libheif's clap, up to a
        // 64-pixel block a side): that much is not counted.
        const uint64_t Across = std::min<uint64_t>(Size.first, 1u << 31),
                       Down = std::min<uint64_t>(Size.second, 1u << 31);
        if ((std::max<uint64_t>(Across, 65) - 64) * (std::max<uint64_t>(Down, 65) - 64) >
            uint64_t(MaxPixels))
            throw EImageLimit("'" + Name + "' codes a picture of " + std::to_string(Size.first) +
                                  " x " + std::to_string(Size.second) +
                                  " pixels, more than the limit of " + std::to_string(MaxPixels),
                              EImageLimit::MaxPixels);
    };
    // HEVC NAL units of 4-byte lengths, and AV1 OBUs, from [At, End): their size-declaring
    // ones checked.
    const auto Nals = [&](size_t At, size_t End) {
        for (int n = 0; n < 64 && End - At >= 6; ++n) {
            const size_t Length = BigEndian32(P + At);
            At += 4;
            if (Length > End - At) return;
            if ((P[At] >> 1 & 0x3f) == 33) Check(SpsSize(P + At, Length));
            At += Length;
        }
    };
    const auto Obus = [&](size_t At, size_t End) {
        for (int n = 0; n < 64 && End - At >= 2; ++n) {
            const uint32_t Type = P[At] >> 3 & 15;
            const bool Extension = P[At] & 4, Sized = P[At] & 2;
            At += 1 + Extension;
            uint64_t Length = End - std::min(At, End);
            if (Sized) { // leb128
                Length = 0;
                for (int i = 0; i < 8; ++i) {
                    if (At >= End) return;
                    Length |= uint64_t(P[At] & 0x7f) << (7 * i);
                    if (!(P[At++] & 0x80)) break;
                }
            }
            if (At > End || Length > End - At) return;
            if (Type == 1) Check(SequenceSize(P + At, size_t(Length)));
            At += size_t(Length);
        }
    };
    // The payload of the first box of a type among those in [Begin, End); empty when none.
    const auto Find = [&](size_t Begin, size_t End, const char* Type, size_t Skip) {
        std::pair<size_t, size_t> Found{0, 0};
        ForEachBox(Data, Begin, End, [&](const uint8_t* T, size_t B, size_t E) {
            if (Found.second == 0 && std::memcmp(T, Type, 4) == 0 && E - B >= Skip)
                Found = {B + Skip, E};
        });
        return Found;
    };
    const auto Meta = Find(0, Data.size(), "meta", 4); // a full box: version and flags first
    const auto Iprp = Find(Meta.first, Meta.second, "iprp", 0);
    const auto Ipco = Find(Iprp.first, Iprp.second, "ipco", 0);
    ForEachBox(Data, Ipco.first, Ipco.second, [&](const uint8_t* Type, size_t B, size_t E) {
        if (std::memcmp(Type, "av1C", 4) == 0 && E - B > 4) Obus(B + 4, E);
        if (std::memcmp(Type, "hvcC", 4) != 0 || E - B < 23) return;
        // 22 bytes of header, then arrays of NAL units by type (2-byte lengths).
        size_t At = B + 23;
        for (uint32_t a = 0, Arrays = P[B + 22]; a < Arrays && E - At >= 3; ++a) {
            const uint32_t Kind = P[At] & 0x3f;
            const uint32_t Count = uint32_t(P[At + 1]) << 8 | P[At + 2];
            At += 3;
            for (uint32_t n = 0; n < Count && E - At >= 2; ++n) {
                const size_t Length = size_t(P[At]) << 8 | P[At + 1];
                At += 2;
                if (Length > E - At) return;
                if (Kind == 33) Check(SpsSize(P + At, Length));
                At += Length;
            }
        }
    });

    // The coded items (iinf's types) and where their data lie (iloc's first extents, in the
    // file): parameter sets and sequence headers may come with the data too.
    std::vector<std::pair<uint32_t, char>> Kinds; // item id, 'h' HEVC or 'a' AV1
    const auto Iinf = Find(Meta.first, Meta.second, "iinf", 0);
    if (Iinf.second - Iinf.first >= 6) {
        const size_t Entries = P[Iinf.first] == 0 ? 6 : 8; // version 0: a 16-bit count
        ForEachBox(Data, Iinf.first + Entries, Iinf.second,
                   [&](const uint8_t* Type, size_t B, size_t E) {
                       if (std::memcmp(Type, "infe", 4) != 0 || E - B < 12) return;
                       const uint32_t Version = P[B];
                       if (Version < 2) return;
                       const size_t IdBytes = Version == 2 ? 2 : 4;
                       if (E - B < 4 + IdBytes + 2 + 4) return;
                       const uint32_t Id = IdBytes == 2 ? uint32_t(P[B + 4]) << 8 | P[B + 5]
                                                        : BigEndian32(P + B + 4);
                       const uint8_t* Kind = P + B + 4 + IdBytes + 2;
                       if (std::memcmp(Kind, "hvc1", 4) == 0) Kinds.push_back({Id, 'h'});
                       if (std::memcmp(Kind, "av01", 4) == 0) Kinds.push_back({Id, 'a'});
                       if (std::memcmp(Kind, "grid", 4) == 0) Kinds.push_back({Id, 'g'});
                       if (std::memcmp(Kind, "iovl", 4) == 0) Kinds.push_back({Id, 'o'});
                   });
    }
    std::sort(Kinds.begin(), Kinds.end());
    const auto Idat = Find(Meta.first, Meta.second, "idat", 0);
    const auto Iloc = Find(Meta.first, Meta.second, "iloc", 0);
    size_t At = Iloc.first;
    const size_t End = Iloc.second;
    if (Kinds.empty() || End - At < 8) return;
    const uint32_t Version = P[At];
    const uint32_t OffsetSize = P[At + 4] >> 4, LengthSize = P[At + 4] & 15,
                   BaseSize = P[At + 5] >> 4, IndexSize = Version >= 1 ? P[At + 5] & 15 : 0;
    At += 6;
    const auto Read = [&](uint32_t Bytes, uint64_t& V) {
        if (Bytes > 8 || End - At < Bytes) return false;
        V = 0;
        for (uint32_t i = 0; i < Bytes; ++i) V = V << 8 | P[At++];
        return true;
    };
    // A grid's or an overlay's canvas: its size after a fixed header, 16 or 32 bits a side.
    const auto Canvas = [&](size_t From, size_t To, size_t Header) {
        if (To - From < 2) return;
        const bool Wide = P[From + 1] & 1;
        const size_t Need = Header + (Wide ? 8 : 4);
        if (To - From < Need) return;
        const uint8_t* S = P + From + Header;
        Check(Wide ? std::pair<uint64_t, uint64_t>{BigEndian32(S), BigEndian32(S + 4)}
                   : std::pair<uint64_t, uint64_t>{uint32_t(S[0]) << 8 | S[1],
                                                   uint32_t(S[2]) << 8 | S[3]});
    };
    uint64_t Count = 0;
    if (!Read(Version < 2 ? 2 : 4, Count)) return;
    for (uint64_t i = 0; i < Count; ++i) {
        uint64_t Id = 0, Method = 0, Reference = 0, Base = 0, Extents = 0;
        if (!Read(Version < 2 ? 2 : 4, Id)) return;
        if (Version >= 1 && !Read(2, Method)) return;
        if (!Read(2, Reference) || !Read(BaseSize, Base) || !Read(2, Extents)) return;
        for (uint64_t x = 0; x < Extents; ++x) {
            uint64_t Index = 0, Offset = 0, Length = 0;
            if ((IndexSize && !Read(IndexSize, Index)) || !Read(OffsetSize, Offset) ||
                !Read(LengthSize, Length))
                return;
            // The first extent, in the file (method 0) or in the idat box (method 1).
            const uint64_t In = Method & 15;
            if (x > 0 || In > 1 || Reference != 0) continue;
            const auto Kind = std::lower_bound(Kinds.begin(), Kinds.end(),
                                               std::pair<uint32_t, char>{uint32_t(Id), 0});
            if (Kind == Kinds.end() || Kind->first != Id) continue;
            const size_t Begin = In == 1 ? Idat.first : 0,
                         Stop = In == 1 ? Idat.second : Data.size();
            if (Base >= Stop - Begin || Offset >= Stop - Begin - Base) continue;
            const size_t From = Begin + size_t(Base + Offset);
            const size_t To = Length == 0 || Length > Stop - From ? Stop : From + size_t(Length);
            switch (Kind->second) {
            case 'h':
                Nals(From, To);
                break;
            case 'a':
                Obus(From, To);
                break;
            case 'g': // version, flags, rows and columns
                Canvas(From, To, 4);
                break;
            default: // version, flags, four fill values
                Canvas(From, To, 10);
                break;
            }
        }
    }
}

struct TContext {
    heif_context* C = heif_context_alloc();
    ~TContext() { heif_context_free(C); }
};
struct THandle {
    heif_image_handle* H = nullptr;
    ~THandle() { heif_image_handle_release(H); }
};
struct TImage {
    heif_image* I = nullptr;
    ~TImage() { heif_image_release(I); }
};

// The first metadata item of a type (and content type), or nothing; one over the metadata
// bound is left out with a note.
std::vector<uint8_t> TakeMetadata(const heif_image_handle* H, const char* Type,
                                  const char* ContentType, const char* What, TImageInfo& I) {
    const int N = heif_image_handle_get_number_of_metadata_blocks(H, Type);
    if (N <= 0) return {};
    std::vector<heif_item_id> Ids(static_cast<size_t>(N));
    heif_image_handle_get_list_of_metadata_block_IDs(H, Type, Ids.data(), N);
    for (const heif_item_id Id : Ids) {
        if (ContentType) {
            const char* C = heif_image_handle_get_metadata_content_type(H, Id);
            if (!C || std::strcmp(C, ContentType) != 0) continue;
        }
        const size_t Size = heif_image_handle_get_metadata_size(H, Id);
        if (int64_t(Size) > MaxMetadataBytes + 4) {
            I.Notes.push_back(std::string("its ") + What + " of " + std::to_string(Size) +
                              " bytes left out");
            return {};
        }
        std::vector<uint8_t> Bytes(Size);
        if (Size && heif_image_handle_get_metadata(H, Id, Bytes.data()).code != heif_error_Ok)
            return {};
        return Bytes;
    }
    return {};
}

void TakeAllMetadata(const heif_image_handle* H, TImageInfo& I) {
    // HEIF's EXIF item starts with the offset of the TIFF header from after itself.
    std::vector<uint8_t> Exif = TakeMetadata(H, "Exif", nullptr, "EXIF", I);
    if (Exif.size() >= 4) {
        const uint64_t Offset = BigEndian32(Exif.data());
        const auto Tiff = [&](const char* Mark) {
            return std::memcmp(Exif.data() + 4 + Offset, Mark, 4) == 0;
        };
        if (Offset + 4 + 8 <= Exif.size() && (Tiff("II*\0") || Tiff("MM\0*")))
            I.Metadata.Exif.assign(Exif.begin() + static_cast<ptrdiff_t>(4 + Offset), Exif.end());
        else
            I.Notes.push_back("its damaged EXIF left out");
    }
    const std::vector<uint8_t> Xmp = TakeMetadata(H, "mime", "application/rdf+xml", "XMP", I);
    I.Metadata.Xmp.assign(Xmp.begin(), Xmp.end());
    const heif_color_profile_type Kind = heif_image_handle_get_color_profile_type(H);
    if (Kind == heif_color_profile_type_prof || Kind == heif_color_profile_type_rICC) {
        const size_t Size = heif_image_handle_get_raw_color_profile_size(H);
        if (int64_t(Size) > MaxMetadataBytes) {
            I.Notes.push_back("its ICC profile of " + std::to_string(Size) + " bytes left out");
        } else if (Size) {
            I.Metadata.Icc.resize(Size);
            if (heif_image_handle_get_raw_color_profile(H, I.Metadata.Icc.data()).code !=
                heif_error_Ok)
                I.Metadata.Icc.clear();
        }
    }
}

// R, G, B(, A) of libheif's rows to the bitmap's B, G, R, A; Deep samples (10 or 12 bits in
// 16-bit words, little-endian) scaled to 8 bits with rounding, as PNG's 16-bit ones are.
void CopyRows(const heif_image* Img, TBitmap& B, bool Alpha, int Bits, int Threads) {
    int Stride = 0;
    const uint8_t* Plane = heif_image_get_plane_readonly(Img, heif_channel_interleaved, &Stride);
    const size_t W = static_cast<size_t>(B.Width());
    const int Channels = Alpha ? 4 : 3;
    const uint32_t Max = (uint32_t(1) << Bits) - 1;
    ParallelFor(static_cast<size_t>(B.Height()), ThreadsFor(4, Threads), [&](size_t y) {
        const uint8_t* S = Plane + size_t(Stride) * y;
        uint8_t* D = B.ScanLine(static_cast<int32_t>(y));
        if (Bits == 8 && Alpha) {
            for (size_t x = 0; x < W; ++x, S += 4, D += 4)
                D[0] = S[2], D[1] = S[1], D[2] = S[0], D[3] = S[3];
        } else if (Bits == 8) {
            for (size_t x = 0; x < W; ++x, S += 3, D += 4)
                D[0] = S[2], D[1] = S[1], D[2] = S[0], D[3] = 0xFF;
        } else {
            const auto Scale = [&](const uint8_t* P) {
                const uint32_t V = std::min<uint32_t>(uint32_t(P[0]) | uint32_t(P[1]) << 8, Max);
                return static_cast<uint8_t>((V * 255 + Max / 2) / Max);
            };
            for (size_t x = 0; x < W; ++x, S += 2 * Channels, D += 4) {
                D[0] = Scale(S + 4), D[1] = Scale(S + 2), D[2] = Scale(S);
                D[3] = Alpha ? Scale(S + 6) : 0xFF;
            }
        }
    });
}

// Colour stored multiplied by alpha, back to the plain colour every reader of ours gives.
void Unpremultiply(TBitmap& B) {
    for (int32_t y = 0; y < B.Height(); ++y) {
        uint8_t* P = B.ScanLine(y);
        for (int32_t x = 0; x < B.Width(); ++x, P += 4) {
            const uint32_t A = P[3];
            if (A == 0 || A == 255) continue;
            for (int c = 0; c < 3; ++c)
                P[c] = static_cast<uint8_t>(std::min<uint32_t>(255, (P[c] * 255 + A / 2) / A));
        }
    }
}

} // namespace

void DecodeHeif(TDecodeJob& Job) {
    TInput& In = Job.In;
    const std::string& Name = In.Name();
    TImageInfo& I = Job.Info;
    const char* Format = FormatName(I.Format);
    // The item data may lie anywhere in the file: libheif wants it whole.
    const std::span<const uint8_t> Data = In.Rest();
    CheckBoxes(Data, Name, Format);
    InitLibheif();
    const std::string Decode = std::string("decode ") + Format;
    TContext Ctx;
    if (!Ctx.C) throw EImageFile("cannot decode '" + Name + "': out of memory");
    // libheif 1.15 bounds each side of every picture in the file (alpha and thumbnails too);
    // never looser than ours. The primary picture's area is checked below.
    heif_context_set_maximum_image_size_limit(
        Ctx.C, static_cast<int>(std::min<int64_t>(Job.Options.MaxPixels, INT_MAX)));
    // libheif's decoding threads are left as they are: they only split pictures made of tiles,
    // and setting them made a single AV1 picture decode 2.5 times slower.
    Check(heif_context_read_from_memory_without_copy(Ctx.C, Data.data(), Data.size(), nullptr),
          Decode, Name);
    THandle Handle;
    Check(heif_context_get_primary_image_handle(Ctx.C, &Handle.H), Decode, Name);
    const heif_image_handle* H = Handle.H;
    CheckPixelLimit(heif_image_handle_get_width(H), heif_image_handle_get_height(H),
                    Job.Options.MaxPixels, Name);
    CheckCodedSizes(Data, Job.Options.MaxPixels, Name);

    const bool Alpha = heif_image_handle_has_alpha_channel(H) != 0;
    const int Luma = heif_image_handle_get_luma_bits_per_pixel(H);
    const int Chroma = heif_image_handle_get_chroma_bits_per_pixel(H);
    const int Bits = std::max(Luma, Chroma);
    const bool Deep = Bits > 8;
    I.HasAlpha = Alpha;
    // (libheif 1.15 tells no monochrome file from a colour one before decoding.)
    I.Description = std::to_string(Bits > 0 ? Bits : 8) + "-bit " + (Alpha ? "RGBA" : "RGB");
    if (Deep) I.Notes.push_back(std::to_string(Bits) + "-bit samples reduced to 8 bits");
    if (Job.Options.Metadata) TakeAllMetadata(H, I);
    // The pixels come turned as the file's irot and imir say: that is how the picture shows,
    // and what a kept EXIF orientation must then say, or it would be turned twice.
    I.Orientation = 1;
    const int InExif = ExifOrientation(I.Metadata.Exif);
    if (InExif != 1) {
        SetExifOrientation(I.Metadata.Exif, 1);
        I.Notes.push_back("its EXIF orientation " + std::to_string(InExif) +
                          " set to 1: the picture comes as the file shows it");
    }

    struct TOptions {
        heif_decoding_options* O = heif_decoding_options_alloc();
        ~TOptions() { heif_decoding_options_free(O); }
    } Options;
    if (!Options.O) throw EImageFile("cannot decode '" + Name + "': out of memory");
    Options.O->convert_hdr_to_8bit = 0; // rounded here instead of cut
    // AV1 through libaom, whatever the brands say: libheif 1.15's dav1d plugin leaks what
    // dav1d holds whenever dav1d refuses the data (the fuzzer finds it in seconds). HEVC has
    // no libaom: libheif says so before decoding, and its own choice, libde265, decodes.
    Options.O->decoder_id = "aom";
    const heif_chroma Layout =
        Deep ? (Alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
             : (Alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    TImage Img;
    heif_error Decoded = heif_decode_image(H, &Img.I, heif_colorspace_RGB, Layout, Options.O);
    if (Decoded.code == heif_error_Unsupported_feature &&
        Decoded.subcode == heif_suberror_Unsupported_codec) {
        Options.O->decoder_id = nullptr;
        Decoded = heif_decode_image(H, &Img.I, heif_colorspace_RGB, Layout, Options.O);
    }
    Check(Decoded, Decode, Name);
    const int W = heif_image_get_width(Img.I, heif_channel_interleaved);
    const int Ht = heif_image_get_height(Img.I, heif_channel_interleaved);
    const int Got = heif_image_get_bits_per_pixel_range(Img.I, heif_channel_interleaved);
    if ((Deep ? Got <= 8 || Got > 16 : Got != 8) || W <= 0 || Ht <= 0)
        throw EImageFile("cannot " + Decode + " '" + Name + "': libheif gave " +
                         std::to_string(Got) + "-bit samples");
    CheckPixelLimit(W, Ht, Job.Options.MaxPixels, Name);
    PrepareBitmap(Job.Bitmap, W, Ht, Job.Options);
    CopyRows(Img.I, Job.Bitmap, Alpha, Deep ? Got : 8, Job.Options.Threads);
    const bool Premultiplied = Alpha && heif_image_is_premultiplied_alpha(Img.I);
    heif_image_release(Img.I); // the bitmap holds the pixels now
    Img.I = nullptr;
    if (Premultiplied) Unpremultiply(Job.Bitmap);
}

namespace {

struct TEncoder {
    heif_encoder* E = nullptr;
    ~TEncoder() { heif_encoder_release(E); }
};

void SetParameter(heif_encoder* E, const char* Key, const std::string& Value,
                  const std::string& Name) {
    Check(heif_encoder_set_parameter(E, Key, Value.c_str()), "encode", Name);
}

heif_error AppendBytes(heif_context*, const void* Data, size_t Size, void* Out) {
    auto* V = static_cast<std::vector<uint8_t>*>(Out);
    try {
        V->insert(V->end(), static_cast<const uint8_t*>(Data),
                  static_cast<const uint8_t*>(Data) + Size);
    } catch (...) {
        return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, "out of memory"};
    }
    return {heif_error_Ok, heif_suberror_Unspecified, ""};
}

// x265's presets, fastest first: the effort is the index.
constexpr const char* X265Presets[] = {"ultrafast", "superfast", "veryfast", "faster",   "fast",
                                       "medium",    "slow",      "slower",   "veryslow", "placebo"};

bool Opaque(const TBitmap& B) {
    for (int32_t y = 0; y < B.Height(); ++y) {
        const uint8_t* P = B.ScanLine(y);
        uint8_t All = 0xFF;
        for (int32_t x = 0; x < B.Width(); ++x) All &= P[4 * x + 3];
        if (All != 0xFF) return false;
    }
    return true;
}

} // namespace

void EncodeHeif(const TBitmap& Bitmap, const TSaveOptions& Options, const std::string& Name,
                std::vector<uint8_t>& Out) {
    const bool Avif = Options.Format == TFileFormat::Avif;
    const char* Format = FormatName(Options.Format);
    const std::string Encode = std::string("encode ") + Format;
    if (Options.Lossless &&
        (Options.Subsampling == TSubsampling::S422 || Options.Subsampling == TSubsampling::S420))
        throw EImageFile("cannot write '" + Name + "': a lossless " + Format +
                         " keeps full chroma, not " +
                         (Options.Subsampling == TSubsampling::S422 ? "4:2:2" : "4:2:0"));
    if (Options.Effort > 9) throw EImageFile("cannot write '" + Name + "': effort above 9");
    InitLibheif();
    TContext Ctx;
    if (!Ctx.C) throw EImageFile("cannot encode '" + Name + "': out of memory");
    TEncoder Enc;
    Check(heif_context_get_encoder_for_format(
              Ctx.C, Avif ? heif_compression_AV1 : heif_compression_HEVC, &Enc.E),
          Encode, Name);
    heif_encoder* E = Enc.E;
    if (Options.Lossless) {
        Check(heif_encoder_set_lossless(E, 1), Encode, Name);
        SetParameter(E, "chroma", "444", Name);
        if (Avif) Check(heif_encoder_set_parameter_boolean(E, "lossless-alpha", 1), Encode, Name);
    } else {
        Check(heif_encoder_set_lossy_quality(E, Options.Quality), Encode, Name);
        // aom's alpha has a quality of its own, 50 unless told.
        if (Avif)
            Check(heif_encoder_set_parameter_integer(E, "alpha-quality", Options.Quality), Encode,
                  Name);
        if (Options.Subsampling != TSubsampling::Auto)
            SetParameter(E, "chroma",
                         Options.Subsampling == TSubsampling::S444   ? "444"
                         : Options.Subsampling == TSubsampling::S422 ? "422"
                                                                     : "420",
                         Name);
    }
    if (Options.Effort >= 0) {
        if (Avif)
            Check(heif_encoder_set_parameter_integer(E, "speed", 9 - Options.Effort), Encode, Name);
        else
            // placebo refuses a picture smaller than its 64-pixel coding unit both ways.
            SetParameter(
                E, "preset",
                X265Presets[Options.Effort == 9 && std::max(Bitmap.Width(), Bitmap.Height()) < 64
                                ? 8
                                : Options.Effort],
                Name);
    }
    if (Avif) {
        // libaom codes one thread differently from two or more (its row threading), and the
        // same at any count from two: at least two, so that the bytes never depend on it.
        const unsigned Threads = std::clamp(ThreadsFor(16, Options.Threads), 2u, 16u);
        Check(heif_encoder_set_parameter_integer(E, "threads", static_cast<int>(Threads)), Encode,
              Name);
    } else {
        // One picture gains nothing from x265's frame threads; its pool runs the wavefronts.
        // The bytes are the same at any count.
        SetParameter(E, "x265:pools", std::to_string(ThreadsFor(256, Options.Threads)), Name);
        SetParameter(E, "x265:frame-threads", "1", Name);
    }

    const bool Gray = Bitmap.PixelFormat() == pf8bit;
    const bool Alpha = !Gray && Options.Alpha && !Opaque(Bitmap);
    const int W = Bitmap.Width(), Ht = Bitmap.Height();
    TImage Img;
    if (Gray) {
        Check(heif_image_create(W, Ht, heif_colorspace_monochrome, heif_chroma_monochrome, &Img.I),
              Encode, Name);
        Check(heif_image_add_plane(Img.I, heif_channel_Y, W, Ht, 8), Encode, Name);
    } else {
        Check(heif_image_create(W, Ht, heif_colorspace_RGB,
                                Alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                                &Img.I),
              Encode, Name);
        Check(heif_image_add_plane(Img.I, heif_channel_interleaved, W, Ht, 8), Encode, Name);
    }
    int Stride = 0;
    uint8_t* Plane =
        heif_image_get_plane(Img.I, Gray ? heif_channel_Y : heif_channel_interleaved, &Stride);
    if (!Plane) throw EImageFile("cannot encode '" + Name + "': out of memory");
    ParallelFor(static_cast<size_t>(Ht), ThreadsFor(4, Options.Threads), [&](size_t y) {
        const uint8_t* S = Bitmap.ScanLine(static_cast<int32_t>(y));
        uint8_t* D = Plane + size_t(Stride) * y;
        if (Gray)
            std::memcpy(D, S, size_t(W));
        else if (Alpha)
            for (int x = 0; x < W; ++x, S += 4, D += 4)
                D[0] = S[2], D[1] = S[1], D[2] = S[0], D[3] = S[3];
        else
            for (int x = 0; x < W; ++x, S += 4, D += 3) D[0] = S[2], D[1] = S[1], D[2] = S[0];
    });
    if (Options.Lossless) {
        // Exact only when the samples are coded as they are: RGB as such (matrix 0), full
        // range; libheif's default would convert to YCbCr and round.
        struct TNclx {
            heif_color_profile_nclx* N = heif_nclx_color_profile_alloc();
            ~TNclx() { heif_nclx_color_profile_free(N); }
        } Nclx;
        if (!Nclx.N) throw EImageFile("cannot encode '" + Name + "': out of memory");
        Nclx.N->matrix_coefficients = heif_matrix_coefficients_RGB_GBR;
        Nclx.N->full_range_flag = 1;
        Check(heif_image_set_nclx_color_profile(Img.I, Nclx.N), Encode, Name);
    }
    const TMetadata& M = Options.Metadata;
    if (!M.Icc.empty())
        Check(heif_image_set_raw_color_profile(Img.I, "prof", M.Icc.data(), M.Icc.size()), Encode,
              Name);

    struct TEncodingOptions {
        heif_encoding_options* O = heif_encoding_options_alloc();
        ~TEncodingOptions() { heif_encoding_options_free(O); }
    } EncOptions;
    if (!EncOptions.O) throw EImageFile("cannot encode '" + Name + "': out of memory");
    EncOptions.O->save_alpha_channel = Alpha;
    // Both the profile and the matrix the exact samples need.
    EncOptions.O->save_two_colr_boxes_when_ICC_and_nclx_available = Options.Lossless;
    // The pixels go as stored; HEIF readers follow irot and imir, not EXIF.
    const int Orientation = ExifOrientation(M.Exif);
    EncOptions.O->image_orientation = static_cast<heif_orientation>(Orientation);
    THandle Handle;
    Check(heif_context_encode_image(Ctx.C, Img.I, E, EncOptions.O, &Handle.H), Encode, Name);
    heif_image_release(Img.I); // libheif has coded it
    Img.I = nullptr;
    if (!M.Exif.empty()) {
        // Orientation 1 in the EXIF, which the irot and imir now carry: no reader turns twice.
        std::vector<uint8_t> Exif = M.Exif;
        SetExifOrientation(Exif, 1);
        Check(heif_context_add_exif_metadata(Ctx.C, Handle.H, Exif.data(),
                                             static_cast<int>(Exif.size())),
              Encode, Name);
    }
    if (!M.Xmp.empty())
        Check(heif_context_add_XMP_metadata(Ctx.C, Handle.H, M.Xmp.data(),
                                            static_cast<int>(M.Xmp.size())),
              Encode, Name);
    heif_writer Writer{1, AppendBytes};
    Out.clear();
    Check(heif_context_write(Ctx.C, &Writer, &Out), Encode, Name);
}

} // namespace effects::io
