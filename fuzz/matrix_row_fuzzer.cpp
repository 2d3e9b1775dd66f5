// blurmap-page's splitter of the rows of the matrix files, on the input as
// one line of the file that its first byte picks.  Beyond "no crash, no
// overrun": a row it accepts must be exactly its 300 values, each padded on
// the left to the field width as printf pads it, one after the other; a
// row it refuses must name a column within the row.

#include "harness.h"

#include "blurmap-page/matrix_text.h"

#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const MatrixForm& form = field_form(static_cast<Matrix>(data[0] % Nmatrix));
    std::string_view line(reinterpret_cast<const char*>(data + 1), size - 1);
    // An offset as a value's place in a whole file would give it.
    const std::size_t base = 1000;
    Field fields[Ngrid];
    RowFault fault = split_row(line, form, base, fields);
    if (fault.kind == RowFault::bad_field && (fault.count < 0 || fault.count >= Ngrid))
        fuzz::finding("%s: a bad field in column %d\n%s", form.name, fault.count, fuzz::shown(line.data(), line.size()).c_str());
    if (fault.kind != RowFault::none) return 0;

    std::string again;
    for (const Field& f : fields) {
        if (f.start < base || f.length == 0 || f.start - base + f.length > line.size())
            fuzz::finding("%s: a value outside its row\n%s", form.name, fuzz::shown(line.data(), line.size()).c_str());
        std::string_view value = line.substr(f.start - base, f.length);
        if (value.find(' ') != std::string_view::npos)
            fuzz::finding("%s: a blank inside a value\n%s", form.name, fuzz::shown(line.data(), line.size()).c_str());
        if (value.size() < static_cast<std::size_t>(form.width)) again.append(static_cast<std::size_t>(form.width) - value.size(), ' ');
        again.append(value);
    }
    if (again != line)
        fuzz::finding("%s: the values padded again are not the row\n%s", form.name,
                      fuzz::shown(line.data(), line.size()).c_str());
    return 0;
}
