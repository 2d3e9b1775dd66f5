#include "blurmap-page/depth_of_field.h"

#include "common/option_values.h"

namespace {

struct Unit {
    std::string_view name;
    double per_unit;  // metres in one unit
    bool divide;      // by the units in a metre, which is exact where the product is not
};

// A centimetre and a millimetre divide: 10 / 100 is the double nearest to
// 0.1, the value of the text 0.1, where 10 * 0.01 is not.  The metre comes
// last, so that "cm" and "mm" are not taken for an "m" after a "c" or "m".
constexpr Unit units[] = {
    {"cm", 100, true}, {"mm", 1000, true}, {"ft", 0.3048, false}, {"in", 0.0254, false}, {"m", 1, false},
};
constexpr Unit no_unit = {"", 1, false};

}  // namespace

bool read_depth_of_field(std::string_view text, double& metres) {
    std::size_t end = text.size();
    const Unit* unit = &no_unit;
    for (const Unit& u : units) {
        if (text.size() > u.name.size() && text.substr(text.size() - u.name.size()) == u.name) {
            unit = &u;
            end = text.size() - u.name.size();
            break;
        }
    }
    if (end != text.size()) {
        while (end > 0 && text[end - 1] == ' ') --end;
    }
    double value;
    if (!read_real(text.substr(0, end), value)) return false;
    metres = unit->divide ? value / unit->per_unit : value * unit->per_unit;
    return true;
}
