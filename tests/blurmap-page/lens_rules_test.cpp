// The lens lines that blurmap reads otherwise than they look, and the
// rules for a lens typed on the page.
#include "blurmap-page/lens_rules.h"

#include "blurmap/lens_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Runs one lens list through blurmap's own reader and then asks for the warnings on the same
// stream. lens_warnings gets the stream but not the list, and nothing here rewinds it, so the line
// numbers it reports rest on its own reading from the start of the text.
std::vector<std::string> warnings_of(const std::string& text) {
    // fmemopen takes a pointer to non-const memory whatever the mode; "r" only reads, so the cast
    // never leads to a write into the caller's string. The stream reads the string's own bytes, so
    // the text has to outlive it, and fclose comes before the return.
    std::FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    // EXPECT and not ASSERT, here and below: gtest's ASSERT macros leave the function with a plain
    // return, which a function that returns a vector cannot have.
    EXPECT_NE(in, nullptr);
    auto list = std::make_unique<LensList>();
    EXPECT_EQ(read_lenses(in, *list), ListRead::complete);  // only lists blurmap accepts
    std::vector<std::string> warnings = lens_warnings(in);
    std::fclose(in);
    return warnings;
}

// A lens list can be accepted and still mean something else than it seems to. In the zoom's line,
// "70-200" gives the focal length 70 and the widest f-number -200, which pushes 2.8 into the place
// of the narrowest and leaves 32 as a fifth field; one slip so gives three warnings.
TEST(LensWarnings, NameTheLinesThatReadOtherwiseThanTheyLook) {
    const struct {
        const char* what;
        std::string lenses;
        std::vector<std::string> warnings;
    } cases[] = {
        {"plain lines, a comment after the fourth field, a comment line",
         "1.5\nA50 50 1.8 22\n# B85 85 1.4 16\nB85 85 1.4 16 # my portrait lens\n", {}},
        {"a zoom's range in one field",
         "1\nZoom 70-200 2.8 32\n",
         {"lenses.txt line 2: \"70-200\" is read as 70, and \"-200\" as the next field",
          "lenses.txt line 2: a widest f-number of -200, which no lens has",
          "lenses.txt line 2: a fifth field, \"32\", is not read: blurmap takes one crop factor, on line 1, for every lens"}},
        {"a decimal comma in the last field", "1\nA50 50 1.8 22,5\n",
         {"lenses.txt line 2: \"22,5\" is read as 22, and \",5\" is not read"}},
        {"zero and negative values", "1\nA 0 1.8 22\nB 50 -1 22\nC 50 1.8 0\n",
         {"lenses.txt line 2: a focal length of 0, which no lens has",
          "lenses.txt line 3: a widest f-number of -1, which no lens has",
          "lenses.txt line 4: a narrowest f-number of 0, which no lens has"}},
        {"the f-numbers the wrong way round", "1\nA50 50 22 1.8\n",
         {"lenses.txt line 2: the widest f-number, 22, is above the narrowest, 1.8"}},
        {"a crop factor per lens", "1\nA50 50 1.8 22 1.5\n",
         {"lenses.txt line 2: a fifth field, \"1.5\", is not read: blurmap takes one crop factor, on line 1, for every "
          "lens"}},
        // Lens numbers count the lens lines only, the blank ones among them.
        {"blank lines", "1\n# lenses\nA50 50 1.8 22\n\n   \t\nB85 85 1.4 16\n",
         {"lenses.txt line 4: a blank line, which blurmap reads as lens number 1, a lens without name or numbers "
          "that never wins",
          "lenses.txt line 5: a blank line, which blurmap reads as lens number 2, a lens without name or numbers "
          "that never wins"}},
        // The rest of a line longer than 254 characters is a line of its own.
        {"a long comment's rest", "1\n#" + std::string(253, 'x') + "\n", 
         {"lenses.txt line 3: a blank line, which blurmap reads as lens number 0, a lens without name or numbers "
          "that never wins"}},
        {"a crop factor line that looks like a lens line is not one", "1.0 A50 50 22 1.8\nB 50 1.8 22\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The vectors are compared whole, so a warning too many or out of order fails as well as
        // one that is missing.
        EXPECT_EQ(warnings_of(c.lenses), c.warnings);
    }
}

// The fields come as typed text, and a number has to use up its whole field: "50mm" and "70-200"
// begin with a good number and are refused for what follows it. Other spellings of a number pass,
// so ".5e2" counts as 50. Apart from the accepted rows, each row breaks a single rule, so the
// table does not fix which message wins when two apply.
TEST(CheckNewLens, RefusesWhatALensLineCannotSayAsTyped) {
    const struct {
        const char* name;
        const char* focal;
        const char* widest;
        const char* narrowest;
        // Empty when the lens is accepted. Equal f-numbers, 2 and 2, are accepted: the widest may
        // be at most the narrowest, not strictly below it.
        std::string message;
    } cases[] = {
        {"Tele300_f4", "300", "4", "32", ""},
        {"Tele300_f4", "300.0", "4e0", ".5e2", ""},
        {"Zeiß_Planar", "50", "1.4", "16", ""},  // 12 bytes
        {"", "50", "1.8", "22", "a lens needs a name"},
        {"A 50", "50", "1.8", "22", "a name is one word, without blanks"},
        {"A\t50", "50", "1.8", "22", "a name is one word, without blanks"},
        {"ABCDEFGHIJKLMNOPQRS", "50", "1.8", "22", ""},  // 19 bytes, the most
        {"ABCDEFGHIJKLMNOPQRST", "50", "1.8", "22", "a name of at most 19 characters (bytes: é counts two)"},
        {"#50", "50", "1.8", "22", "a name may not begin with #, which makes the line a comment"},
        {"A50", "70-200", "1.8", "22", "the focal length is a number such as 85 (millimetres), written in full"},
        {"A50", "50mm", "1.8", "22", "the focal length is a number such as 85 (millimetres), written in full"},
        {"A50", "", "1.8", "22", "the focal length is a number such as 85 (millimetres), written in full"},
        {"A50", "50", "1,8", "22", "the widest f-number is a number such as 1.8, written in full"},
        {"A50", "50", "1.8", "inf", "the narrowest f-number is a number such as 22, written in full"},
        {"A50", "0", "1.8", "22", "the focal length must be above 0"},
        {"A50", "50", "-1.8", "22", "the widest f-number must be above 0"},
        {"A50", "50", "22", "1.8", "the widest f-number is the smaller number: at most the narrowest"},
        {"A50", "50", "2", "2", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.focal + " " + c.widest + " " + c.narrowest);
        EXPECT_EQ(check_new_lens(c.name, c.focal, c.widest, c.narrowest), c.message);
    }
}

// The result tells whether the text was taken, and the number comes back through the second
// argument. The text must be the number and nothing else, so even the leading blank of " 1.5",
// which strtod would skip, is refused.
TEST(ReadCropFactor, TakesANumberAboveZeroInFull) {
    const struct {
        const char* text;
        bool read;
        // Compared only when `read` is true; the 0 in the refused rows is a filler.
        double crop;
    } cases[] = {
        {"1", true, 1},   {"1.5", true, 1.5}, {"1.6e0", true, 1.6}, {".5", true, 0.5}, {"0", false, 0},
        {"-1.5", false, 0}, {"1,5", false, 0}, {"1.5x", false, 0}, {" 1.5", false, 0}, {"", false, 0},
        {"inf", false, 0}, {"nan", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A value that no row expects, so that a refused text that still changed the variable
        // shows up below.
        double crop = 42;
        EXPECT_EQ(read_crop_factor(c.text, crop), c.read);
        EXPECT_EQ(crop, c.read ? c.crop : 42);
    }
}

}  // namespace
