// What an ICC colour profile calls itself, for the tool's info and the Python module's
// ImageInfo; the profile itself travels from file to file untouched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace effects::io {

// What is wrong with the profile's header or tag table, as "lacks the 'acsp' signature of
// its header" (to follow "the ICC profile"); nullopt when they are sound, every tag within
// the size the header declares.
std::optional<std::string> IccHeaderFault(const uint8_t* Profile, size_t Size);

// The profile's description (its 'desc' tag: ICC v2 textDescriptionType, or v4
// multiLocalizedUnicodeType, whose en-US text is taken, else the first English one, else the
// first) in UTF-8; nullopt when the profile has no 'desc' tag. Throws EImageFile saying what
// is wrong when the profile or the tag is damaged or of a type we do not read.
std::optional<std::string> IccDescription(const uint8_t* Profile, size_t Size);

} // namespace effects::io
