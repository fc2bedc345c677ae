// Runs a fuzz target once on every file of the directories (or files) it is given, without
// libFuzzer: builds with other compilers replay the corpora through this.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size);

int main(int Argc, char** Argv) {
    size_t Count = 0;
    for (int i = 1; i < Argc; ++i) {
        std::vector<std::filesystem::path> Files;
        if (std::filesystem::is_directory(Argv[i])) {
            for (const auto& E : std::filesystem::recursive_directory_iterator(Argv[i]))
                if (E.is_regular_file()) Files.push_back(E.path());
        } else {
            Files.emplace_back(Argv[i]);
        }
        for (const auto& F : Files) {
            std::ifstream In(F, std::ios::binary);
            if (!In) {
                std::fprintf(stderr, "cannot read %s\n", F.c_str());
                return 2;
            }
            const std::vector<uint8_t> Bytes{std::istreambuf_iterator<char>(In),
                                             std::istreambuf_iterator<char>()};
            LLVMFuzzerTestOneInput(Bytes.data(), Bytes.size());
            ++Count;
        }
    }
    std::printf("replayed %zu inputs\n", Count);
    return Count > 0 ? 0 : 1;
}
