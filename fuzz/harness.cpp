// The start of every fuzz target: its findings keep a copy of the original
// standard error, and both standard streams are then left to libFuzzer's
// -close_fd_mask=3, which sends them to /dev/null while libFuzzer and the
// sanitizers go on reporting on their own copy.  The programs write a
// message for every refused input; at many thousand inputs a second those
// messages would swamp the fuzzer's own.

#include "harness.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <unistd.h>

namespace fuzz {

namespace {

int findings_fd = 2;
std::string scratch_dir;
std::vector<std::string> scratch_files;

void remove_scratch() {
    for (const std::string& f : scratch_files) unlink(f.c_str());
    if (!scratch_dir.empty()) rmdir(scratch_dir.c_str());
}

}  // namespace

void finding(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vdprintf(findings_fd, format, args);
    va_end(args);
    dprintf(findings_fd, "\n");
    std::abort();
}

std::string shown(const char* data, std::size_t size, std::size_t limit) {
    std::string s;
    for (std::size_t i = 0; i < size && i < limit; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            s += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            s += hex;
        }
    }
    if (size > limit) s += "...";
    return s;
}

std::string scratch_file(const char* name) {
    if (scratch_dir.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                              "/lens-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) finding("cannot make a scratch folder %s", pattern.c_str());
        scratch_dir = pattern;
        std::atexit(remove_scratch);
    }
    std::string path = scratch_dir + "/" + name;
    for (const std::string& f : scratch_files) {
        if (f == path) return path;
    }
    scratch_files.push_back(path);
    return path;
}

std::uint8_t take_u8(Bytes& b) {
    if (b.n == 0) return 0;
    --b.n;
    return *b.p++;
}

std::uint32_t take_u32(Bytes& b) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | take_u8(b);
    return v;
}

double take_f64(Bytes& b) {
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = bits << 8 | take_u8(b);
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

}  // namespace fuzz

// libFuzzer reads its flags after this returns, so an added flag counts as
// if given on the command line; one given there is left as it is.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::findings_fd = dup(2);
    if (fuzz::findings_fd < 0) fuzz::findings_fd = 2;
    static std::vector<char*> args;
    args.assign(*argv, *argv + *argc);
    for (char* a : args) {
        if (std::strncmp(a, "-close_fd_mask=", 15) == 0) return 0;
    }
    static char quiet[] = "-close_fd_mask=3";
    args.push_back(quiet);
    args.push_back(nullptr);
    *argc = static_cast<int>(args.size() - 1);
    *argv = args.data();
    return 0;
}
