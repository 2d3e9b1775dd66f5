#include "vignexport/measurements.h"

#include "common/report.h"
#include "vignexport/run_file.h"

#include "shadecurve/run_files.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>

namespace {

// shadecurve stops right after it has read its 10,000th record, and fits
// none: 9,999 is the most a file it fits holds.
constexpr std::size_t records_max = shadecurve_files::records_max;

// One number as shadecurve writes or reads it, turned into strtod's form:
// a D exponent becomes E, and an exponent without a letter ("1.5-3") gets
// one.  Returns false for any other text.
bool read_number(const std::string& word, double& value) {
    std::string t;
    std::size_t i = 0;
    if (i < word.size() && (word[i] == '+' || word[i] == '-')) t += word[i++];
    std::string lower;
    for (std::size_t j = i; j < word.size(); ++j)
        lower += static_cast<char>(word[j] >= 'A' && word[j] <= 'Z' ? word[j] - 'A' + 'a' : word[j]);
    if (lower == "inf" || lower == "infinity" || lower == "nan") {
        value = std::strtod((t + lower).c_str(), nullptr);
        return true;
    }
    std::size_t digits = 0;
    bool point = false;
    for (; i < word.size(); ++i) {
        char c = word[i];
        if (c >= '0' && c <= '9') ++digits;
        else if (c == '.' && !point) point = true;
        else break;
        t += c;
    }
    if (digits == 0 && !point) return false;
    if (i < word.size()) {
        char c = word[i];
        if (c == 'e' || c == 'E' || c == 'd' || c == 'D') ++i;
        else if (c != '+' && c != '-') return false;
        t += 'e';
        if (i < word.size() && (word[i] == '+' || word[i] == '-')) t += word[i++];
        std::size_t exponent = 0;
        for (; i < word.size() && word[i] >= '0' && word[i] <= '9'; ++i, ++exponent) t += word[i];
        if (exponent == 0 || i != word.size()) return false;
    }
    // A point alone is a zero to shadecurve.
    value = digits == 0 ? 0.0 : std::strtod(t.c_str(), nullptr);
    return true;
}

}  // namespace

Measurements read_measurements(const std::string& path) {
    Measurements m;
    m.file = path;
    std::FILE* in = open_run_file(path);
    Record record;
    double* slot[shadecurve_files::record_values] = {&record.r,       &record.aval[0], &record.aval[1],
                                                     &record.aval[2], &record.bval[0], &record.bval[1],
                                                     &record.bval[2]};
    int values = 0;
    long line = 1;
    bool skip_line = false;
    std::string word;
    int c;
    // One character past the end closes the last word and line.
    do {
        c = std::fgetc(in);
        bool separator = c == EOF || c == ' ' || c == '\t' || c == '\n' || c == '\r';
        if (!separator) {
            if (!skip_line) {
                if (word.size() > 400) fail("%s line %ld: a number longer than 400 characters", path.c_str(), line);
                word += static_cast<char>(c);
            }
            continue;
        }
        if (!word.empty()) {
            if (word.find_first_of(",;/*") != std::string::npos)
                fail("%s line %ld: \"%s\": commas, null values, slashes and repeat counts are not read here; "
                     "write the records as numbers separated by blanks", path.c_str(), line, word.c_str());
            if (!read_number(word, *slot[values]))
                fail("%s line %ld: \"%s\" is not a number", path.c_str(), line, word.c_str());
            word.clear();
            if (++values == shadecurve_files::record_values) {
                if (m.records.size() == records_max)
                    fail("%s: more than %zu records, more than shadecurve fits", path.c_str(), records_max);
                m.records.push_back(record);
                values = 0;
                skip_line = true;
            }
        }
        if (c == '\n') {
            ++line;
            skip_line = false;
        }
    } while (c != EOF);
    bool broken = std::ferror(in) != 0;
    int saved = errno;
    std::fclose(in);
    if (broken) fail("cannot read %s: %s", path.c_str(), std::strerror(saved != 0 ? saved : EIO));
    if (m.records.empty()) fail("%s holds no complete record of seven numbers", path.c_str());
    return m;
}

Residuals residuals(const Measurements& measurements, const Params& params, int channel) {
    Residuals res;
    long double squares = 0;
    for (const Record& rec : measurements.records) {
        double y = channel <= 3 ? std::log(rec.bval[channel - 1]) - params.offset[channel - 1]
                                : std::log(((rec.aval[0] + rec.aval[1]) + rec.aval[2]) / 3);
        long double f = 0;
        for (int k = params.Npoly - 1; k >= 0; --k) f = f * static_cast<long double>(rec.r) + static_cast<long double>(params.coef[channel - 1][k]);
        double e = static_cast<double>((static_cast<long double>(y) - f) / std::numbers::ln2_v<long double>);
        if (!std::isfinite(e)) continue;
        ++res.points;
        squares += static_cast<long double>(e) * static_cast<long double>(e);
        if (std::fabs(e) > std::fabs(res.largest)) {
            res.largest = e;
            res.at = rec.r;
        }
    }
    if (res.points > 0) res.rms = static_cast<double>(sqrtl(squares / res.points));
    return res;
}

// One-sided Jacobi: rotate pairs of columns of the design matrix until all
// are orthogonal; the column norms are then its singular values.  It works
// on the matrix itself, not on the Gram matrix whose condition is the
// square, so long double resolves singular values down to about 1e-19 of
// the largest: condition numbers of the normal equations up to 1e38.
double normal_condition(const std::vector<double>& r, int Npoly, bool evenonly) {
    std::vector<int> powers;
    for (int k = 0; k < Npoly; ++k)
        if (!evenonly || k % 2 == 0) powers.push_back(k);
    std::size_t n = powers.size();
    std::size_t m = r.size();
    if (m < n) return HUGE_VAL;
    std::vector<long double> a(m * n);
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t i = 0; i < m; ++i) a[j * m + i] = powl(static_cast<long double>(r[i]), powers[j]);
    for (int sweep = 0; sweep < 60; ++sweep) {
        bool rotated = false;
        for (std::size_t p = 0; p + 1 < n; ++p) {
            for (std::size_t q = p + 1; q < n; ++q) {
                long double alpha = 0, beta = 0, gamma = 0;
                for (std::size_t i = 0; i < m; ++i) {
                    alpha += a[p * m + i] * a[p * m + i];
                    beta += a[q * m + i] * a[q * m + i];
                    gamma += a[p * m + i] * a[q * m + i];
                }
                if (gamma == 0 || fabsl(gamma) <= 1e-18L * sqrtl(alpha * beta)) continue;
                rotated = true;
                long double zeta = (beta - alpha) / (2 * gamma);
                long double t = (zeta >= 0 ? 1 : -1) / (fabsl(zeta) + sqrtl(1 + zeta * zeta));
                long double c = 1 / sqrtl(1 + t * t);
                long double s = c * t;
                for (std::size_t i = 0; i < m; ++i) {
                    long double x = a[p * m + i];
                    long double y = a[q * m + i];
                    a[p * m + i] = c * x - s * y;
                    a[q * m + i] = s * x + c * y;
                }
            }
        }
        if (!rotated) break;
    }
    long double largest = 0, smallest = HUGE_VALL;
    for (std::size_t j = 0; j < n; ++j) {
        long double norm = 0;
        for (std::size_t i = 0; i < m; ++i) norm += a[j * m + i] * a[j * m + i];
        norm = sqrtl(norm);
        if (norm > largest) largest = norm;
        if (norm < smallest) smallest = norm;
    }
    // Below the long double's resolution the smallest is noise.
    if (!(smallest > largest * 1e-19L)) return HUGE_VAL;
    long double ratio = largest / smallest;
    return static_cast<double>(ratio * ratio);
}
