// The two-line run-time failure report of shadecurve, as its tests expect
// it on standard error.
#pragma once

#include <string>

namespace test_support {

// The report of a statement on a unit connected to the file `name`.
inline std::string shadecurve_report(int location, int unit, const std::string& name,
                                     const std::string& cause) {
    return "At line " + std::to_string(location) + " of file shadecurve (unit = " +
           std::to_string(unit) + ", file = '" + name + "')\nFatal runtime error: " + cause + "\n";
}

// The report of a read from a text in memory, which has no unit.
inline std::string shadecurve_report(int location, const std::string& cause) {
    return "At line " + std::to_string(location) + " of file shadecurve\nFatal runtime error: " +
           cause + "\n";
}

}  // namespace test_support
