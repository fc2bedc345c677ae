// Reading an ICC profile's description: the header, the tag table and the 'desc' tag, every
// offset and length checked against the bytes there are before it is used.
#include "io/internal/IccProfile.h"

#include "io/ImageFile.h"

namespace effects::io {

namespace {

constexpr uint64_t HeaderSize = 128;

[[noreturn]] void Refuse(const std::string& Why) {
    throw EImageFile("the ICC profile " + Why);
}

// A tag type's four letters as text, non-printable bytes as '?'.
std::string Signature(const uint8_t* S) {
    std::string Out;
    for (int i = 0; i < 4; ++i) Out += S[i] >= 0x20 && S[i] < 0x7F ? char(S[i]) : '?';
    return Out;
}

// Big-endian reads; the caller has checked the range.
uint32_t U32(const uint8_t* P) {
    return uint32_t(P[0]) << 24 | uint32_t(P[1]) << 16 | uint32_t(P[2]) << 8 | uint32_t(P[3]);
}

void AppendUtf8(std::string& Out, uint32_t C) {
    if (C < 0x80) {
        Out += static_cast<char>(C);
    } else if (C < 0x800) {
        Out += static_cast<char>(0xC0 | C >> 6);
        Out += static_cast<char>(0x80 | (C & 0x3F));
    } else if (C < 0x10000) {
        Out += static_cast<char>(0xE0 | C >> 12);
        Out += static_cast<char>(0x80 | (C >> 6 & 0x3F));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    } else {
        Out += static_cast<char>(0xF0 | C >> 18);
        Out += static_cast<char>(0x80 | (C >> 12 & 0x3F));
        Out += static_cast<char>(0x80 | (C >> 6 & 0x3F));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    }
}

// textDescriptionType: 'desc', 4 reserved bytes, the ASCII count (with its NUL), the ASCII
// text; the Unicode and ScriptCode versions after it repeat the text and are not needed.
std::string TextDescription(const uint8_t* Tag, uint64_t Size) {
    if (Size < 12) Refuse("has a 'desc' tag too short for its text's length");
    const uint64_t Count = U32(Tag + 8);
    if (12 + Count > Size) Refuse("has a 'desc' text that runs past its tag");
    std::string Out;
    // The text is 7-bit ASCII; other bytes are taken as Latin-1 so that the result stays UTF-8.
    for (uint64_t i = 0; i < Count && Tag[12 + i] != 0; ++i) AppendUtf8(Out, Tag[12 + i]);
    return Out;
}

// multiLocalizedUnicodeType: 'mluc', 4 reserved bytes, the record count and size, then
// records of language, country, length and offset (from the tag's start) of UTF-16BE text.
std::string LocalizedDescription(const uint8_t* Tag, uint64_t Size) {
    if (Size < 16) Refuse("has a 'desc' tag too short for its record count");
    const uint64_t Records = U32(Tag + 8), RecordSize = U32(Tag + 12);
    if (Records == 0) return {};
    if (RecordSize < 12) Refuse("has 'desc' records of " + std::to_string(RecordSize) + " bytes");
    if (16 + Records * RecordSize > Size) Refuse("has 'desc' records that run past their tag");
    const auto Is = [&](uint64_t R, const char* Language, const char* Country) {
        const uint8_t* At = Tag + 16 + R * RecordSize;
        return At[0] == Language[0] && At[1] == Language[1] &&
               (!Country || (At[2] == Country[0] && At[3] == Country[1]));
    };
    uint64_t Chosen = Records;
    for (uint64_t R = 0; R < Records && Chosen == Records; ++R)
        if (Is(R, "en", "US")) Chosen = R;
    for (uint64_t R = 0; R < Records && Chosen == Records; ++R)
        if (Is(R, "en", nullptr)) Chosen = R;
    if (Chosen == Records) Chosen = 0;
    const uint8_t* Record = Tag + 16 + Chosen * RecordSize;
    const uint64_t Length = U32(Record + 4), Offset = U32(Record + 8);
    if (Offset + Length > Size) Refuse("has a 'desc' text that runs past its tag");
    if (Length % 2) Refuse("has a 'desc' text of an odd number of bytes (it is UTF-16)");
    std::string Out;
    const uint8_t* Text = Tag + Offset;
    for (uint64_t i = 0; i < Length; i += 2) {
        uint32_t C = uint32_t(Text[i]) << 8 | Text[i + 1];
        if (C >= 0xD800 && C < 0xDC00 && i + 3 < Length) {
            const uint32_t Low = uint32_t(Text[i + 2]) << 8 | Text[i + 3];
            if (Low >= 0xDC00 && Low < 0xE000) {
                C = 0x10000 + ((C - 0xD800) << 10) + (Low - 0xDC00);
                i += 2;
            }
        }
        if (C >= 0xD800 && C < 0xE000) C = 0xFFFD; // a lone surrogate
        AppendUtf8(Out, C);
    }
    // Some writers count a terminating NUL into the length.
    while (!Out.empty() && Out.back() == '\0') Out.pop_back();
    return Out;
}

} // namespace

std::optional<std::string> IccHeaderFault(const uint8_t* Profile, size_t Size) {
    if (Size < HeaderSize + 4)
        return "is " + std::to_string(Size) + " bytes, shorter than its header and tag count";
    if (U32(Profile + 36) != U32(reinterpret_cast<const uint8_t*>("acsp")))
        return "lacks the 'acsp' signature of its header";
    // The header's size bounds the tags: bytes past it are not the profile's.
    const uint64_t Declared = U32(Profile);
    if (Declared > Size)
        return "is truncated: its header says " + std::to_string(Declared) + " bytes, " +
               std::to_string(Size) + " are there";
    if (Declared < HeaderSize + 4)
        return "has a header size of " + std::to_string(Declared) + " bytes, less than the header";
    const uint64_t Tags = U32(Profile + HeaderSize);
    if (HeaderSize + 4 + 12 * Tags > Declared)
        return "has a table of " + std::to_string(Tags) + " tags that runs past its end";
    return std::nullopt;
}

std::optional<std::string> IccDescription(const uint8_t* Profile, size_t Size) {
    if (const std::optional<std::string> Fault = IccHeaderFault(Profile, Size)) Refuse(*Fault);
    const uint64_t Declared = U32(Profile);
    const uint64_t Tags = U32(Profile + HeaderSize);
    for (uint64_t t = 0; t < Tags; ++t) {
        const uint8_t* Entry = Profile + HeaderSize + 4 + 12 * t;
        if (U32(Entry) != U32(reinterpret_cast<const uint8_t*>("desc"))) continue;
        const uint64_t Offset = U32(Entry + 4), Length = U32(Entry + 8);
        if (Offset + Length > Declared) Refuse("has a 'desc' tag that runs past its end");
        if (Length < 4) Refuse("has a 'desc' tag too short for its type");
        const uint8_t* Tag = Profile + Offset;
        const std::string Type = Signature(Tag);
        if (Type == "desc") return TextDescription(Tag, Length);
        if (Type == "mluc") return LocalizedDescription(Tag, Length);
        Refuse("has a 'desc' tag of type '" + Type + "', not 'desc' or 'mluc'");
    }
    return std::nullopt;
}

} // namespace effects::io
