#include "support/rawtherapee.h"

#include "support/scratch_dir.h"
#include "support/subprocess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace rawtherapee {
namespace {

void put_u32(std::string& bytes, std::uint32_t v) {
    for (int i = 3; i >= 0; --i) bytes += static_cast<char>((v >> (8 * i)) & 0xff);
}

// An ICC s15Fixed16 number.
void put_fixed(std::string& bytes, double v) {
    put_u32(bytes, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(v * 65536))));
}

std::string xyz_tag(double x, double y, double z) {
    std::string t = "XYZ ";
    put_u32(t, 0);
    for (double v : {x, y, z}) put_fixed(t, v);
    return t;
}

// An ICC version 2 display profile of sRGB's primaries and white with a
// straight tone curve: what rawtherapee-cli writes through it is linear
// in the light.  rawtherapee's bundled output profiles all carry sRGB's
// or a power-law curve, and a name it does not know falls back to sRGB
// without a word, which is why develop() checks the file's own profile.
std::string linear_srgb_icc() {
    std::string desc = "desc";
    put_u32(desc, 0);
    const std::string name = "Linear sRGB";
    put_u32(desc, static_cast<std::uint32_t>(name.size() + 1));
    desc += name;
    desc += std::string(1 + 4 + 4 + 2 + 1 + 67, '\0');  // its end, no Unicode or ScriptCode name
    std::string curve = "curv";
    put_u32(curve, 0);
    put_u32(curve, 0);  // no entries: the identity
    std::string text = "text";
    put_u32(text, 0);
    text += std::string("none", 5);
    // sRGB's primaries adapted to the ICC's D50, the profile connection space.
    const std::vector<std::pair<std::string, std::string>> tags = {
        {"desc", desc},
        {"wtpt", xyz_tag(0.9642, 1.0, 0.8249)},
        {"rXYZ", xyz_tag(0.4360747, 0.2225045, 0.0139322)},
        {"gXYZ", xyz_tag(0.3850649, 0.7168786, 0.0971045)},
        {"bXYZ", xyz_tag(0.1430804, 0.0606169, 0.7141733)},
        {"rTRC", curve},
        {"gTRC", curve},
        {"bTRC", curve},
        {"cprt", text}};
    std::string table, data;
    const std::size_t first = 128 + 4 + 12 * tags.size();
    put_u32(table, static_cast<std::uint32_t>(tags.size()));
    for (const auto& [signature, bytes] : tags) {
        while ((first + data.size()) % 4 != 0) data += '\0';
        table += signature;
        put_u32(table, static_cast<std::uint32_t>(first + data.size()));
        put_u32(table, static_cast<std::uint32_t>(bytes.size()));
        data += bytes;
    }
    std::string header;
    put_u32(header, static_cast<std::uint32_t>(128 + table.size() + data.size()));
    header += std::string(4, '\0');                  // preferred CMM
    header += std::string("\x02\x10\x00\x00", 4);   // version 2.1
    header += "mntrRGB XYZ ";                        // a display profile of RGB to XYZ
    header += std::string(12, '\0');                 // date
    header += "acsp";
    header += std::string(4 + 4 + 4 + 4 + 8 + 4, '\0');  // platform, flags, device, attributes, intent
    for (double v : {0.9642, 1.0, 0.8249}) put_fixed(header, v);  // the illuminant, D50
    header += std::string(4 + 16 + 28, '\0');        // creator, profile id, reserved
    return header + table + data;
}

}  // namespace

std::filesystem::path lensfun_folder(const std::filesystem::path& dir) { return dir / "data" / "lensfun"; }

std::string processing_profile(bool lens_correction) {
    return std::string("[Color Management]\n"
                       "OutputProfile=LinearsRGB\n"
                       "\n"
                       "[LensProfile]\n") +
           (lens_correction ? "LcMode=lfauto\n" : "LcMode=none\n") +
           "UseDistortion=false\n"
           "UseVignette=true\n"
           "UseCA=false\n";
}

developed_picture::Picture develop(const std::filesystem::path& dir, const std::filesystem::path& dng,
                                   const std::string& profile) {
    // The settings name a folder of output profiles of our own; the
    // profile's name is its file's.
    const std::filesystem::path settings = dir / "rawtherapee-settings", icc = dir / "rawtherapee-icc";
    std::filesystem::create_directories(settings);
    std::filesystem::create_directories(icc);
    const std::string icc_bytes = linear_srgb_icc();
    test_support::write_file(icc / "LinearsRGB.icc", icc_bytes);
    test_support::write_file(settings / "options", "[Color Management]\nICCDirectory=" + icc.string() + "\n");
    const std::filesystem::path pp3 = dir / (dng.stem().string() + ".pp3");
    test_support::write_file(pp3, profile);

    const std::filesystem::path out = dir / (dng.stem().string() + "-rawtherapee.tif");
    std::filesystem::remove(out);
    test_support::RunOptions options;
    options.cwd = dir;
    test_support::RunResult run = test_support::run(
        "/usr/bin/env",
        {"HOME=" + dir.string(), "XDG_DATA_HOME=" + (dir / "data").string(), "RT_SETTINGS=" + settings.string(),
         "RT_CACHE=" + (dir / "rawtherapee-cache").string(), "rawtherapee-cli", "-q", "-Y", "-t", "-b16", "-p",
         pp3.string(), "-o", out.string(), "-c", dng.string()},
        options);
    if (run.status != 0 || !std::filesystem::exists(out)) {
        ADD_FAILURE() << "rawtherapee-cli " << dng << ": status " << run.status << "\n" << run.out << run.err;
        return developed_picture::Picture{};
    }
    developed_picture::Picture p = developed_picture::read_tiff(out);
    if (!p.rgb.empty() && p.icc_profile != icc_bytes) {
        ADD_FAILURE() << out << ": not written in the linear profile (" << p.icc_profile.size() << " bytes of ICC)";
        return developed_picture::Picture{};
    }
    return p;
}

}  // namespace rawtherapee
