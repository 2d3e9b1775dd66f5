/*
 * Runs darktable-cli on a raw file inside a test's folder and turns the TIFF it writes into a
 * Picture. develop() builds the environment and the arguments, starts the program through env and
 * hands its output to developed_picture::read_tiff(). The functions share no state except the
 * files under `dir`, so a lens profile has to be in lensfun_folder(dir) before develop() is
 * called. The sidecar text is passed to develop(), while the camera matrix has to go into the DNG
 * when that is written.
 */
#include "support/darktable.h"

#include "support/scratch_dir.h"
#include "support/subprocess.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace darktable {
namespace {

void put_int(std::string& bytes, std::int32_t v) {
    // Shifting an unsigned value puts the low byte first whatever the host's byte order: 1 becomes
    // 01 00 00 00.
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xff);
}

void put_float(std::string& bytes, float v) {
    std::uint32_t u;
    // Copies the bit pattern instead of converting the number: 1.0f is 0x3f800000 and goes out as
    // 00 00 80 3f.
    std::memcpy(&u, &v, 4);
    put_int(bytes, static_cast<std::int32_t>(u));
}

std::string hex(const std::string& bytes) {
    std::string out;
    char two[3];
    // The unsigned type matters: a negative char would widen to ffffff80 in %02x, and the
    // three-byte buffer would cut that to "ff".
    for (unsigned char c : bytes) {
        std::snprintf(two, sizeof two, "%02x", c);
        out += two;
    }
    return out;
}

}  // namespace

std::array<float, 9> mixing_camera_matrix() {
    const double rows[3][3] = {{0.8, 0.3, -0.1}, {-0.3, 1.2, 0.1}, {0.05, -0.2, 1.0}};
    const double d65[3] = {0.95047, 1.0, 1.08883};
    std::array<float, 9> m{};
    for (int i = 0; i < 3; ++i) {
        // The row's answer to D65 white; dividing by it makes the row times white equal 1. For the
        // first row it is 0.7604 + 0.3 - 0.1089 = 0.9515, so 0.8 becomes about 0.841.
        const double white = rows[i][0] * d65[0] + rows[i][1] * d65[1] + rows[i][2] * d65[2];
        for (int j = 0; j < 3; ++j) m[static_cast<std::size_t>(3 * i + j)] = static_cast<float>(rows[i][j] / white);
    }
    return m;
}

// Has to agree with the XDG_DATA_HOME that develop() sets, which is `dir`/data.
std::filesystem::path lensfun_folder(const std::filesystem::path& dir) { return dir / "data" / "lensfun"; }

// The lens module's parameters, 316 bytes little-endian, as darktable 4.2's
// own description of them lays them out: method (1, lensfun), the
// corrections to make (lensfun's LF_MODIFY_VIGNETTING, 2), inverse (0,
// correct), scale (1), then crop factor, focal length, f-number and
// distance (0: from the file), the target geometry (1, rectilinear), the
// camera and lens names (128 bytes each, empty: from the file), the TCA
// override and its red and blue (0, 1, 1), the distortion and vignetting
// fine-tuning (1, 1), and "modified" (0: take the rest from the file).
std::string lens_correction_sidecar() {
    std::string p;
    // The order and widths of these writes are the layout: 12 + 20 + 4 + 256 + 4 + 16 + 4 = 316
    // bytes, or 632 hex digits.
    for (std::int32_t v : {1, 2, 0}) put_int(p, v);
    for (float v : {1.0f, 0.0f, 0.0f, 0.0f, 0.0f}) put_float(p, v);
    put_int(p, 1);
    p += std::string(256, '\0');
    put_int(p, 0);
    for (float v : {1.0f, 1.0f, 1.0f, 1.0f}) put_float(p, v);
    put_int(p, 0);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
           " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
           "  <rdf:Description rdf:about=\"\" xmlns:darktable=\"http://darktable.sf.net/\"\n"
           "   darktable:xmp_version=\"5\" darktable:auto_presets_applied=\"1\" darktable:history_end=\"1\">\n"
           "   <darktable:history>\n"
           "    <rdf:Seq>\n"
           "     <rdf:li darktable:num=\"0\" darktable:operation=\"lens\" darktable:enabled=\"1\"\n"
           "      darktable:modversion=\"6\" darktable:params=\"" +
           hex(p) +
           "\"\n"
           "      darktable:multi_name=\"\" darktable:multi_priority=\"0\"/>\n"
           "    </rdf:Seq>\n"
           "   </darktable:history>\n"
           "  </rdf:Description>\n"
           " </rdf:RDF>\n"
           "</x:xmpmeta>\n";
}

developed_picture::Picture develop(const std::filesystem::path& dir, const std::filesystem::path& dng,
                                   const std::string& sidecar) {
    const std::filesystem::path out = dir / (dng.stem().string() + "-developed.tif");
    // A file left by an earlier run would otherwise satisfy the exists() check below.
    std::filesystem::remove(out);
    // env reads the leading NAME=value words as variables and the first other word as the program,
    // so the assignments must stay in front.
    std::vector<std::string> args = {"HOME=" + dir.string(), "XDG_DATA_HOME=" + (dir / "data").string(),
                                     "XDG_CACHE_HOME=" + (dir / "cache").string(), "darktable-cli", dng.string()};
    // The sidecar's place is between the input and the output path, so it is added before `out`.
    if (!sidecar.empty()) {
        const std::filesystem::path xmp = dir / (dng.stem().string() + "-sidecar.xmp");
        test_support::write_file(xmp, sidecar);
        args.push_back(xmp.string());
    }
    args.push_back(out.string());
    // What follows --core goes to darktable itself, so darktable-cli's own options come before it.
    // The in-memory library carries nothing over from one run to the next.
    for (const std::string& a : {std::string("--icc-type"), std::string("LIN_REC709"),
                                 std::string("--apply-custom-presets"), std::string("false"), std::string("--core"),
                                 std::string("--configdir"), (dir / "darktable-config").string(),
                                 std::string("--cachedir"), (dir / "cache").string(), std::string("--library"),
                                 std::string(":memory:"), std::string("--conf"),
                                 std::string("plugins/imageio/format/tiff/bpp=16"), std::string("--conf"),
                                 std::string("plugins/darkroom/workflow=none")})
        args.push_back(a);
    test_support::RunOptions options;
    options.cwd = dir;
    test_support::RunResult run = test_support::run("/usr/bin/env", args, options);
    if (run.status != 0 || !std::filesystem::exists(out)) {
        ADD_FAILURE() << "darktable-cli " << dng << ": status " << run.status << "\n" << run.out << run.err;
        return developed_picture::Picture{};
    }
    return developed_picture::read_tiff(out);
}

}  // namespace darktable
