// fuzz_replay FOLDER: a fuzz target's seed corpus, each file of FOLDER given
// once to LLVMFuzzerTestOneInput in the order of their names, in one
// process as libFuzzer gives them.  No fuzzing and no libFuzzer: the
// targets' checks, and the sanitizers of the build, run on every seed in
// the ordinary test builds.  A finding aborts, as under libFuzzer; the
// name of the file replayed comes first on standard error.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argc > 0 ? argv[0] : "fuzz_replay");
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path folder = argv[1];
    std::error_code ec;
    std::vector<fs::path> seeds;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.is_regular_file()) seeds.push_back(entry.path());
    }
    if (ec || seeds.empty()) {
        std::fprintf(stderr, "%s: no seed files in %s\n", argv[0], folder.c_str());
        return 1;
    }
    std::sort(seeds.begin(), seeds.end());
    LLVMFuzzerInitialize(&argc, &argv);
    for (const fs::path& seed : seeds) {
        std::ifstream in(seed, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (!in.eof() && in.fail()) {
            std::fprintf(stderr, "cannot read %s\n", seed.c_str());
            return 1;
        }
        std::fprintf(stderr, "replaying %s\n", seed.c_str());
        std::fflush(stderr);
        // As libFuzzer does, a buffer of exactly the input's size, never a
        // null pointer (an empty seed too), so that the sanitizers see any
        // read past its end.
        std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[bytes.size()]);
        std::copy(bytes.begin(), bytes.end(), data.get());
        LLVMFuzzerTestOneInput(data.get(), bytes.size());
    }
    std::printf("%zu seeds of %s replayed\n", seeds.size(), folder.c_str());
    return 0;
}
