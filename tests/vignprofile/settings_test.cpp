// How an image was taken, from its metadata and the options before it, and
// the settings that the images make.
#include "vignprofile/settings.h"

#include "flatrings/flat_fields.h"
#include "support/dng_writer.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using test_support::ScratchDir;

// What dng() writes into a test file. Tests fill it in member order and leave the tail at its
// defaults: {"Zoom", 35, 4.1} sets lens, focal length and f-number and keeps focal_35mm at 0.
struct File {
    std::string lens = "Test 50mm F4";
    double focal = 50, f_number = 4;
    // At 0 the file yields no crop factor, so read_shot refuses it unless the options give one.
    // With 76 and a focal length of 50 it yields 76 / 50 = 1.52.
    std::uint16_t focal_35mm = 0;
};

std::string dng(const ScratchDir& dir, const std::string& name, const File& f) {
    dng_writer::DngImage image;
    image.width = 64;
    image.height = 48;
    image.lens_model = f.lens;
    image.focal_length_mm = f.focal;
    image.f_number = f.f_number;
    image.focal_length_35mm = f.focal_35mm;
    const std::string path = (dir / name).string();
    // The pixels are one constant because the tests here look only at metadata and size.
    dng_writer::write_dng(path, image, [](std::uint32_t, std::uint32_t) { return std::uint16_t{1000}; });
    return path;
}

// The path serves as both leading members of Image, so a Refusal can be compared with the path
// itself.
Image image_of(const std::string& path, const Given& given) { return Image{path, path, given}; }

TEST(Settings, FromTheFileWithWhatOptionsSupply) {
    ScratchDir dir;
    const std::string plain = dng(dir, "plain.dng", {});
    const std::string bare = dng(dir, "bare.dng", {"", 0, 0});       // no lens, focal length or f-number
    const std::string exact = dng(dir, "exact.dng", {"Test 50mm F4", 50, 5.656854});  // 2^2.5, the nominal f/5.6
    const std::string apsc = dng(dir, "apsc.dng", {"Test 50mm F4", 50, 4, 76});     // crop factor 1.52
    // The plain file gives no crop factor, so the cases start from 1.5. Without it they would be
    // refused for that before showing what they are about.
    Given crop;
    crop.crop = 1.5;
    // Changes a copy of the base options, so that what one case sets does not reach the next.
    auto with = [&](auto change) {
        Given g = crop;
        change(g);
        return g;
    };
    // Refused cases stop at the reason, since the loop below never compares their remaining
    // members. The default crop of 1.5 is the one that with() starts from.
    const struct {
        const char* what;
        std::string file;
        Given given;
        const char* reason;  // "" when taken
        const char* lens = "";
        double focal = 0, aperture = 0;
        double crop = 1.5;
    } cases[] = {
        {"agreeing", plain, with([](Given& g) { g.focal = 50; g.aperture = 4; g.lens = "Test 50mm F4"; }), "",
         "Test 50mm F4", 50, 4},
        {"the file's own values", plain, crop, "", "Test 50mm F4", 50, 4},
        {"an f-number as the nominal value", exact, with([](Given& g) { g.aperture = 5.6; }), "", "Test 50mm F4",
         50, 5.656854},
        {"options for what the file lacks", bare,
         with([](Given& g) { g.focal = 35; g.aperture = 2; g.lens = "Manual 35mm f/2"; }), "", "Manual 35mm f/2", 35,
         2},
        // A file naming no lens is of a camera with a fixed lens.
        {"the camera for the lens", bare, with([](Given& g) { g.focal = 35; g.aperture = 2; }), "", "Flat 1", 35, 2},
        {"no focal length", bare, with([](Given& g) { g.aperture = 2; }),
         "its metadata gives no focal length: give --focal before it"},
        {"no crop factor", plain, Given{}, "its metadata gives no crop factor: give --crop before it"},
        {"another focal length", plain, with([](Given& g) { g.focal = 35; }),
         "its metadata gives focal length 50 mm, but --focal gives 35 mm"},
        {"a crop factor from the file", apsc, Given{}, "", "Test 50mm F4", 50, 4, 1.52},
        {"a finer crop factor from the option", apsc, with([](Given& g) { g.crop = 1.53; }), "", "Test 50mm F4", 50, 4,
         1.53},
        {"another camera's crop factor", apsc, with([](Given& g) { g.crop = 1.6; }),
         "its metadata gives crop factor 1.52, but --crop gives 1.6"},
        {"a third of a stop apart", plain, with([](Given& g) { g.aperture = 4.5; }),
         "its metadata gives f-number 4, but --aperture gives 4.5"},
        {"another lens", plain, with([](Given& g) { g.lens = "Test 50mm F1.8"; }),
         "its metadata names the lens 'Test 50mm F4', but --lens gives 'Test 50mm F1.8'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh for each case, so that an empty reason comes from this call and no value is left
        // over from the case before.
        Shot shot;
        std::string reason;
        const bool taken = read_shot(image_of(c.file, c.given), shot, reason);
        EXPECT_EQ(reason, c.reason);
        // The result and the reason must agree: true exactly when no reason is expected.
        EXPECT_EQ(taken, *c.reason == '\0');
        if (!taken) continue;
        EXPECT_EQ(shot.lens.model, c.lens);
        // Neither dng() nor any case sets a maker, so this one comes from what the DNG writer puts
        // in the file, even where --lens supplies the model.
        EXPECT_EQ(shot.lens.maker, "Testmaker");
        EXPECT_NEAR(shot.focal, c.focal, 1e-5);
        // Close enough to tell whose value was kept: with 5.656854 in the file and 5.6 from the
        // option, the file's must come back.
        EXPECT_NEAR(shot.aperture, c.aperture, 1e-5);
        // Here the option wins over the file when the two nearly agree: 1.53 is kept against the
        // file's 1.52.
        EXPECT_NEAR(shot.lens.crop, c.crop, 1e-9);
        EXPECT_TRUE(shot.raw);
        EXPECT_EQ(shot.width, 64u);
    }
}

TEST(Settings, ATiffRecordsOnlyItsSize) {
    ScratchDir dir;
    flat_fields::write_flat_tiff(dir / "flat.tif", 90, 60, 2000, false);
    test_support::write_file(dir / "photo.jpg", "\xff\xd8\xff\xe0\x00\x10JFIF\x00");
    Given g;
    g.crop = 1;
    g.focal = 24;
    g.aperture = 8;
    Shot shot;
    std::string reason;
    EXPECT_FALSE(read_shot(image_of((dir / "flat.tif").string(), g), shot, reason));
    EXPECT_EQ(reason, "its metadata names no lens: give --lens before it");
    // The options grow one at a time: once the lens is given, the refusal moves on to the maker,
    // which fixes the order of these two checks.
    g.lens = "Linear 24mm";
    EXPECT_FALSE(read_shot(image_of((dir / "flat.tif").string(), g), shot, reason));
    EXPECT_EQ(reason, "its metadata names no maker: give --maker before it");
    g.maker = "Linear";
    // Still holds the refusal above, which would otherwise be printed as the cause if the next
    // call failed.
    reason.clear();
    ASSERT_TRUE(read_shot(image_of((dir / "flat.tif").string(), g), shot, reason)) << reason;
    EXPECT_FALSE(shot.raw);
    EXPECT_EQ(shot.width, 90u);
    EXPECT_EQ(shot.height, 60u);
    EXPECT_EQ(shot.lens.model, "Linear 24mm");

    // The options are complete by now, so these two refusals can only come from the files.
    EXPECT_FALSE(read_shot(image_of((dir / "photo.jpg").string(), g), shot, reason));
    EXPECT_EQ(reason, "not a camera raw file that LibRaw can read, nor a TIFF");
    EXPECT_FALSE(read_shot(image_of((dir / "missing.dng").string(), g), shot, reason));
    EXPECT_EQ(reason, "No such file or directory");
}

TEST(Settings, GroupByLensFocalLengthFNumberAndDistance) {
    ScratchDir dir;
    std::vector<Image> images;
    Given g;
    g.crop = 1;
    // Each image's position in the list is its index in the expected groups: a.dng is 0, h.dng is
    // 7. A distance of 0 stands for none given.
    auto add = [&](const std::string& name, const File& f, double distance = 0) {
        Given given = g;
        given.distance = distance;
        images.push_back(image_of(dng(dir, name, f), given));
    };
    add("a.dng", {"Zoom", 35, 4});
    add("b.dng", {"Zoom", 24, 4});
    // 2 * log2(4.1 / 4) is about 0.07 stop, under a twelfth (0.083); for 4.5 it is about 0.34.
    add("c.dng", {"Zoom", 35, 4.1});         // within a twelfth of a stop of f/4
    add("d.dng", {"Zoom", 35, 4.5});         // a third of a stop: another setting
    add("e.dng", {"Zoom", 35.5, 4});         // 1.4% longer: another setting
    add("f.dng", {"Prime", 35, 4});
    add("g.dng", {"Zoom", 35, 4}, 2);        // focused at 2 m
    // 2.5% further than g.dng and still the same setting, so distance is grouped more loosely than
    // focal length, where 1.4% separates.
    add("h.dng", {"Zoom", 35, 4}, 2.05);
    // Never written, so it must end up among the refused and in no setting.
    images.push_back(image_of((dir / "none.dng").string(), g));
    std::vector<Refusal> refused;
    const std::vector<Setting> settings = group_settings(images, refused);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].image, (dir / "none.dng").string());
    struct Expected {
        const char* lens;
        double focal, aperture, distance;
        std::vector<std::size_t> images;
    };
    // Sorted by lens, focal length, f-number and distance, not in the order added. A group shows
    // the values of its first image: a.dng and c.dng give f/4, not a mean of 4.05.
    const Expected expected[] = {
        {"Prime", 35, 4, 0, {5}},   {"Zoom", 24, 4, 0, {1}},   {"Zoom", 35, 4, 0, {0, 2}},
        {"Zoom", 35, 4, 2, {6, 7}}, {"Zoom", 35, 4.5, 0, {3}}, {"Zoom", 35.5, 4, 0, {4}},
    };
    // Stops the test here on a mismatch, as the loop indexes both lists by the same i.
    ASSERT_EQ(settings.size(), std::size(expected));
    for (std::size_t i = 0; i < settings.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(settings[i].lens.model, expected[i].lens);
        EXPECT_NEAR(settings[i].focal, expected[i].focal, 1e-5);
        EXPECT_NEAR(settings[i].aperture, expected[i].aperture, 1e-5);
        // Compared exactly, because the distance comes straight from the option, while focal
        // length and f-number have passed through a file.
        EXPECT_EQ(settings[i].distance, expected[i].distance);
        EXPECT_EQ(settings[i].images, expected[i].images);
    }
}

}  // namespace
