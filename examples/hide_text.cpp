// Hides a text in the low bits of a picture and reads it back.
#include <effects.hpp>

#include <cstdio>
#include <cstring>
#include <string>

using namespace effects;

int main() {
    const std::string Secret = "Meet me at the penguins at noon.";

    TBitmap Picture;
    Picture.PixelFormat(pf24bit);
    Picture.SetSize(40, 30);
    Picture.Canvas()->Brush()->Color(RGB(30, 90, 160));
    Picture.Canvas()->FillRect(Rect(0, 0, 40, 30));

    TEffects Effects(nullptr);
    std::printf("capacity: %d bytes\n", Effects.GetBitmapCapacity(&Picture));

    TMemoryStream In;
    In.Write(Secret.data(), static_cast<int64_t>(Secret.size()));
    // The 32 bytes of text are 256 bits, well within the 3600 bytes of 40 x 30 pixels at 3 bytes
    // each.
    Effects.Import(&In, &Picture, dtEven, 1, 0);

    TMemoryStream Out;
    // Distribution and start must match those given to Import, and the caller has to supply the
    // byte count; dtEven ignores the factor 1.
    Effects.Export(&Out, &Picture, dtEven, static_cast<int32_t>(Secret.size()), 1, 0);
    const std::string Read(static_cast<const char*>(Out.Memory()), static_cast<size_t>(Out.Size()));
    std::printf("read back: %s\n", Read.c_str());
    // The exit status is 0 only when the text survives the round trip.
    return Read == Secret ? 0 : 1;
}
