// blurmap's lens-list reader on the input as the content of lenses.txt.
// Beyond "no crash, no overrun", an accepted list must hold 1 to 1000
// lenses numbered 0, 1, 2 ..., each name NUL-terminated within its 20 bytes,
// and as many lenses as an independent count of the lens lines gives, with
// the names those lines begin with; a list said to hold too many lenses
// must have more than 1000 lens lines, of which it holds the first 1000.
// A refused list must end with status 1 and its one "blurmap: " line on
// standard error, nothing on standard output.

#include "blurmap_harness.h"
#include "harness.h"

#include "blurmap/lens_list.h"
#include "common/report.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A standard stream that keeps what is written to it.
struct Sink {
    std::string text;
};

ssize_t sink_write(void* cookie, const char* data, std::size_t n) {
    static_cast<Sink*>(cookie)->text.append(data, n);
    return static_cast<ssize_t>(n);
}


std::FILE* open_sink(Sink& s) {
    s.text.clear();
    std::FILE* f = fopencookie(&s, "w", {nullptr, sink_write, nullptr, nullptr});
    if (f == nullptr) fuzz::finding("cannot open a sink stream");
    return f;
}

// The lines as the reader takes them: pieces of at most 254 characters,
// a line feed ending a piece.  A piece ends the name it begins with at its
// first NUL, where the scan of that piece ends.
std::vector<std::string> pieces(const char* text, std::size_t size) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < size) {
        std::size_t j = i;
        while (j < size && j - i < 254 && text[j] != '\n') ++j;
        if (j < size && j - i < 254) ++j;  // the line feed belongs to the piece
        out.emplace_back(text + i, j - i);
        i = j;
    }
    return out;
}

// The first word of a lens line, as "%s" scans it.
std::string first_word(const std::string& piece) {
    const std::string line = piece.substr(0, piece.find('\0'));
    const char* space = " \t\n\v\f\r";
    const std::size_t start = line.find_first_not_of(space);
    if (start == std::string::npos) return "";
    return line.substr(start, line.find_first_of(space, start) - start);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static LensList list;
    static Sink out, err;
    set_program_name("blurmap");
    // fmemopen refuses an empty buffer: an empty list is read from a
    // one-byte buffer of which no byte is in the stream.
    std::vector<char> copy(data, data + size);
    if (copy.empty()) copy.push_back('\0');
    std::FILE* in = size > 0 ? fmemopen(copy.data(), size, "r") : fmemopen(copy.data(), 1, "w+");
    if (in == nullptr) fuzz::finding("fmemopen failed for %zu bytes", size);

    std::FILE* const real_out = stdout;
    std::FILE* const real_err = stderr;
    stdout = open_sink(out);
    stderr = open_sink(err);
    int status = -1;
    ListRead read = ListRead::complete;
    try {
        read = read_lenses(in, list);
    } catch (const fuzz::BlurmapEnded& end) {
        status = end.status;
    }
    std::fclose(stdout);
    std::fclose(stderr);
    stdout = real_out;
    stderr = real_err;
    std::fclose(in);

    const char* text = reinterpret_cast<const char*>(data);
    if (status != -1) {
        const bool refused = out.text.empty() && err.text.compare(0, 9, "blurmap: ") == 0 &&
                             err.text.find('\n') == err.text.size() - 1;
        if (status != 1 || !refused) {
            fuzz::finding("ended with status %d, out \"%s\", err \"%s\": \"%s\"", status,
                          fuzz::shown(out.text.data(), out.text.size()).c_str(),
                          fuzz::shown(err.text.data(), err.text.size()).c_str(),
                          fuzz::shown(text, size).c_str());
        }
        return 0;
    }
    if (!out.text.empty() || !err.text.empty()) {
        fuzz::finding("accepted with messages: \"%s\"", fuzz::shown(text, size).c_str());
    }

    // The first piece is the crop-factor line; every later piece not
    // starting with "#" is a lens line, and any piece after the thousandth
    // lens line makes the list one of too many lenses.
    std::vector<std::string> names;
    bool past_the_last = false;
    const std::vector<std::string> lines = pieces(text, size);
    for (std::size_t k = 1; k < lines.size(); ++k) {
        if (names.size() == static_cast<std::size_t>(Nlens_max)) {
            past_the_last = true;
            break;
        }
        if (lines[k][0] != '#') names.push_back(first_word(lines[k]));
    }
    const bool too_many = read == ListRead::too_many_lenses;
    if (too_many != past_the_last || list.lens_count < 1 || list.lens_count > Nlens_max ||
        static_cast<std::size_t>(list.lens_count) != names.size()) {
        fuzz::finding("%s with lens_count %d, %zu lens lines: \"%s\"", too_many ? "too many" : "accepted",
                      list.lens_count, names.size(), fuzz::shown(text, size).c_str());
    }
    for (int k = 0; k < list.lens_count; ++k) {
        const Lens& lens = list.lenses[k];
        const void* nul = std::memchr(lens.name, '\0', sizeof lens.name);
        if (lens.number != k || nul == nullptr || lens.name != names[static_cast<std::size_t>(k)]) {
            fuzz::finding("lens %d: number %d, name \"%s\", expected \"%s\": \"%s\"", k, lens.number,
                          fuzz::shown(lens.name, sizeof lens.name).c_str(),
                          names[static_cast<std::size_t>(k)].c_str(), fuzz::shown(text, size).c_str());
        }
    }
    return 0;
}
