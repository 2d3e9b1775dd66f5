/*
 * Searches PATH for gnuplot once and keeps the answer, runs plot scripts with the program found,
 * and reads a picture's size from the first 24 bytes of its file. run_script takes its program
 * from gnuplot(), so a test asks gnuplot() first and skips when the path is empty.
 */
#include "plot_support.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace plot_support {

const std::filesystem::path& gnuplot() {
    static const std::filesystem::path found = [] {
        const char* path = std::getenv("PATH");
        // An unset PATH is read as an empty one: the loop below then finds no entry and the result
        // is an empty path.
        std::istringstream dirs(path != nullptr ? path : "");
        std::string dir;
        while (std::getline(dirs, dir, ':')) {
            // An empty entry means the current directory, so "/usr/bin::/bin" also tries
            // ./gnuplot.
            std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : dir) / "gnuplot";
            if (access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        return std::filesystem::path();
    }();
    return found;
}

test_support::RunResult run_script(const std::filesystem::path& script,
                                   const std::vector<std::string>& args,
                                   const std::filesystem::path& cwd) {
    std::vector<std::string> argv = {"-c", script.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    test_support::RunOptions options;
    options.cwd = cwd;
    options.timeout_seconds = 60;
    return test_support::run(gnuplot().string(), argv, options);
}

std::optional<PngSize> png_size(const std::filesystem::path& file) {
    // 8 bytes of signature, then the IHDR chunk: its length (4), its type
    // (4), and the width and height as big-endian 32-bit numbers.
    unsigned char head[24];
    std::ifstream in(file, std::ios::binary);
    // An absent file and one shorter than 24 bytes both fail here, so head is complete below.
    if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return std::nullopt;
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    for (int k = 0; k < 8; ++k)
        if (head[k] != signature[k]) return std::nullopt;
    if (head[12] != 'I' || head[13] != 'H' || head[14] != 'D' || head[15] != 'R') return std::nullopt;
    // Each byte is widened before its shift, so a high first byte cannot run into the sign bit of
    // an int. Bytes 00 00 05 78 give 5 * 256 + 120 = 1400.
    auto big_endian = [&](int at) {
        return std::uint32_t{head[at]} << 24 | std::uint32_t{head[at + 1]} << 16 |
               std::uint32_t{head[at + 2]} << 8 | std::uint32_t{head[at + 3]};
    };
    return PngSize{big_endian(16), big_endian(20)};
}

}  // namespace plot_support
