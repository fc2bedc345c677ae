// Parsers for the value syntaxes of the command line. Each throws TUsageError with a message
// that starts with What (the option's name), so the user sees where the mistake is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "effects/EffectsTypes.h"

using namespace effects;

int64_t ParseInt(const std::string& What, const std::string& Text, int64_t Min, int64_t Max);
long double ParseReal(const std::string& What, const std::string& Text, long double Min,
                      long double Max);
// Eight hex digits, two per byte in the order blue, green, red, alpha.
TPixel ParsePixel(const std::string& What, const std::string& Text);
// Letters b, g, r, a, each at most once; "none" for the empty selection when AllowNone.
TSelection ParseChannels(const std::string& What, const std::string& Text, bool AllowNone);
size_t ParseChoice(const std::string& What, const std::string& Text,
                   const std::vector<std::string>& Choices);
// N (an N x N square) or WxH.
tagSIZE ParseSize(const std::string& What, const std::string& Text, int64_t Min, int64_t Max);
// "V" for every channel, "V,V,V,V" in the order b, g, r, a, or "b=V,g=V,..." for the named
// ones; calls Item(channel, text). Returns the channels named (all four for the first two).
template <class F>
TSelection ParsePerChannel(const std::string& What, const std::string& Text, F Item);

std::string FormatPixel(const TPixel& Pixel);
std::string FormatChannels(const TSelection& Selection);
char ChannelLetter(int Channel);

// ---- implementation of the template

TSelection SplitPerChannel(const std::string& What, const std::string& Text,
                           std::vector<std::pair<int, std::string>>& Items);

template <class F>
TSelection ParsePerChannel(const std::string& What, const std::string& Text, F Item) {
    std::vector<std::pair<int, std::string>> Items;
    const TSelection Named = SplitPerChannel(What, Text, Items);
    for (const auto& [Channel, Value] : Items) Item(Channel, Value);
    return Named;
}
