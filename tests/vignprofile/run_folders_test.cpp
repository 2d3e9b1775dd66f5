// Names of run folders: safe on every file system, distinct where the
// texts they come from would give the same name.
#include "vignprofile/run_folders.h"

#include <gtest/gtest.h>

namespace {

TEST(SafeName, KeepsLettersDigitsAndThreeMarksOnly) {
    const struct {
        const char* text;
        const char* name;
    } cases[] = {
        {"Samyang 35mm f/1.4 AS UMC", "Samyang_35mm_f_1.4_AS_UMC"},
        {"EF24-70mm f/2.8L II USM", "EF24-70mm_f_2.8L_II_USM"},
        {"Zuiko  //  12mm", "Zuiko_12mm"},       // a run of others is one '_'
        {"Objectif é 50", "Objectif_50"},        // a UTF-8 letter counts as one character
        {"\xff\xfe lens", "_lens"},              // as do bytes that are not UTF-8
        {".hidden", "_.hidden"},                 // never hidden
        {"-rf", "_-rf"},                         // never an option
        {"..", "_._"},
        {"lens.", "lens_"},                      // Windows drops a last dot
        {"", "_"},
        {"CON", "CON_"},                         // DOS device names, any case, any extension
        {"nul.txt", "nul.txt_"},
        {"Com7", "Com7_"},
        {"Console", "Console"},
    };
    for (const auto& c : cases) EXPECT_EQ(safe_name(c.text), c.name) << c.text;
    EXPECT_EQ(safe_name(std::string(300, 'x')).size(), 96u);
}

Setting setting(const char* model, double focal, double aperture, double distance = 0, double crop = 1) {
    return Setting{Lens{"Maker", model, "", crop}, focal, aperture, distance, {}, {}};
}

TEST(RunFolders, NameEachSettingUnderItsLens) {
    const std::vector<Setting> settings = {
        setting("Zoom 24-70", 24, 2.8),
        setting("Zoom 24-70", 17.5, 5.65685),
        setting("Zoom 24-70", 50, 4, 0.8),
        setting("Zoom: 24-70", 24, 2.8),      // another lens with the same safe name
        setting("zoom 24-70", 24, 2.8),       // and one that differs in case only
        setting("Zoom 24-70", 24, 2.8, 0, 1.5),  // the same model on another camera
        setting("report.txt", 50, 2),         // a name of the profile's own files
    };
    const std::vector<RunFolder> folders = run_folders(settings);
    const char* const expected[] = {"Zoom_24-70/24mm-f2.8",   "Zoom_24-70/17.5mm-f5.66",  "Zoom_24-70/50mm-f4-0.8m",
                                    "Zoom_24-70-2/24mm-f2.8", "zoom_24-70-3/24mm-f2.8", "Zoom_24-70-4/24mm-f2.8",
                                    "report.txt-2/50mm-f2"};
    ASSERT_EQ(folders.size(), std::size(expected));
    for (std::size_t i = 0; i < folders.size(); ++i) EXPECT_EQ(folders[i].path(), expected[i]);
}

TEST(RunFolders, KeepSettingsApartThatNameAlike) {
    // 2.8 and 2.804 are one setting's f-number only within the grouping's
    // tolerance; given as two settings they still get two folders.
    const std::vector<Setting> settings = {setting("L", 24, 2.8), setting("L", 24, 2.8001)};
    const std::vector<RunFolder> folders = run_folders(settings);
    EXPECT_EQ(folders[0].path(), "L/24mm-f2.8");
    EXPECT_EQ(folders[1].path(), "L/24mm-f2.8-2");
}

}  // namespace
