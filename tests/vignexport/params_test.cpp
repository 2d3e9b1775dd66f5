// vign_params.dat as shadecurve's own writer lays it out, from the formats
// that shadecurve/run_files.h states, read back by vignexport's reader.
#include "vignexport/params.h"

#include "shadecurve/records/records.h"
#include "shadecurve/run_files.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

namespace files = shadecurve_files;

// The file shadecurve writes for Npoly 2 with `value` as the third offset
// and as the second coefficient of every channel.
std::string written_with(double value) {
    test_support::ScratchDir dir;
    const std::string name = (dir / files::params_name).string();
    const std::int32_t npoly = 2;
    const double offsets[3] = {0, -0.1, value};
    const double line[2] = {7.67, value};
    open_unit({1, 2, false}, name.data(), name.size(), OpenStatus::none);
    const OutItem header[] = {out_item(npoly), out_items(offsets, 3)};
    write_formatted({2, 2, false}, files::header_format, header, 2);
    for (int c = 0; c < files::Nchan; ++c) {
        const OutItem coefficients[] = {out_items(line, 2)};
        write_formatted({3, 2, false}, files::channel_format, coefficients, 1);
    }
    close_unit({4, 2, false});
    return test_support::read_file(name);
}

TEST(Params, ReadsEveryNumberFormShadecurveWrites) {
    const struct {
        double value;
        const char* field;  // as shadecurve writes it
        double read;        // as vignexport must read it back
    } rows[] = {
        {0.0, "  0.0000000E+00", 0.0},
        {-0.41809249, " -4.1809249E-01", -0.41809249},
        {1.0e99, "  1.0000000E+99", 1.0e99},
        // Past an exponent of 99 the letter gives way to the third digit.
        {1.0e-100, "  1.0000000-100", 1.0e-100},
        {-1.23456789e123, " -1.2345679+123", -1.2345679e123},
        // Rounded to eight digits, 9.999999995e99 carries into a third digit.
        {9.999999995e99, "  1.0000000+100", 1.0e100},
        {std::numeric_limits<double>::max(), "  1.7976931+308", 1.7976931e308},
        {std::numeric_limits<double>::denorm_min(), "  4.9406565-324", 4.9406565e-324},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.field);
        const std::string text = written_with(row.value);
        const std::string header = text.substr(0, text.find('\n'));
        ASSERT_EQ(header.size(), static_cast<std::size_t>(files::header_columns));
        EXPECT_EQ(header.substr(header.size() - files::field_width), row.field);
        const Params params = parse_params(files::params_name, text);
        EXPECT_EQ(params.Npoly, 2);
        EXPECT_EQ(params.offset[2], row.read);
        for (int c = 0; c < Nchannels; ++c) {
            EXPECT_EQ(params.coef[c][0], 7.67);
            EXPECT_EQ(params.coef[c][1], row.read);
        }
    }
}

}  // namespace
