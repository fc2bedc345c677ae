#include "io/internal/OutputMetadata.h"

namespace effects::io {

TOutputMetadata OutputMetadata(const TMetadata& Source, TFileFormat Format, bool Strip) {
    TOutputMetadata Out;
    if (Strip || Format == TFileFormat::Bmp) return Out;
    Out.Metadata = Source;
    if (Format != TFileFormat::Jpeg) return Out;
    // The JPEG writer would skip these itself, without a word; a large XMP packet or a
    // maker-note-laden EXIF going missing unsaid is worse than a note.
    const auto Limit = [&](auto& Piece, const char* What, size_t Max) {
        if (Piece.size() <= Max) return;
        Out.Notes.push_back(std::string(What) + " of " + std::to_string(Piece.size()) +
                            " bytes left out: a JPEG holds at most " + std::to_string(Max));
        Piece.clear();
    };
    Limit(Out.Metadata.Exif, "EXIF", JpegMaxExif);
    Limit(Out.Metadata.Xmp, "XMP", JpegMaxXmp);
    Limit(Out.Metadata.Icc, "the ICC profile", JpegMaxIcc);
    return Out;
}

} // namespace effects::io
