// `cmake --install`: the programs in bin/, the plot scripts in share/, a man
// page for each program in share/man/man1/, and the installed scripts at
// work; and the man pages themselves.
#include "plots/plot_support.h"
#include "support/scratch_dir.h"
#include "support/subprocess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using plot_support::gnuplot;
using plot_support::no_gnuplot;
using plot_support::png_size;
using plot_support::PngSize;
using test_support::RunResult;
using test_support::ScratchDir;
using test_support::write_file;

const char* const programs[] = {
    "blurmap",
    "blurmap-page",
    "flatrings",
#ifdef SHADECURVE_BUILT
    "shadecurve",
#endif
    "vignexport",
    "vignprofile",
};

void install_into(const fs::path& prefix) {
    RunResult install = test_support::run(CMAKE_EXE, {"--install", BUILD_DIR, "--prefix", prefix.string()});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
}

// Every file under `root`, by its path relative to `root`.
std::set<std::string> files_under(const fs::path& root) {
    std::set<std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
        if (!entry.is_directory()) files.insert(fs::relative(entry.path(), root).string());
    return files;
}

TEST(Install, PutsEachFileInItsPlace) {
    ScratchDir prefix;
    install_into(prefix.path);
    std::set<std::string> expected = {
        "share/lens-profiles/plots/blurmap.gp",       "share/lens-profiles/plots/shadecurve.gp",
        "share/lens-profiles/plots/read_grid.gp",     "share/lens-profiles/plots/read_params.gp",
        "share/lens-profiles/plots/read_measurements.gp", "share/lens-profiles/plots/number_text.gp",
        "share/lens-profiles/plots/vignetting-ev.gp", "share/lens-profiles/plots/falloff.gp",
    };
    for (const char* program : programs) {
        expected.insert(std::string("bin/") + program);
        expected.insert(std::string("share/man/man1/") + program + ".1");
        EXPECT_EQ(access((prefix / "bin" / program).c_str(), X_OK), 0) << program << " is not executable";
    }
    EXPECT_EQ(files_under(prefix.path), expected);
}

// The pages name the plot scripts where this install put them, whatever
// its prefix: the scratch prefix's name holds a minus, which the page must
// escape so that it is not set as a hyphen.
TEST(Install, ManPagesNameThePlotScriptsUnderThePrefix) {
    ScratchDir prefix;
    install_into(prefix.path);
    const fs::path plots = prefix / "share" / "lens-profiles" / "plots";
    const struct {
        const char* page;
        const char* script;
    } pages[] = {{"blurmap.1", "blurmap.gp"}, {"shadecurve.1", "shadecurve.gp"}, {"vignexport.1", "vignetting-ev.gp"}};
    for (const auto& p : pages) {
        SCOPED_TRACE(p.page);
        std::string text = test_support::read_file(prefix / "share" / "man" / "man1" / p.page);
        EXPECT_EQ(text.find("/usr/local"), std::string::npos);
        std::string script = (plots / p.script).string(), escaped;
        for (char c : script) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(text.find("gnuplot \\-c " + escaped + " "), std::string::npos) << "no " << escaped;
        EXPECT_TRUE(fs::exists(plots / p.script));
    }
}

TEST(Install, InstalledScriptsDrawARun) {
    ScratchDir dir;
    install_into(dir / "prefix");
    fs::create_directory(dir / "run");
    fs::copy(EXAMPLE_LENSES, dir / "run");
    test_support::RunOptions options;
    options.cwd = dir / "run";
    RunResult run = test_support::run((dir / "prefix" / "bin" / "blurmap").string(), {"0.1"}, options);
    ASSERT_EQ(run.status, 0) << run.err;
    // The page's template is built into the program: nothing else is installed for it.
    RunResult page = test_support::run((dir / "prefix" / "bin" / "blurmap-page").string(), {}, options);
    EXPECT_EQ(page.status, 0) << page.err;
    EXPECT_TRUE(test_support::read_file(dir / "run" / "blurmap.html").starts_with("<!DOCTYPE html>"));

    if (gnuplot().empty()) GTEST_SKIP() << no_gnuplot;
    // The script finds its helpers beside itself, wherever it was installed.
    RunResult plot = plot_support::run_script(dir / "prefix" / "share" / "lens-profiles" / "plots" / "blurmap.gp",
                                              {"run"}, dir.path);
    EXPECT_EQ(plot.status, 0) << plot.err;
    EXPECT_EQ(png_size(dir / "run" / "blurmap.png"), (PngSize{1600, 720}));
}

TEST(ManPages, FormatWithoutWarnings) {
    const char* const groff = "/usr/bin/groff";
    if (access(groff, X_OK) != 0) GTEST_SKIP() << "groff is not installed (Debian: apt-get install groff-base)";
    // Every page, whether or not its program is built yet.
    for (const char* program : {"blurmap", "blurmap-page", "flatrings", "shadecurve", "vignexport", "vignprofile"}) {
        SCOPED_TRACE(program);
        fs::path page = fs::path(MAN_DIR) / (std::string(program) + ".1");
        RunResult format = test_support::run(groff, {"-man", "-ww", "-z", "-t", page.string()});
        EXPECT_EQ(format.status, 0);
        EXPECT_EQ(format.err, "");
        std::string text = test_support::read_file(page);
        for (const char* section : {".SH NAME", ".SH SYNOPSIS", ".SH DESCRIPTION", "FILE\"", ".SH \"EXIT STATUS\"",
                                    ".SH EXAMPLES"})
            EXPECT_NE(text.find(section), std::string::npos) << "no " << section;
    }
}

}  // namespace
