// The state of a run folder: written and read back whole, and compared with
// the images as they are now.
#include "vignprofile/checksum.h"
#include "vignprofile/state.h"

#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <utime.h>

namespace {

using test_support::ScratchDir;
using test_support::write_file;

TEST(RunStateFile, ReadsBackWhatItWrites) {
    RunState s;
    s.setting = "maker M; lens L \\ with a backslash";
    // Paths and reasons of any bytes: a line feed, a tab, a backslash, a
    // byte that is not UTF-8, a C1 control.
    s.images = {Stamp{"/x/a\nb.dng", 123, 1700000000123456789LL, 0x0123456789abcdefULL, true},
                Stamp{"/x/c\\d\t\xff\xc2\x85.dng", 0, -5, 0, false}};
    s.refused = {"", "overexposed: 73.0% of the centre's green\nvalues"};
    s.notes = {"no vignetting-ev.png: gnuplot failed"};
    s.complete = false;
    s.refusal = "shadecurve stopped: STOP singular matrix in gaussj";
    RunState back;
    ASSERT_TRUE(parse_state(state_text(s), back));
    EXPECT_EQ(back.setting, s.setting);
    ASSERT_EQ(back.images.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(back.images[k].path, s.images[k].path);
        EXPECT_EQ(back.images[k].size, s.images[k].size);
        EXPECT_EQ(back.images[k].mtime_ns, s.images[k].mtime_ns);
        EXPECT_EQ(back.images[k].has_checksum, s.images[k].has_checksum);
        EXPECT_EQ(back.images[k].checksum, s.images[k].checksum);
    }
    EXPECT_EQ(back.refused, s.refused);
    EXPECT_EQ(back.notes, s.notes);
    EXPECT_FALSE(back.complete);
    EXPECT_EQ(back.refusal, s.refusal);

    // A file cut anywhere is no state: a run folder is complete only with
    // its whole state.
    const std::string text = state_text(s);
    for (std::size_t cut = 0; cut < text.size(); ++cut) EXPECT_FALSE(parse_state(text.substr(0, cut), back)) << cut;
    EXPECT_FALSE(parse_state(text + "image 1 2 - /y\n", back));
}

void set_mtime(const std::filesystem::path& file, long seconds) {
    const struct utimbuf times{seconds, seconds};
    ASSERT_EQ(::utime(file.c_str(), &times), 0);
}

TEST(RunStateFile, TellsATouchedImageFromAChangedOne) {
    ScratchDir dir;
    const std::filesystem::path a = dir / "a.dng", b = dir / "b.dng";
    write_file(a, "the sensor's counts of a");
    write_file(b, "the sensor's counts of b");
    set_mtime(a, 1000000000);
    set_mtime(b, 1000000000);
    RunState recorded;
    recorded.setting = "S";
    for (const auto& file : {a, b}) {
        Stamp s;
        ASSERT_TRUE(stamp_of(file, s));
        ASSERT_TRUE(file_checksum(file, s.checksum));
        s.has_checksum = true;
        recorded.images.push_back(s);
    }
    auto now = [&]() {
        std::vector<Stamp> stamps(2);
        EXPECT_TRUE(stamp_of(a, stamps[0]));
        EXPECT_TRUE(stamp_of(b, stamps[1]));
        return stamps;
    };
    std::vector<Stamp> stamps = now();
    EXPECT_EQ(compare_state(recorded, "S", stamps), Freshness::current);
    EXPECT_EQ(compare_state(recorded, "S with --npoly -8", stamps), Freshness::changed);

    set_mtime(b, 1000000100);  // touched
    stamps = now();
    EXPECT_EQ(compare_state(recorded, "S", stamps), Freshness::touched);
    EXPECT_TRUE(stamps[1].has_checksum);
    EXPECT_EQ(stamps[1].checksum, recorded.images[1].checksum);

    write_file(b, "the sensor's counts of B");  // changed, at the same size
    set_mtime(b, 1000000000);
    stamps = now();
    // Size and time as recorded: the quick check takes it as it was.
    EXPECT_EQ(compare_state(recorded, "S", stamps), Freshness::current);
    set_mtime(b, 1000000200);
    stamps = now();
    EXPECT_EQ(compare_state(recorded, "S", stamps), Freshness::changed);

    // An image whose content changed while it was measured has no checksum:
    // measured again, whatever its stamp.
    recorded.images[1].has_checksum = false;
    stamps = now();
    recorded.images[1].mtime_ns = stamps[1].mtime_ns;
    recorded.images[1].size = stamps[1].size;
    EXPECT_EQ(compare_state(recorded, "S", stamps), Freshness::changed);
}

TEST(Checksum, SeesEveryByteAndTheLength) {
    ScratchDir dir;
    // Past a block of the hash and past the reading buffer of 1 MiB, so
    // that the tail and the pieces between reads are covered.
    std::string content(3 * 1024 * 1024 + 13, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 251);
    write_file(dir / "f", content);
    std::uint64_t whole = 0, other = 0;
    ASSERT_TRUE(file_checksum(dir / "f", whole));
    for (std::size_t at : {std::size_t{0}, std::size_t{31}, std::size_t{1 << 20}, content.size() - 1}) {
        std::string changed = content;
        changed[at] = static_cast<char>(changed[at] ^ 1);
        write_file(dir / "f", changed);
        ASSERT_TRUE(file_checksum(dir / "f", other));
        EXPECT_NE(other, whole) << at;
    }
    write_file(dir / "f", content + std::string(1, '\0'));
    ASSERT_TRUE(file_checksum(dir / "f", other));
    EXPECT_NE(other, whole);
    EXPECT_FALSE(file_checksum(dir / "missing", other));
}

}  // namespace
