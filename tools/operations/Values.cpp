/*
 * Parses option text into numbers, pixels, channel sets, choices and sizes, and formats pixels and
 * channel sets in the same notation. Each parser gets the name of the value in What and refuses
 * bad text by throwing TUsageError through Bad, so a caller never sees a half-read value.
 * ParseSize builds on ParseInt, while SplitPerChannel only cuts the text apart and leaves the
 * pieces for its caller to parse.
 */
#include "Values.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "CommandLine.h"

using namespace effects;

namespace {

// The position of a letter is its channel number, so b is 0 and a is 3. The parsers and formatters
// below depend on this order.
constexpr const char* Letters = "bgra";

// Being noreturn, this may end a function such as ParseChoice that has no return after it.
[[noreturn]] void Bad(const std::string& What, const std::string& Text, const std::string& Why) {
    throw TUsageError(What + ": '" + Text + "' " + Why);
}

} // namespace

// Channel must be 0..3; there is no check.
char ChannelLetter(int Channel) {
    return Letters[Channel];
}

int64_t ParseInt(const std::string& What, const std::string& Text, int64_t Min, int64_t Max) {
    if (Text.empty()) Bad(What, Text, "is not a number");
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise be taken for this call's.
    errno = 0;
    char* End = nullptr;
    const long long V = std::strtoll(Text.c_str(), &End, 10);
    // End must reach the end of the text, so "12x" is refused. The test for a leading space is
    // separate because strtoll skips white space.
    if (*End != '\0' || End == Text.c_str() || Text[0] == ' ')
        Bad(What, Text, "is not a whole number");
    // On overflow strtoll returns the nearest limit, which would pass the comparison when Max is
    // INT64_MAX. Only ERANGE tells the two apart.
    if (errno == ERANGE || V < Min || V > Max)
        Bad(What, Text, "is out of range " + std::to_string(Min) + ".." + std::to_string(Max));
    return V;
}

long double ParseReal(const std::string& What, const std::string& Text, long double Min,
                      long double Max) {
    if (Text.empty() || Text[0] == ' ') Bad(What, Text, "is not a number");
    errno = 0;
    char* End = nullptr;
    const long double V = std::strtold(Text.c_str(), &End);
    // strtold accepts "inf" and "nan". A NaN would also slip through the range test below, where
    // both comparisons are false for it.
    if (*End != '\0' || End == Text.c_str() || !std::isfinite(V))
        Bad(What, Text, "is not a number");
    if (V < Min || V > Max) {
        char Buf[96];
        std::snprintf(Buf, sizeof Buf, "is out of range %.10Lg..%.10Lg", Min, Max);
        Bad(What, Text, Buf);
    }
    return V;
}

TPixel ParsePixel(const std::string& What, const std::string& Text) {
    if (Text.size() != 8)
        Bad(What, Text, "is not a pixel: give 8 hex digits BBGGRRAA, e.g. 0000FFFF for opaque red");
    TPixel P{};
    for (size_t i = 0; i < 4; ++i) {
        int Byte = 0;
        for (size_t k = 0; k < 2; ++k) {
            const char C = Text[2 * i + k];
            int D;
            if (C >= '0' && C <= '9')
                D = C - '0';
            else if (C >= 'a' && C <= 'f')
                D = C - 'a' + 10;
            else if (C >= 'A' && C <= 'F')
                D = C - 'A' + 10;
            else
                Bad(What, Text, "is not a pixel: '" + std::string(1, C) + "' is not a hex digit");
            // The first digit is the high one: "FA" gives 15 * 16 + 10 = 250.
            Byte = Byte * 16 + D;
        }
        P[i] = static_cast<uint8_t>(Byte);
    }
    return P;
}

TSelection ParseChannels(const std::string& What, const std::string& Text, bool AllowNone) {
    if (AllowNone && Text == "none") return NoChannels;
    if (Text == "all") return AllChannels;
    TSelection S = NoChannels;
    for (const char C : Text) {
        // strchr also finds the terminating zero of Letters, so a zero character has to be ruled
        // out first or it would count as channel 4.
        const char* P = C ? std::strchr(Letters, C) : nullptr;
        if (!P) Bad(What, Text, "is not a channel list: use the letters b, g, r, a (e.g. rgb)");
        const auto Channel = static_cast<size_t>(P - Letters);
        if (S[Channel]) Bad(What, Text, "names channel " + std::string(1, C) + " twice");
        S[Channel] = true;
    }
    // Reached with empty text, since the loop then does nothing. Even with AllowNone, an empty
    // selection must be spelled "none".
    if (S == NoChannels)
        Bad(What, Text,
            AllowNone ? "is empty: give channel letters or 'none'"
                      : "selects no channel: give at least one of b, g, r, a");
    return S;
}

size_t ParseChoice(const std::string& What, const std::string& Text,
                   const std::vector<std::string>& Choices) {
    for (size_t i = 0; i < Choices.size(); ++i)
        if (Choices[i] == Text) return i;
    std::string List;
    for (const auto& C : Choices) List += (List.empty() ? "" : ", ") + C;
    Bad(What, Text, "is not one of " + List);
}

tagSIZE ParseSize(const std::string& What, const std::string& Text, int64_t Min, int64_t Max) {
    const size_t X = Text.find('x');
    if (X == std::string::npos) {
        const auto N = static_cast<int32_t>(ParseInt(What, Text, Min, Max));
        return MakeSize(N, N);
    }
    // Splits at the first x, so "1x2x3" leaves "2x3" as the height, which ParseInt refuses. Min
    // and Max must fit in 32 bits, because the cast follows the range check.
    const auto W = static_cast<int32_t>(ParseInt(What + " (width)", Text.substr(0, X), Min, Max));
    const auto H = static_cast<int32_t>(ParseInt(What + " (height)", Text.substr(X + 1), Min, Max));
    return MakeSize(W, H);
}

TSelection SplitPerChannel(const std::string& What, const std::string& Text,
                           std::vector<std::pair<int, std::string>>& Items) {
    if (Text.find('=') == std::string::npos) {
        // One value for all four channels, or four values in the order b, g, r, a.
        std::vector<std::string> Values;
        for (size_t Pos = 0;;) {
            const size_t Comma = Text.find(',', Pos);
            // Without another comma, Comma is npos and the count is huge; substr then stops at the
            // end of the text.
            Values.push_back(Text.substr(Pos, Comma - Pos));
            if (Comma == std::string::npos) break;
            Pos = Comma + 1;
        }
        if (Values.size() != 1 && Values.size() != 4)
            Bad(What, Text,
                "is not a per-channel list: give one value, four (b,g,r,a), or items like "
                "b=10,g=-5 (channels b, g, r, a)");
        // "5" gives every channel "5", while "1,2,3,4" gives blue "1" and alpha "4".
        for (int c = 0; c < 4; ++c) Items.emplace_back(c, Values[Values.size() == 1 ? 0 : c]);
        return AllChannels;
    }
    TSelection Named = NoChannels;
    size_t Pos = 0;
    // The <= matters for a trailing comma: after "b=1," Pos equals the size, and one more pass
    // finds an empty item and refuses it. After a normal last item Pos is one past the size and
    // the loop ends.
    while (Pos <= Text.size()) {
        size_t Comma = Text.find(',', Pos);
        if (Comma == std::string::npos) Comma = Text.size();
        const std::string Item = Text.substr(Pos, Comma - Pos);
        const char* P =
            Item.size() >= 2 && Item[1] == '=' && Item[0] ? std::strchr(Letters, Item[0]) : nullptr;
        if (!P)
            Bad(What, Text,
                "is not a per-channel list: give one value, four (b,g,r,a), or items like "
                "b=10,g=-5 (channels b, g, r, a)");
        const auto Channel = static_cast<int>(P - Letters);
        if (Named[Channel]) Bad(What, Text, "names channel " + std::string(1, Item[0]) + " twice");
        Named[Channel] = true;
        // "b=" passes with an empty value, which is left to whoever parses the items.
        Items.emplace_back(Channel, Item.substr(2));
        Pos = Comma + 1;
    }
    return Named;
}

std::string FormatPixel(const TPixel& Pixel) {
    // Eight hex digits and the terminating zero.
    char Buf[9];
    std::snprintf(Buf, sizeof Buf, "%02X%02X%02X%02X", Pixel[0], Pixel[1], Pixel[2], Pixel[3]);
    return Buf;
}

std::string FormatChannels(const TSelection& Selection) {
    std::string S;
    // Letters come out in channel order, not as typed: a selection parsed from "rgb" prints as
    // "bgr".
    for (int c = 0; c < 4; ++c)
        if (Selection[c]) S += Letters[c];
    return S.empty() ? "none" : S;
}
