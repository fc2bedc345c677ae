// An ICC profile's description from hand-made profiles: ICC v2 textDescriptionType, v4
// multiLocalizedUnicodeType with its language choice, and damaged or cut profiles, which
// are refused with a reason and never read past their bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "io/ImageFile.h"
#include "io/internal/IccProfile.h"

using namespace effects;
using namespace std::string_literals;

namespace {

using TBytes = std::vector<uint8_t>;

// at(): a checked write, which also shows GCC's -O3 that the bytes are there (it warned of
// a write into an empty vector otherwise).
void Put32(TBytes& B, size_t At, uint32_t V) {
    for (int i = 0; i < 4; ++i) B.at(At + size_t(i)) = static_cast<uint8_t>(V >> (24 - 8 * i));
}
uint32_t Get32(const TBytes& B, size_t At) {
    return uint32_t(B[At]) << 24 | uint32_t(B[At + 1]) << 16 | uint32_t(B[At + 2]) << 8 | B[At + 3];
}
void Append32(TBytes& B, uint32_t V) {
    B.resize(B.size() + 4);
    Put32(B, B.size() - 4, V);
}
void AppendText(TBytes& B, const std::string& S) {
    B.insert(B.end(), S.begin(), S.end());
}

// A profile of a 128-byte header, a tag table, and the tags (each padded to 4 bytes), its
// size in the header.
TBytes Profile(const std::vector<std::pair<std::string, TBytes>>& Tags) {
    TBytes P(128, 0);
    std::memcpy(P.data() + 36, "acsp", 4);
    Append32(P, static_cast<uint32_t>(Tags.size()));
    const size_t Table = P.size();
    P.resize(P.size() + 12 * Tags.size());
    for (size_t t = 0; t < Tags.size(); ++t) {
        std::memcpy(P.data() + Table + 12 * t, Tags[t].first.data(), 4);
        Put32(P, Table + 12 * t + 4, static_cast<uint32_t>(P.size()));
        Put32(P, Table + 12 * t + 8, static_cast<uint32_t>(Tags[t].second.size()));
        P.insert(P.end(), Tags[t].second.begin(), Tags[t].second.end());
        P.resize((P.size() + 3) / 4 * 4);
    }
    Put32(P, 0, static_cast<uint32_t>(P.size()));
    return P;
}

// textDescriptionType: the ASCII text with its NUL, then empty Unicode and ScriptCode texts.
TBytes TextDesc(const std::string& Ascii) {
    TBytes T;
    AppendText(T, "desc");
    Append32(T, 0);
    Append32(T, static_cast<uint32_t>(Ascii.size() + 1));
    AppendText(T, Ascii);
    T.push_back(0);
    Append32(T, 0); // Unicode language
    Append32(T, 0); // Unicode count
    T.resize(T.size() + 2 + 1 + 67);
    return T;
}

// multiLocalizedUnicodeType with one record per (language+country, UTF-16BE text).
TBytes Mluc(const std::vector<std::pair<std::string, std::u16string>>& Records) {
    TBytes T;
    AppendText(T, "mluc");
    Append32(T, 0);
    Append32(T, static_cast<uint32_t>(Records.size()));
    Append32(T, 12);
    size_t Text = T.size() + 12 * Records.size();
    for (const auto& [Locale, S] : Records) {
        AppendText(T, Locale);
        Append32(T, static_cast<uint32_t>(2 * S.size()));
        Append32(T, static_cast<uint32_t>(Text));
        Text += 2 * S.size();
    }
    for (const auto& Record : Records)
        for (char16_t C : Record.second) {
            T.push_back(static_cast<uint8_t>(C >> 8));
            T.push_back(static_cast<uint8_t>(C));
        }
    return T;
}

TBytes Curve() {
    TBytes T;
    AppendText(T, "curv");
    Append32(T, 0);
    Append32(T, 0);
    return T;
}

std::optional<std::string> Describe(const TBytes& P) {
    return io::IccDescription(P.data(), P.size());
}

// The message of the EImageFile that Describe throws, "" when it throws none.
std::string Refusal(const TBytes& P) {
    try {
        Describe(P);
    } catch (const EImageFile& E) {
        return E.Message();
    }
    return "";
}

} // namespace

TEST(IccDescription, ReadsBothKindsOfTag) {
    const struct {
        const char* Name;
        TBytes Profile;
        std::optional<std::string> Expected;
    } Cases[] = {
        {"v2 text", Profile({{"rTRC", Curve()}, {"desc", TextDesc("sRGB IEC61966-2.1")}}),
         "sRGB IEC61966-2.1"},
        {"v2 empty text", Profile({{"desc", TextDesc("")}}), ""},
        {"v4 en-US among others",
         Profile(
             {{"desc", Mluc({{"deDE", u"Bildschirm"}, {"enUS", u"Display"}, {"enGB", u"Disp"}})}}),
         "Display"},
        {"v4 any English", Profile({{"desc", Mluc({{"frFR", u"Écran"}, {"enGB", u"Screen"}})}}),
         "Screen"},
        {"v4 first otherwise",
         Profile({{"desc", Mluc({{"frFR", u"Écran"}, {"itIT", u"Schermo"}})}}),
         "\xC3\x89"
         "cran"},
        {"v4 beyond the BMP and a counted NUL",
         Profile({{"desc", Mluc({{"enUS", u"A\U0001F600\u00E9\u4E2D\0"s}})}}),
         "A\xF0\x9F\x98\x80\xC3\xA9\xE4\xB8\xAD"},
        {"v4 lone surrogate", Profile({{"desc", Mluc({{"enUS", u"x\xD800y"s}})}}),
         "x\xEF\xBF\xBDy"},
        {"v4 no records", Profile({{"desc", Mluc({})}}), ""},
        {"no desc tag", Profile({{"rTRC", Curve()}}), std::nullopt},
        {"no tags", Profile({}), std::nullopt},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(Describe(C.Profile), C.Expected);
    }
}

TEST(IccDescription, DamagedProfilesAreRefusedWithTheirReason) {
    const TBytes Good = Profile({{"rTRC", Curve()}, {"desc", TextDesc("Printer")}});
    const TBytes GoodMluc = Profile({{"desc", Mluc({{"enUS", u"Printer"}})}});
    const size_t Table = 132, DescEntry = Table + 12;
    const size_t MlucTag = Table + 12; // one tag: its data follows the table
    const auto Changed = [](TBytes P, size_t At, uint32_t V) {
        Put32(P, At, V);
        return P;
    };
    const size_t DescAt = Get32(Good, DescEntry + 4);
    const struct {
        const char* Name;
        TBytes Profile;
        const char* Reason;
    } Cases[] = {
        {"empty", {}, "is 0 bytes, shorter than its header"},
        {"header only", TBytes(Good.begin(), Good.begin() + 131), "shorter than its header"},
        {"no signature", Changed(Good, 36, 0x61637370 + 1), "'acsp'"},
        {"cut short", TBytes(Good.begin(), Good.end() - 1), "is truncated: its header says"},
        {"header size too small", Changed(Good, 0, 100), "a header size of 100 bytes"},
        {"tag table past the end", Changed(Good, 128, 1000), "table of 1000 tags"},
        {"huge tag count", Changed(Good, 128, 0xFFFFFFFF), "table of 4294967295 tags"},
        {"tag past the end", Changed(Good, DescEntry + 4, static_cast<uint32_t>(Good.size())),
         "'desc' tag that runs past its end"},
        {"tag of wrapping size", Changed(Good, DescEntry + 8, 0xFFFFFFFF),
         "'desc' tag that runs past its end"},
        {"tag too short", Changed(Good, DescEntry + 8, 2), "too short for its type"},
        {"unknown type", Changed(Good, DescAt, 0x58595A20), "type 'XYZ ', not 'desc' or 'mluc'"},
        {"text past its tag", Changed(Good, DescAt + 8, 1000), "text that runs past its tag"},
        {"text count wraps", Changed(Good, DescAt + 8, 0xFFFFFFFF), "text that runs past its tag"},
        {"records past the tag", Changed(GoodMluc, MlucTag + 8, 50), "records that run past"},
        {"records huge",
         Changed(Changed(GoodMluc, MlucTag + 8, 0xFFFFFFFF), MlucTag + 12, 0xFFFFFFFF),
         "records that run past"},
        {"record too small", Changed(GoodMluc, MlucTag + 12, 8), "records of 8 bytes"},
        {"string past the tag", Changed(GoodMluc, MlucTag + 16 + 8, 1000),
         "text that runs past its tag"},
        {"string length odd", Changed(GoodMluc, MlucTag + 16 + 4, 13), "odd number of bytes"},
    };
    ASSERT_EQ(Describe(Good), "Printer");
    ASSERT_EQ(Describe(GoodMluc), "Printer");
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string Why = Refusal(C.Profile);
        EXPECT_NE(Why.find(C.Reason), std::string::npos) << Why;
        EXPECT_EQ(Why.rfind("the ICC profile ", 0), 0u) << Why;
    }
}

TEST(IccDescription, ProfilesCutAnywhereAreRefusedOrReadInFull) {
    // Cut at every length, with the header's size made to agree, so that each check past the
    // first has to hold: the text comes out whole or the profile is refused.
    for (const TBytes& Whole :
         {Profile({{"rTRC", Curve()}, {"desc", TextDesc("Scanner")}}),
          Profile({{"desc", Mluc({{"deDE", u"Abtaster"}, {"enUS", u"Scanner"}})}})}) {
        for (size_t Size = 0; Size < Whole.size(); ++Size) {
            SCOPED_TRACE(Size);
            // Its own allocation of exactly Size bytes, so that a read past it is one past the
            // block (which a sanitizer build reports).
            TBytes Cut(Whole.begin(), Whole.begin() + static_cast<std::ptrdiff_t>(Size));
            if (Size >= 4) Put32(Cut, 0, static_cast<uint32_t>(Size));
            std::optional<std::string> Text;
            try {
                Text = Describe(Cut);
            } catch (const EImageFile&) {
                continue;
            }
            EXPECT_EQ(Text, "Scanner");
        }
    }
}
