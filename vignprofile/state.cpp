/*
 * Turns what is known of a run or a profile into lines of text and back, and tells from a record
 * read back whether its images must be measured again. A line is a key, a blank and a value that
 * runs to the line feed, with free text escaped. The writers and parsers mirror each other, so a
 * change to one needs the same change in the other. The parsers refuse text that strays from the
 * format. compare_state() sets a parsed record against stamps that hold path, size and time, and
 * fills in their checksums.
 */
#include "vignprofile/state.h"

#include "vignprofile/checksum.h"

#include "common/report.h"
#include "common/text.h"

#include <cstdlib>
#include <sys/stat.h>

namespace {

constexpr const char* first_line = "vignprofile run state 1";

// Values of a line are escaped as a terminal would show them (every
// control character, backslash and byte that is not UTF-8 as a C escape),
// so that a path or a reason of any bytes stays on one line; unescape()
// gives them back.
std::string unescape(const std::string& text, bool& ok) {
    // `ok` is only cleared here, never set, so the caller must start it at true. On a bad escape
    // the text decoded so far is returned.
    std::string out;
    for (std::size_t p = 0; p < text.size(); ++p) {
        if (text[p] != '\\') {
            out += text[p];
            continue;
        }
        if (++p == text.size()) return ok = false, out;
        switch (text[p]) {
            case '\\': out += '\\'; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'x': {
                // `p` stands on the x and both digits must follow: in \x1b, of size 4, `p` is 1
                // and p + 2 is 3, the last valid index.
                if (p + 2 >= text.size()) return ok = false, out;
                const std::string hex = text.substr(p + 1, 2);
                char* end = nullptr;
                const long byte = std::strtol(hex.c_str(), &end, 16);
                if (hex.size() != 2 || *end != '\0') return ok = false, out;
                out += static_cast<char>(byte);
                // Leaves `p` on the second digit; the loop's own step moves past it.
                p += 2;
                break;
            }
            default: return ok = false, out;
        }
    }
    return out;
}

std::string escaped(const std::string& text) { return escaped_for_terminal(text); }

// The next line of `text` from `at`, without its line feed.
bool next_line(const std::string& text, std::size_t& at, std::string& line) {
    // `at` moves only on success, so the parsers' closing test of `at` against the size also
    // catches a last line that was cut short.
    if (at >= text.size()) return false;
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;  // a state file always ends its last line
    line = text.substr(at, end - at);
    at = end + 1;
    return true;
}

// Needs the blank even where the value is empty: "note " yields the word "note" and leaves an
// empty rest, while "note" alone fails.
bool take_word(std::string& rest, std::string& word) {
    const std::size_t blank = rest.find(' ');
    if (blank == std::string::npos) return false;
    word = rest.substr(0, blank);
    rest.erase(0, blank + 1);
    return true;
}

bool whole_number(const std::string& text, long long& value) {
    // strtoll would convert nothing in an empty string and leave `end` at its terminator, which
    // would pass the test below as 0.
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtoll(text.c_str(), &end, 10);
    return *end == '\0';
}

}  // namespace

// compare_state() compares this text as a whole, so reordering or rewording it makes every setting
// recorded before count as changed.
std::string setting_text(const Setting& s, int npoly, const std::string& recipe) {
    // %.17g: every bit of the values, so that any change of an option shows.
    return format("maker %s; lens %s; mount %s; crop %.17g; focal %.17g; aperture %.17g; distance %.17g; npoly %d; %s",
                  s.lens.maker.c_str(), s.lens.model.c_str(), s.lens.mount.c_str(), s.lens.crop, s.focal, s.aperture,
                  s.distance, npoly, recipe.c_str());
}

// Leaves the checksum fields as they are, and the whole stamp when stat fails.
bool stamp_of(const std::string& path, Stamp& stamp) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    stamp.path = path;
    stamp.size = static_cast<long long>(st.st_size);
    // Widened before multiplying, so that the product is computed in 64 bits: 12 s and 5 ns give
    // 12000000005.
    stamp.mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return true;
}

std::string state_text(const RunState& s) {
    std::string out = std::string(first_line) + "\n";
    out += "setting " + escaped(s.setting) + "\n";
    for (std::size_t i = 0; i < s.images.size(); ++i) {
        const Stamp& st = s.images[i];
        // The path comes last because it may hold blanks; the parser splits off three words and
        // takes the rest. A dash stands for a missing checksum.
        out += format("image %lld %lld %s ", st.size, st.mtime_ns,
                      st.has_checksum ? format("%016llx", static_cast<unsigned long long>(st.checksum)).c_str() : "-");
        out += escaped(st.path) + "\n";
        // `refused` may be shorter than `images`: a missing reason and an empty one both write no
        // line, and both read back as "".
        if (i < s.refused.size() && !s.refused[i].empty()) out += "refused " + escaped(s.refused[i]) + "\n";
    }
    for (const std::string& note : s.notes) out += "note " + escaped(note) + "\n";
    // Must stay the last line: parse_state() stops at it and rejects text that has more after it.
    out += s.complete ? std::string("outcome complete\n") : "outcome refused " + escaped(s.refusal) + "\n";
    return out;
}

bool parse_state(const std::string& text, RunState& s) {
    // Cleared first and filled as lines are read, so after a false return it may hold part of a
    // record.
    s = RunState{};
    std::size_t at = 0;
    std::string line;
    if (!next_line(text, at, line) || line != first_line) return false;
    bool ok = true, ended = false;
    while (ok && !ended && next_line(text, at, line)) {
        std::string key, rest = line;
        if (!take_word(rest, key)) return false;
        if (key == "setting") {
            s.setting = unescape(rest, ok);
        } else if (key == "image") {
            Stamp st;
            std::string size, mtime, checksum;
            if (!take_word(rest, size) || !take_word(rest, mtime) || !take_word(rest, checksum) ||
                !whole_number(size, st.size) || !whole_number(mtime, st.mtime_ns))
                return false;
            if (checksum != "-") {
                char* end = nullptr;
                st.checksum = std::strtoull(checksum.c_str(), &end, 16);
                // Exactly 16 digits, as state_text() pads them, so a shortened checksum is not
                // taken for a smaller number.
                if (checksum.size() != 16 || *end != '\0') return false;
                st.has_checksum = true;
            }
            st.path = unescape(rest, ok);
            s.images.push_back(st);
            // Keeps `refused` parallel to `images`; a refused line that follows fills this entry,
            // and one before any image is an error.
            s.refused.emplace_back();
        } else if (key == "refused") {
            if (s.refused.empty()) return false;
            s.refused.back() = unescape(rest, ok);
        } else if (key == "note") {
            s.notes.push_back(unescape(rest, ok));
        } else if (key == "outcome") {
            std::string word;
            // Tested first because take_word() fails on a lone word.
            if (rest == "complete") {
                s.complete = true;
            } else if (take_word(rest, word) && word == "refused") {
                s.refusal = unescape(rest, ok);
            } else {
                return false;
            }
            ended = true;
        } else {
            return false;
        }
    }
    return ok && ended && at == text.size();
}

namespace {

// Differs from the run's first line because both files have the same name: neither parser accepts
// the other's text.
constexpr const char* profile_first_line = "vignprofile profile state 1";

}  // namespace

std::string profile_state_text(const ProfileState& s) {
    std::string out = std::string(profile_first_line) + "\n";
    out += "command " + escaped(s.command) + "\n";
    out += format("inputs %016llx\n", static_cast<unsigned long long>(s.inputs));
    out += format("document %016llx\n", static_cast<unsigned long long>(s.document));
    for (const std::string& line : s.said) out += "said " + escaped(line) + "\n";
    return out;
}

bool parse_profile_state(const std::string& text, ProfileState& s) {
    s = ProfileState{};
    std::size_t at = 0;
    std::string line, key;
    bool ok = true, command = false, document = false, inputs = false;
    if (!next_line(text, at, line) || line != profile_first_line) return false;
    while (ok && next_line(text, at, line)) {
        std::string rest = line;
        if (!take_word(rest, key)) return false;
        if (key == "command") {
            s.command = unescape(rest, ok);
            command = true;
        } else if (key == "document" || key == "inputs") {
            char* end = nullptr;
            (key == "document" ? s.document : s.inputs) = std::strtoull(rest.c_str(), &end, 16);
            // Overwriting `ok` loses nothing, as the loop is only entered while it is true.
            ok = rest.size() == 16 && *end == '\0';
            (key == "document" ? document : inputs) = ok;
        } else if (key == "said") {
            s.said.push_back(unescape(rest, ok));
        } else {
            return false;
        }
    }
    // Said lines may be absent; the other three keys must each have appeared, in any order.
    return ok && command && inputs && document && at == text.size();
}

Freshness compare_state(const RunState& recorded, const std::string& setting, std::vector<Stamp>& now) {
    // Images are matched by position, so the same images in another order count as changed too.
    if (recorded.setting != setting || recorded.images.size() != now.size()) return Freshness::changed;
    Freshness result = Freshness::current;
    for (std::size_t i = 0; i < now.size(); ++i) {
        const Stamp& was = recorded.images[i];
        Stamp& is = now[i];
        if (was.path != is.path) return Freshness::changed;
        if (was.size == is.size && was.mtime_ns == is.mtime_ns) {
            is.checksum = was.checksum;
            is.has_checksum = was.has_checksum;
            // Equal stamps prove nothing here: the content changed while it was measured, so the
            // old result cannot be kept.
            if (!was.has_checksum) return Freshness::changed;
            continue;
        }
        // As make and rsync's quick check: size and time decide; where
        // they differ, the content tells a touched file from a changed one.
        if (!was.has_checksum || was.size != is.size) return Freshness::changed;
        if (!file_checksum(is.path, is.checksum)) return Freshness::changed;
        is.has_checksum = true;
        if (is.checksum != was.checksum) return Freshness::changed;
        // Holds unless a later image returns changed; in that case `now` has checksums only for
        // the images compared so far.
        result = Freshness::touched;
    }
    return result;
}
