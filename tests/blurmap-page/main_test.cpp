// The built program on real runs of blurmap, good and damaged.
#include "support/scratch_dir.h"
#include "support/subprocess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::RunOptions;
using test_support::RunResult;
using test_support::ScratchDir;
using test_support::write_file;

// Runs the page program with `cwd` as its working directory, so relative run folders and -o paths
// in `args` are taken from there. The status is left to the caller, as many tests expect a
// failure.
RunResult run_page(const fs::path& cwd, const std::vector<std::string>& args) {
    RunOptions options;
    options.cwd = cwd;
    return test_support::run(BLURMAP_PAGE_EXE, args, options);
}

// A blurmap run of `lenses` with DOF_min in `folder`, which is created;
// returns its summary line, the blanks and line ends around it left out.
std::string run_blurmap(const fs::path& folder, const std::string& lenses, const std::string& DOF_min) {
    // Does nothing when the folder is there already, so a fresh ScratchDir can be passed as well
    // as a folder still to be made.
    fs::create_directories(folder);
    write_file(folder / "lenses.txt", lenses);
    RunOptions options;
    options.cwd = folder;
    RunResult run = test_support::run(BLURMAP_EXE, {DOF_min}, options);
    EXPECT_EQ(run.status, 0) << run.err;
    size_t begin = run.out.find_first_not_of(" \n"), end = run.out.find_last_not_of(" \n");
    // `end` is the place of the last character kept, hence the + 1. Output of blanks alone has no
    // such place, and substr would throw on npos.
    return begin == std::string::npos ? "" : run.out.substr(begin, end - begin + 1);
}

// The bundled example's run, made once and copied for every test that
// damages it.
class PageOfARun : public ::testing::Test {
protected:
    // gtest calls this once before the first test of the suite, so blurmap runs a single time for
    // all of them. The tests must leave `example` as it is and work on what copy_run returns.
    static void SetUpTestSuite() {
        example = new ScratchDir;
        run_blurmap(example->path, read_file(EXAMPLE_LENSES), "0.1");
    }
    static void TearDownTestSuite() { delete example; }

    // A copy of the example run in dir/run.
    fs::path copy_run() {
        // Creates dir/run with all of the run's files. Without an overwrite option, copy throws
        // when a file is already there, so a test that wants a second copy has to remove the
        // first.
        fs::copy(example->path, dir / "run", fs::copy_options::recursive);
        return dir / "run";
    }

    // Static, because gtest builds a new fixture object for each test: the example is shared,
    // while `dir` is new every time.
    static ScratchDir* example;
    ScratchDir dir;
};
ScratchDir* PageOfARun::example = nullptr;

// Three calls on the same run cover where the page goes: into the run folder by default, and to
// the -o path, taken from the working directory, when one is given. They also cover what it says
// of the depth of field, which is null without --dof.
TEST_F(PageOfARun, WritesOneSelfContainedPage) {
    fs::path run = copy_run();
    RunResult r = run_page(run, {"--dof", "0.1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "blurmap.html\n");
    EXPECT_EQ(r.err, "");
    std::string page = read_file(run / "blurmap.html");
    EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\n"));
    // The marks must be gone from the finished page; one that is still there was not filled in.
    for (const char* marker : {"@STYLE@", "@RUN@", "@SCRIPT@"}) EXPECT_EQ(page.find(marker), std::string::npos) << marker;
    // Nothing that a browser would fetch: no link, no script or image from
    // elsewhere, no address at all.
    for (const char* fetch : {"<link", "src=", "url(", "http:", "https:", "@import"})
        EXPECT_EQ(page.find(fetch), std::string::npos) << fetch;
    // The page keeps the depth of field twice, as typed and in metres. Here the two are alike; "10
    // cm" further down gives 0.1 metres.
    EXPECT_NE(page.find("\"dof\":{\"text\":\"0.1\",\"metres\":\"0.1\"},\"crop\":\"1\""), std::string::npos);
    // Three cells print the highest advantage: the page cannot tell which
    // of them blurmap's summary line names.
    EXPECT_NE(page.find("\"summary\":{\"row\":42,\"col\":299,\"ties\":3,\"lens\":11,\"value\":\"1.979\",\"line\":null}"),
              std::string::npos);
    // The whole of the run, with the module that works it out again, in
    // less than 1.2 MB.
    EXPECT_LT(page.size(), 1200000u);

    // A folder named on the command line, a page named with -o, and no --dof.
    r = run_page(dir.path, {"run", "-o", "page.html"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "page.html\n");
    page = read_file(dir / "page.html");
    EXPECT_NE(page.find("\"dof\":null"), std::string::npos);
    // The depth of field with a unit, and nothing on standard output.
    r = run_page(dir.path, {"--quiet", "--dof", "10 cm", "run/"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(read_file(run / "blurmap.html").find("\"dof\":{\"text\":\"10 cm\",\"metres\":\"0.1\"}"),
              std::string::npos);
    // Other users must be able to read the page. A page put together in a private temporary file
    // and then moved into place would lack this permission unless it were set.
    EXPECT_EQ((fs::status(dir / "page.html").permissions() & fs::perms::others_read), fs::perms::others_read);
}

// These two files only carry labels, so the page can do without them and has null in their place.
// A missing id.dat or lenses.txt, by contrast, makes the program refuse the run, and so does a
// label file that is there but damaged.
TEST_F(PageOfARun, LeavesOutTheLabelsOfAMissingLabelFile) {
    fs::path run = copy_run();
    fs::remove(run / "labels.dat");
    fs::remove(run / "Fnumbers.dat");
    RunResult r = run_page(run, {});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string page = read_file(run / "blurmap.html");
    EXPECT_NE(page.find("\"labels\":null,\"fnumbers\":null"), std::string::npos);
}

// Each run is made by blurmap itself, so the page is read from files in the form blurmap really
// writes, at the edges of that form. In the last run all 300 x 300 = 90000 cells tie at inf; the
// page then names the first cell and gives no summary line.
TEST(Page, ReadsRunsWithBlankOrFullFields) {
    const struct {
        const char* what;
        const char* lenses;
        const char* DOF_min;
        const char* summary;  // the summary's data; nullptr: blurmap's own line
        // Empty by default, so a row that expects no message can leave it out.
        std::string err = "";
    } runs[] = {
        {"no lens gives DOF_min anywhere", "1.0\nShort50 50 1.8 2\n", "10", nullptr},
        // Advantages of 100 and more: every field of best.dat touches the next.
        {"a tele against a wide angle", "1.0\nTele400_f2 400 2 32\nWide10_f22 10 22 22\n", "0", nullptr},
        // An f-number of 0 gives blur figures of inf, and so advantages of inf.
        {"an f-number of 0", "1.0\nPinhole 50 0 0\nNifty50 50 1.8 22\n", "0",
         "\"summary\":{\"row\":0,\"col\":0,\"ties\":90000,\"lens\":0,\"value\":\"inf\",\"line\":null}",
         "blurmap-page: warning: lenses.txt line 2: a widest f-number of 0, which no lens has\n"
         "blurmap-page: warning: lenses.txt line 2: a narrowest f-number of 0, which no lens has\n"},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.what);
        ScratchDir dir;
        std::string summary = run_blurmap(dir.path, run.lenses, run.DOF_min);
        RunResult r = run_page(dir.path, {});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, run.err);
        // The closing brace belongs to the expected text: "line" is the last entry of the summary,
        // and a match without the brace could stop halfway through a longer one.
        const std::string expected = run.summary != nullptr ? run.summary : "\"line\":\"" + summary + "\"}";
        EXPECT_NE(read_file(dir / "blurmap.html").find(expected), std::string::npos) << expected;
    }
}

TEST(Page, WarnsOfLensLinesThatReadOtherwiseThanTheyLook) {
    ScratchDir dir;
    run_blurmap(dir.path, "1\nZoom 70-200 2.8 32\nA50 50 1.8 22 1.5\n\nB85 85 1.4 16\n", "0.1");
    RunResult r = run_page(dir.path, {"--quiet"});
    EXPECT_EQ(r.status, 0);
    const std::string warnings[] = {
        "lenses.txt line 2: \"70-200\" is read as 70, and \"-200\" as the next field",
        "lenses.txt line 2: a widest f-number of -200, which no lens has",
        "lenses.txt line 2: a fifth field, \"32\", is not read: blurmap takes one crop factor, on line 1, for every lens",
        "lenses.txt line 3: a fifth field, \"1.5\", is not read: blurmap takes one crop factor, on line 1, for every "
        "lens",
        "lenses.txt line 4: a blank line, which blurmap reads as lens number 2, a lens without name or numbers that "
        "never wins",
    };
    std::string err;
    for (const std::string& w : warnings) err += "blurmap-page: warning: " + w + "\n";
    EXPECT_EQ(r.err, err);
    // The page lists them too.
    std::string page = read_file(dir / "blurmap.html");
    // Builds the JSON array the page should hold from the same texts as above. A quote inside a
    // warning becomes \", so "70-200" is looked for with a backslash before each of its quotes,
    // and a comma goes before every entry but the first.
    std::string json = "\"warnings\":[";
    for (size_t k = 0; k < std::size(warnings); ++k) {
        std::string escaped;
        for (char c : warnings[k]) escaped += c == '"' ? std::string("\\\"") : std::string(1, c);
        json += (k > 0 ? ",\"" : "\"") + escaped + "\"";
    }
    // The closing bracket makes sure that no further warning follows the last one.
    EXPECT_NE(page.find(json + "]"), std::string::npos) << json;
}

// Replaces line `row` (from 0) of a file with `line`.
void replace_line(const fs::path& file, int row, const std::string& line) {
    // Steps past `row` line ends to find where the line begins; row 0 takes no step. The file must
    // have more than `row` lines, because a failed search gives npos, and npos + 1 starts again at
    // 0.
    std::string text = read_file(file);
    size_t begin = 0;
    for (int k = 0; k < row; ++k) begin = text.find('\n', begin) + 1;
    // The line end itself is not replaced, so the file keeps its number of lines and only the
    // named row is damaged.
    text.replace(begin, text.find('\n', begin) - begin, line);
    write_file(file, text);
}

// Builds a matrix row from one padded field: 299 times a value gives a row one short, 301 times
// gives one too many.
std::string repeat(const std::string& field, int times) {
    std::string row;
    for (int k = 0; k < times; ++k) row += field;
    return row;
}

// Each case damages a fresh copy in one way and expects one message that names the file and, where
// it can, the place. Rows and columns of the matrix files count from 0, lines of the text files
// from 1: twelve good values before " -1,0" put the fault in column 12.
TEST_F(PageOfARun, RefusesADamagedRunAndWritesNoPage) {
    const struct {
        const char* what;
        // Every lambda has a type of its own; std::function lets them stand in one table.
        std::function<void(const fs::path&)> damage;
        std::string err;
    } cases[] = {
        {"no id.dat", [](const fs::path& run) { fs::remove(run / "id.dat"); },
         "blurmap-page: cannot open id.dat: No such file or directory\n"},
        {"no lenses.txt", [](const fs::path& run) { fs::remove(run / "lenses.txt"); },
         "blurmap-page: cannot open lenses.txt: No such file or directory\n"},
        {"a folder for a file",
         [](const fs::path& run) {
             // On Linux a folder can be opened for reading and fails only at the first read, so
             // this reaches another message than a missing file does.
             fs::remove(run / "dist.dat");
             fs::create_directory(run / "dist.dat");
         },
         "blurmap-page: cannot read dist.dat: Is a directory\n"},
        {"a row missing",
         [](const fs::path& run) {
             std::string text = read_file(run / "best.dat");
             // The search starts before the final line end and so finds the one that closes the
             // row before the last. Cutting just after it leaves 299 whole rows, and no half row
             // that would be reported differently.
             write_file(run / "best.dat", text.substr(0, text.rfind('\n', text.size() - 2) + 1));
         },
         "blurmap-page: best.dat: 299 lines, expected the 300 rows of the grid\n"},
        {"a row cut short", [](const fs::path& run) { replace_line(run / "bokeh.dat", 7, repeat("   -1.000", 299)); },
         "blurmap-page: bokeh.dat row 7: 299 values, expected 300\n"},
        {"a value more", [](const fs::path& run) { replace_line(run / "dist.dat", 0, repeat("  -1.00", 301)); },
         "blurmap-page: dist.dat row 0: more than the 300 values of a row\n"},
        {"a value that is not one",
         [](const fs::path& run) { replace_line(run / "apert.dat", 3, repeat(" -1.0", 12) + " -1,0" + repeat(" -1.0", 287)); },
         "blurmap-page: apert.dat row 3, column 12: not a number as \"%5.1f\" writes it\n"},
        {"a lens that lenses.txt does not have",
         [](const fs::path& run) { replace_line(run / "id.dat", 250, repeat("   0", 40) + "  12" + repeat("   0", 259)); },
         "blurmap-page: id.dat row 250, column 40: lens 12, but lenses.txt lists lenses 0 to 11\n"},
        {"a lens list cut since the run",
         [](const fs::path& run) { write_file(run / "lenses.txt", "1.0\nSigma14mm_f1.8 14 1.8 16\n"); },
         "blurmap-page: id.dat row 42, column 0: lens 11, but lenses.txt lists lenses 0 to 0\n"},
        {"a damaged lens list", [](const fs::path& run) { write_file(run / "lenses.txt", "1.0\nA50 50 1.8\n"); },
         "blurmap-page: lenses.txt line 2: expected a name, a focal length, a smallest and a largest f-number\n"},
        {"a lens list that blurmap refuses",
         [](const fs::path& run) {
             std::string text = "1\n";
             // L0 to L1000 are 1001 lenses, one more than the most that blurmap takes.
             for (int k = 0; k < 1001; ++k) text.append("L").append(std::to_string(k)).append(" 50 1.8 22\n");
             write_file(run / "lenses.txt", text);
         },
         "blurmap-page: lenses.txt: more than 1000 lens lines, which blurmap refuses\n"},
        {"a damaged labels.dat", [](const fs::path& run) { write_file(run / "labels.dat", "  150.0 A50\n"); },
         "blurmap-page: labels.dat line 1: expected a column, a row and a lens name\n"},
        {"a damaged Fnumbers.dat",
         [](const fs::path& run) { write_file(run / "Fnumbers.dat", "  149.5 95 \"f20.2 (2.7m)\"\n  149.5 155 f5.2\n"); },
         "blurmap-page: Fnumbers.dat line 2: expected a column, a row and a quoted label\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The copy of the case before must go first: copy_run would fail on its files, and its
        // damage would carry over.
        fs::remove_all(dir / "run");
        fs::path run = copy_run();
        // Stands for the page of an earlier run. A refused run must leave it untouched, so the
        // program may not open the page for writing before the whole run has been read and
        // accepted.
        write_file(run / "blurmap.html", "an earlier page");
        c.damage(run);
        auto files = [&] { return std::distance(fs::directory_iterator(run), fs::directory_iterator()); };
        // Counted after the damage, which may itself remove a file. The same count after the run
        // shows that no half-written or temporary file stays behind.
        auto before = files();
        RunResult r = run_page(run, {});
        // Status 1 is for a run or a page that cannot be handled; mistakes on the command line
        // give 2.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(read_file(run / "blurmap.html"), "an earlier page");
        EXPECT_EQ(files(), before) << "a file left behind";
    }
}

// The run is good here, and the paths are what fails. An -o that names one of the run's own files
// is refused, since the page would overwrite the data it is made from.
TEST_F(PageOfARun, RefusesAPageItCannotWrite) {
    copy_run();
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"nowhere"}, "blurmap-page: cannot open the run folder nowhere: No such file or directory\n"},
        {{"run/id.dat"}, "blurmap-page: run/id.dat is not a folder\n"},
        {{"run", "-o", "run/best.dat"}, "blurmap-page: cannot write run/best.dat: it is the run's own best.dat\n"},
        {{"run", "-o", "no-folder/page.html"}, "blurmap-page: cannot write no-folder/page.html: No such file or directory\n"},
        {{"run", "-o", "run"}, "blurmap-page: cannot write run: Is a directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        RunResult r = run_page(dir.path, c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
    }
    // lenses.txt and the seven files blurmap writes make 8. None of the refused calls may add to
    // them or take one away.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "run"), fs::directory_iterator()), 8) << "a file left behind";
}

// Runs in an empty folder, where reading a run would fail with status 1. That the misuses give 2
// shows that the command line is checked before any folder is opened: "one" and "two" do not even
// exist.
TEST(Page, CommandLine) {
    ScratchDir dir;
    RunResult r = run_page(dir.path, {"--version"});
    EXPECT_EQ(r.status, 0);
    // The version is a macro that must be a string literal, as it is joined to its neighbours at
    // compile time.
    EXPECT_EQ(r.out, "blurmap-page " LENS_PROFILES_VERSION "\n");
    r = run_page(dir.path, {"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with("Usage: blurmap-page [--dof D] [--quiet] [RUN_DIR] [-o PAGE.html]\n")) << r.out;
    const struct {
        std::vector<std::string> args;
        // Only the first line of the message. The pointer to --help that ends each of them is
        // added in the loop.
        std::string err;
    } misuses[] = {
        {{"-x"}, "blurmap-page: unknown option -x\n"},
        {{"--dof"}, "blurmap-page: --dof needs a value\n"},
        {{"--dof", "0.1km"},
         "blurmap-page: --dof takes a depth of field, a number and a unit (m, cm, mm, ft or in; metres when none), "
         "not 0.1km\n"},
        {{"--dof=nan"},
         "blurmap-page: --dof takes a depth of field, a number and a unit (m, cm, mm, ft or in; metres when none), "
         "not nan\n"},
        {{"run", "-o"}, "blurmap-page: -o needs a value\n"},
        {{"one", "two"}, "blurmap-page: one run folder at a time; also given: two\n"},
    };
    for (const auto& m : misuses) {
        SCOPED_TRACE(m.args.back());
        r = run_page(dir.path, m.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, m.err + "Try 'blurmap-page --help'.\n");
    }
    // Neither the two good calls nor the misuses may leave a file, a blurmap.html least of all.
    EXPECT_TRUE(fs::is_empty(dir.path));
}

}  // namespace
