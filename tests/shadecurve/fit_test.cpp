#include "shadecurve/fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A stop ends the process with status 0, which a test runner would count as
// a pass: so every exit is refused unless the run has finished or the stop
// was asked for in a death-test child.
bool stop_expected = false;
bool run_finished = false;

void refuse_unasked_exit() {
    if (stop_expected || run_finished) return;
    std::fputs("test program ended before its tests finished (a stop nobody asked for)\n",
               stderr);
    std::fflush(stderr);
    _exit(1);
}

// Runs f in a death-test child, where its stop is the expected end.
void run_to_stop(const std::function<void()>& f) {
    stop_expected = true;
    f();
}

constexpr double nan_v = std::numeric_limits<double>::quiet_NaN();
constexpr double inf_v = std::numeric_limits<double>::infinity();
// Fills storage outside the block a routine may touch.
constexpr double sentinel = -7777.25;

// A column-major matrix with 1-based access, every element preset.
struct Matrix {
    int ld;
    int cols;
    std::vector<double> v;
    Matrix(int ld_, int cols_, double fill = sentinel)
        : ld(ld_), cols(cols_), v(static_cast<std::size_t>(ld_ * cols_), fill) {}
    double& operator()(int i, int j) {
        return v[static_cast<std::size_t>((i - 1) + (j - 1) * ld)];
    }
    double* data() { return v.data(); }
};

// The rows given fill the leading block; the rest keeps `fill`.
Matrix from_rows(int ld, int cols, std::initializer_list<std::initializer_list<double>> rows,
                 double fill = sentinel) {
    Matrix m(ld, cols, fill);
    int i = 1;
    for (const auto& row : rows) {
        int j = 1;
        for (double x : row) m(i, j++) = x;
        ++i;
    }
    return m;
}

// Equal as the printed result sees it: same value, NaN matching NaN.
bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

const char singular[] = "^STOP singular matrix in gaussj\n$";
const char no_params[] = "^STOP lfit: no parameters to be fitted\n$";

// ---------------------------------------------------------------- funcs

// 1.1 is not a dyadic number, so its powers are inexact.  The expected
// values are the exact powers of the double nearest 1.1 rounded once to
// double (worked out with python3's fractions).  Powering in double
// precision misses eleven of them by an ulp or more (from the 8th power on).
TEST(Funcs, PowersAreRoundedOnlyWhenStored) {
    const double expected[20] = {
        0x1.0000000000000p+0, 0x1.199999999999ap+0, 0x1.35c28f5c28f5dp+0, 0x1.54bc6a7ef9db4p+0,
        0x1.76cf41f212d79p+0, 0x1.9c4a6223e186cp+0, 0x1.c585058dde7abp+0, 0x1.f2df1fb5a7ed7p+0,
        0x1.12611e3d82c2ap+1, 0x1.2dd13add43095p+1, 0x1.4bffc0c03023ep+1, 0x1.6d32eda034f44p+1,
        0x1.91b805636d732p+1, 0x1.b9e405ed5ecb8p+1, 0x1.e6146ceb81dfep+1, 0x1.0b5808b4baa19p+2,
        0x1.261409939a182p+2, 0x1.437c70ef29810p+2, 0x1.63d5af6d7a745p+2, 0x1.876b0dc539e66p+2};
    double terms[21];
    terms[20] = sentinel;
    const double x = 1.1;
    const int n = 20;
    funcs(x, terms, n);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(terms[i], expected[i]) << "power " << i;
    EXPECT_EQ(terms[20], sentinel);
}

// Beyond twenty terms: abscissae whose powers are all exact doubles, so the
// expected terms are the powers themselves, with no rounding to argue
// about; 3 stops at 3^33, the last power of three below 2^53.  Each basis
// is asked for 21 terms and for all of its terms, and nothing may be
// written past the last.
TEST(Funcs, LongBasesOfExactPowers) {
    struct Case {
        double x;
        std::vector<double> terms;
    };
    const Case cases[] = {
        {2.0,
         {0x1p0, 0x1p1, 0x1p2, 0x1p3, 0x1p4, 0x1p5, 0x1p6, 0x1p7, 0x1p8, 0x1p9,
          0x1p10, 0x1p11, 0x1p12, 0x1p13, 0x1p14, 0x1p15, 0x1p16, 0x1p17, 0x1p18, 0x1p19,
          0x1p20, 0x1p21, 0x1p22, 0x1p23, 0x1p24, 0x1p25, 0x1p26, 0x1p27, 0x1p28, 0x1p29,
          0x1p30, 0x1p31, 0x1p32, 0x1p33, 0x1p34, 0x1p35, 0x1p36, 0x1p37, 0x1p38, 0x1p39,
          0x1p40, 0x1p41, 0x1p42, 0x1p43, 0x1p44, 0x1p45, 0x1p46, 0x1p47, 0x1p48, 0x1p49}},
        {0.5,
         {0x1p-0, 0x1p-1, 0x1p-2, 0x1p-3, 0x1p-4, 0x1p-5, 0x1p-6, 0x1p-7, 0x1p-8, 0x1p-9,
          0x1p-10, 0x1p-11, 0x1p-12, 0x1p-13, 0x1p-14, 0x1p-15, 0x1p-16, 0x1p-17, 0x1p-18, 0x1p-19,
          0x1p-20, 0x1p-21, 0x1p-22, 0x1p-23, 0x1p-24, 0x1p-25, 0x1p-26, 0x1p-27, 0x1p-28, 0x1p-29,
          0x1p-30, 0x1p-31, 0x1p-32, 0x1p-33, 0x1p-34, 0x1p-35, 0x1p-36, 0x1p-37, 0x1p-38, 0x1p-39,
          0x1p-40, 0x1p-41, 0x1p-42, 0x1p-43, 0x1p-44, 0x1p-45, 0x1p-46, 0x1p-47, 0x1p-48, 0x1p-49}},
        {-1.0,
         {1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1,
          -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1}},
        {3.0,
         {1, 3, 9, 27, 81, 243,
          729, 2187, 6561, 19683, 59049, 177147,
          531441, 1594323, 4782969, 14348907, 43046721, 129140163,
          387420489, 1162261467, 3486784401, 10460353203, 31381059609, 94143178827,
          282429536481, 847288609443, 2541865828329, 7625597484987, 22876792454961, 68630377364883,
          205891132094649, 617673396283947, 1853020188851841, 5559060566555523}},
    };
    for (const Case& c : cases) {
        for (const std::size_t n : {std::size_t{21}, c.terms.size()}) {
            SCOPED_TRACE("x = " + std::to_string(c.x) + ", nterm " + std::to_string(n));
            std::vector<double> terms(n + 1, sentinel);
            const int nterm = static_cast<int>(n);
            funcs(c.x, terms.data(), nterm);
            for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(terms[i], c.terms[i]) << "power " << i;
            EXPECT_EQ(terms[n], sentinel);
        }
    }
}

TEST(Funcs, SpecialAbscissae) {
    struct Case {
        double x;
        std::vector<double> terms;
    };
    const Case cases[] = {
        {0.0, {1, 0, 0, 0, 0}},
        {-2.0, {1, -2, 4, -8, 16, -32}},
        // The zeroth power is 1 for every abscissa, even where x^0 is undefined.
        {nan_v, {1, nan_v, nan_v, nan_v}},
        {inf_v, {1, inf_v, inf_v, inf_v}},
        {-inf_v, {1, -inf_v, inf_v, -inf_v}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("x = " + std::to_string(c.x));
        std::vector<double> terms(c.terms.size(), sentinel);
        const int n = static_cast<int>(c.terms.size());
        funcs(c.x, terms.data(), n);
        for (std::size_t i = 0; i < terms.size(); ++i)
            EXPECT_TRUE(same(terms[i], c.terms[i])) << "term " << i + 1 << ": " << terms[i];
    }
}

TEST(Funcs, NoTermsWritesNothing) {
    for (int n : {0, -3}) {
        double terms[2] = {sentinel, sentinel};
        funcs(2.0, terms, n);
        EXPECT_EQ(terms[0], sentinel);
        EXPECT_EQ(terms[1], sentinel);
    }
}

// ---------------------------------------------------------------- gaussj

// Among pivot candidates of equal magnitude the last one met wins.  For
// ((3,1),(1,3)) with right-hand side (1,1) the exact solution is (1/4, 1/4);
// pivoting first at (2,2) gives x2 one rounding of 1/3 and x1 two, so x1
// lands an ulp above 1/4 and x2 one below (pivoting first at (1,1) would
// swap them).  Worked out by rounding every step with python3's fractions.
TEST(Gaussj, EqualMagnitudesPivotOnTheLastCandidate) {
    struct Case {
        const char* name;
        double a11, a12, a21, a22, b1, b2;
        double i11, i12, i21, i22, x1, x2;
    };
    const Case cases[] = {
        {"((1,1),(1,-1))", 1, 1, 1, -1, 3, 1, 0.5, 0.5, 0.5, -0.5, 2, 1},
        {"((3,1),(1,3))", 3, 1, 1, 3, 1, 1, 0.375, -0.125, -0.125, 0.375,
         0x1.0000000000001p-2, 0x1.fffffffffffffp-3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix a = from_rows(2, 2, {{c.a11, c.a12}, {c.a21, c.a22}});
        Matrix b = from_rows(2, 1, {{c.b1}, {c.b2}});
        const int n = 2, ld = 2, m = 1;
        gaussj(a.data(), n, ld, b.data(), m);
        EXPECT_EQ(a(1, 1), c.i11);
        EXPECT_EQ(a(1, 2), c.i12);
        EXPECT_EQ(a(2, 1), c.i21);
        EXPECT_EQ(a(2, 2), c.i22);
        EXPECT_EQ(b(1, 1), c.x1);
        EXPECT_EQ(b(2, 1), c.x2);
    }
}

// The largest element sits at (3,1), so rows are exchanged and the inverse
// has to be unscrambled.  Exact inverse and solutions by cofactors
// (determinant 25); storage beyond the 3 x 3 block and the two right-hand
// sides must keep its sentinel.
TEST(Gaussj, InvertsAndSolvesWithRowExchanges) {
    Matrix a = from_rows(4, 4, {{0, 2, 1}, {1, 0, 3}, {4, 1, 0}});
    Matrix b = from_rows(4, 3, {{1, 2}, {2, 0}, {3, -1}});
    const int n = 3, ld = 4, m = 2;
    gaussj(a.data(), n, ld, b.data(), m);
    const double inverse[3][3] = {{-3, 1, 6}, {12, -4, 1}, {1, 8, -2}};
    const double solution[3][2] = {{17, -12}, {7, 23}, {11, 4}};
    for (int i = 1; i <= 3; ++i) {
        for (int j = 1; j <= 3; ++j) EXPECT_DOUBLE_EQ(a(i, j), inverse[i - 1][j - 1] / 25);
        for (int j = 1; j <= 2; ++j) EXPECT_DOUBLE_EQ(b(i, j), solution[i - 1][j - 1] / 25);
        EXPECT_EQ(a(4, i), sentinel);
        EXPECT_EQ(a(i, 4), sentinel);
        EXPECT_EQ(b(4, i), sentinel);
        EXPECT_EQ(b(i, 3), sentinel);
    }
}

TEST(Gaussj, NoRightHandSideInvertsOnly) {
    for (int m : {0, -1}) {
        Matrix a = from_rows(2, 2, {{1, 1}, {1, -1}});
        Matrix b = from_rows(2, 1, {{3}, {1}});
        const int n = 2, ld = 2;
        gaussj(a.data(), n, ld, b.data(), m);
        EXPECT_EQ(a(1, 1), 0.5);
        EXPECT_EQ(a(2, 2), -0.5);
        EXPECT_EQ(b(1, 1), 3);
        EXPECT_EQ(b(2, 1), 1);
    }
}

// The reduction is applied to every other row, also where the factor is
// zero, so a non-finite right-hand side reaches every solution through
// 0*Inf and 0*NaN even when the matrix is diagonal.
TEST(Gaussj, NonFiniteRightHandSideReachesEverySolution) {
    struct Case {
        double b1, x1, x2;
    };
    const Case cases[] = {{nan_v, nan_v, nan_v}, {inf_v, inf_v, nan_v}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.b1);
        Matrix a = from_rows(2, 2, {{2, 0}, {0, 4}});
        Matrix b = from_rows(2, 1, {{c.b1}, {1}});
        const int n = 2, ld = 2, m = 1;
        gaussj(a.data(), n, ld, b.data(), m);
        EXPECT_EQ(a(1, 1), 0.5);
        EXPECT_EQ(a(2, 2), 0.25);
        EXPECT_TRUE(same(b(1, 1), c.x1)) << b(1, 1);
        EXPECT_TRUE(same(b(2, 1), c.x2)) << b(2, 1);
    }
}

TEST(Gaussj, NoOrderTouchesNothing) {
    for (int n : {0, -1}) {
        // A matrix that would stop the solver if it were looked at.
        Matrix a = from_rows(2, 2, {{nan_v, 0}, {0, nan_v}});
        Matrix b = from_rows(2, 1, {{3}, {1}});
        const int ld = 2, m = 1;
        gaussj(a.data(), n, ld, b.data(), m);
        EXPECT_TRUE(std::isnan(a(1, 1)));
        EXPECT_EQ(a(1, 2), 0);
        EXPECT_EQ(b(1, 1), 3);
        EXPECT_EQ(b(2, 1), 1);
    }
}

TEST(GaussjDeathTest, SingularSystemsStop) {
    struct Case {
        const char* name;
        int n;
        std::vector<double> columns;
    };
    const Case cases[] = {
        // Rank one: the second pivot is an exact zero.
        {"((1,2),(2,4))", 2, {1, 2, 2, 4}},
        // Every candidate is 0; the last one qualifies and is the zero pivot.
        {"all zero", 2, {0, 0, 0, 0}},
        // No candidate at all in the first step.
        {"(NaN)", 1, {nan_v}},
        // The first step pivots at (2,1); what is left for the second is NaN.
        {"((1,1),(1,NaN))", 2, {1, 1, 1, nan_v}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto solve = [&c] {
            std::vector<double> a = c.columns;
            double b[2] = {1, 1};
            const int one = 1;
            gaussj(a.data(), c.n, c.n, b, one);
        };
        EXPECT_EXIT(run_to_stop(solve), testing::ExitedWithCode(0), singular);
    }
}

TEST(GaussjDeathTest, OrderAboveFiftyIsRefused) {
    for (int n : {50, 51}) {
        Matrix a(n, n, 0.0);
        Matrix b(n, 1, 1.0);
        for (int i = 1; i <= n; ++i) a(i, i) = 2;
        const int m = 1;
        if (n == 50) {
            gaussj(a.data(), n, n, b.data(), m);
            EXPECT_EQ(a(1, 1), 0.5);
            EXPECT_EQ(a(50, 50), 0.5);
            EXPECT_EQ(a(50, 1), 0);
            EXPECT_EQ(b(50, 1), 0.5);
        } else {
            EXPECT_EXIT(run_to_stop([&] { gaussj(a.data(), n, n, b.data(), m); }),
                        testing::ExitedWithCode(0), "^STOP gaussj: nmat above 50\n$");
        }
    }
}

// ---------------------------------------------------------------- covsrt

TEST(Covsrt, SpreadsTheFittedBlockToTheCoefficients) {
    // Coefficients 1, 3 and 4 are fitted (any nonzero flag), as numbers 1, 2
    // and 3; block element (p, q) holds 10p + q, the rest of the 4 x 4 block
    // holds leftovers of the solve, and row and column 5 are not ours.
    Matrix c(5, 5, sentinel);
    for (int i = 1; i <= 4; ++i)
        for (int j = 1; j <= 4; ++j) c(i, j) = (i <= 3 && j <= 3) ? 10 * i + j : 99;
    const int fitflag[4] = {1, 0, -2, 1};
    const int ld = 5, ncoef = 4, nfit = 3;
    covsrt(c.data(), ld, ncoef, fitflag, nfit);
    const int number[5] = {0, 1, 0, 2, 3};  // fitted number of coefficient l, 0 when held
    for (int i = 1; i <= 4; ++i)
        for (int j = 1; j <= 4; ++j) {
            const double expected =
                (number[i] == 0 || number[j] == 0) ? 0.0 : 10 * number[i] + number[j];
            EXPECT_EQ(c(i, j), expected) << "(" << i << "," << j << ")";
        }
    for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(c(5, i), sentinel);
        EXPECT_EQ(c(i, 5), sentinel);
    }
}

TEST(Covsrt, AllFittedLeavesCovarAsItWas) {
    Matrix c(3, 3);
    for (std::size_t i = 0; i < c.v.size(); ++i) c.v[i] = static_cast<double>(i) + 0.5;
    const std::vector<double> before = c.v;
    const int fitflag[3] = {1, 1, 1};
    const int ld = 3, ncoef = 3, nfit = 3;
    covsrt(c.data(), ld, ncoef, fitflag, nfit);
    EXPECT_EQ(c.v, before);
}

// ---------------------------------------------------------------- lfit

// One coefficient of the power basis: the weighted mean, with weights 1,
// 1/4, 1: coef = 22/9, covariance 4/9, chi-square 41/9, each the double
// nearest the fraction.
TEST(Lfit, OneCoefficientIsTheWeightedMean) {
    const double x[3] = {1, 2, 3}, y[3] = {1, 2, 4}, s[3] = {1, 2, 1};
    double coef[1] = {123};
    const int fitflag[1] = {1};
    Matrix covar(1, 1, nan_v);
    double chisq = nan_v;
    const int ndat = 3, ncoef = 1, ld = 1;
    lfit(x, y, s, ndat, coef, fitflag, ncoef, covar.data(), ld, chisq, funcs);
    EXPECT_EQ(coef[0], 22.0 / 9.0);
    EXPECT_EQ(covar(1, 1), 4.0 / 9.0);
    EXPECT_EQ(chisq, 41.0 / 9.0);
}

// A radial fall-off measured at 21 radii, noisier at the centre and at the
// edge (sigma 0.5 and 2).  The expected coefficients, covariances and
// chi-squares are the exact least-squares solution for these doubles,
// solved in rational arithmetic with python3's fractions and rounded to
// 17 digits; the fit must agree far below the 8 digits that are printed.
TEST(Lfit, AgreesWithTheExactSolutionOnAMeasuredFallOff) {
    const double x[21] = {0.00, 0.05, 0.10, 0.15, 0.20, 0.25, 0.30, 0.35, 0.40, 0.45, 0.50,
                          0.55, 0.60, 0.65, 0.70, 0.75, 0.80, 0.85, 0.90, 0.95, 1.00};
    const double y[21] = {-0.02077, -0.01934, -0.02419, -0.02888, -0.03698, -0.04298,
                          -0.04914, -0.06340, -0.07596, -0.09505, -0.11382, -0.13630,
                          -0.16655, -0.18673, -0.21879, -0.25335, -0.29823, -0.34075,
                          -0.38490, -0.43502, -0.48908};
    const double s[21] = {0.5, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0,
                          1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 2.0, 2.0, 2.0, 2.0};
    struct Case {
        const char* name;
        int ncoef;
        std::vector<int> fitflag;
        std::vector<double> coef;
        double chisq;
        std::vector<std::vector<double>> covar;
    };
    const Case cases[] = {
        {"even powers of six",
         6,
         {1, 0, 1, 0, 1, 0},
         {-0.02015186087181871, 0.0, -0.34644817893073837, 0.0, -0.1270968495979311, 0.0},
         0.00010222819362538872,
         {{0.11043373632923288, 0.0, -0.5438171096542186, 0.0, 0.5200989546691372, 0.0},
          {0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
          {-0.5438171096542186, 0.0, 6.30792487189134, 0.0, -7.740685684459532, 0.0},
          {0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
          {0.5200989546691372, 0.0, -7.740685684459532, 0.0, 10.859680620920011, 0.0},
          {0.0, 0.0, 0.0, 0.0, 0.0, 0.0}}},
        {"all powers of four",
         4,
         {1, 1, 1, 1},
         {-0.020460151880965793, -0.01345065889495833, -0.23598955189253498,
          -0.2205505944556758},
         8.780598381821275e-05,
         {{0.20892194658582827, -1.5899350207439573, 3.24455640647467, -1.9363028854338158},
          {-1.5899350207439573, 28.335439104166106, -75.00553177000572, 51.2283592668205},
          {3.24455640647467, -75.00553177000572, 217.6375963507521, -157.31336235874042},
          {-1.9363028854338158, 51.2283592668205, -157.31336235874042, 118.36546102909723}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> coef(static_cast<std::size_t>(c.ncoef), 0.0);
        Matrix covar(20, 20, nan_v);
        double chisq = 0;
        const int ndat = 21, ld = 20;
        lfit(x, y, s, ndat, coef.data(), c.fitflag.data(), c.ncoef, covar.data(), ld, chisq,
             funcs);
        const double rel = 1e-10;
        for (int l = 1; l <= c.ncoef; ++l) {
            const double want = c.coef[static_cast<std::size_t>(l - 1)];
            EXPECT_NEAR(coef[static_cast<std::size_t>(l - 1)], want, rel * std::fabs(want))
                << "coef " << l;
            for (int m = 1; m <= c.ncoef; ++m) {
                const double cw =
                    c.covar[static_cast<std::size_t>(l - 1)][static_cast<std::size_t>(m - 1)];
                EXPECT_NEAR(covar(l, m), cw, rel * std::fabs(cw)) << "covar " << l << "," << m;
            }
        }
        EXPECT_NEAR(chisq, c.chisq, 1e-9 * c.chisq);
    }
}

// Bit for bit: the expected values come from a model of these steps in
// exact rational arithmetic (python3's fractions) that rounds every
// intermediate result to a 64-bit significand and every stored value to
// double.  The data were picked so that rounding any single one of the
// weight, sigma squared, the adjusted ordinate, the weighted basis value,
// a basis power, a pivot reciprocal, a reduction product, the model sum or
// the residual to double changes at least one bit of the result.  (The
// inverse that gaussj leaves is not exactly symmetric.)
TEST(Lfit, RoundsToDoubleOnlyWhenStoring) {
    const double x[6] = {0.24, 0.42, 0.7, 0.77, 1.16, 1.28};
    const double y[6] = {1.13, 1.25, 1.57, 1.64, 2.15, 2.28};
    const double s[6] = {1.5, 0.5, 1.1, 1.4, 0.8, 1.7};
    double coef[4] = {0, 0.3, 0, 0};
    const int fitflag[4] = {1, 0, 1, 1};
    Matrix covar(4, 4, nan_v);
    double chisq = 0;
    const int ndat = 6, ncoef = 4, ld = 4;
    lfit(x, y, s, ndat, coef, fitflag, ncoef, covar.data(), ld, chisq, funcs);
    const double want_coef[4] = {0x1.f424d035cf272p-1, 0x1.3333333333333p-2,
                                 0x1.002c0fe85f3adp+0, -0x1.58e3475db72b6p-2};
    const double want_covar[4][4] = {
        {0x1.18132fe07fa5fp+0, 0, -0x1.9c628815cbbd1p+2, 0x1.3230a302ade23p+2},
        {0, 0, 0, 0},
        {-0x1.9c628815cbbd2p+2, 0, 0x1.766a16f5f1f9ap+5, -0x1.1e9edf3d9cad7p+5},
        {0x1.3230a302ade24p+2, 0, -0x1.1e9edf3d9cad7p+5, 0x1.bb68cf40f179ep+4}};
    for (int l = 1; l <= 4; ++l) {
        EXPECT_EQ(coef[l - 1], want_coef[l - 1]) << "coef " << l;
        for (int m = 1; m <= 4; ++m)
            EXPECT_EQ(covar(l, m), want_covar[l - 1][m - 1]) << "covar " << l << "," << m;
    }
    EXPECT_EQ(chisq, 0x1.41c7211dbb5cdp-11);
}

// Data shared by the held-coefficient and non-finite cases: coefficient 2 is
// held at 0.75 (its free fit would give 1.37), 1 and 3 fitted with flags -1
// and 2.  Expected values are the exact solution of the reduced problem,
// solved with python3's fractions.
struct HeldFit {
    double x[5] = {0.0, 0.5, 1.0, 1.5, 2.0};
    double y[5] = {1.1, 1.9, 3.2, 4.1, 6.3};
    double s[5] = {1.0, 0.5, 1.0, 2.0, 1.0};
    int fitflag[3] = {-1, 0, 2};
    double coef[3] = {0, 0.75, 0};
    Matrix covar{4, 4, nan_v};
    double chisq = 0;

    void run() {
        const int ndat = 5, ncoef = 3, ld = 4;
        lfit(x, y, s, ndat, coef, fitflag, ncoef, covar.data(), ld, chisq, funcs);
    }
};

TEST(Lfit, HeldCoefficientIsSubtractedAndKept) {
    HeldFit f;
    f.covar(4, 1) = f.covar(1, 4) = f.covar(4, 4) = sentinel;  // outside the 3 x 3 block
    f.run();
    EXPECT_EQ(f.coef[1], 0.75);
    EXPECT_NEAR(f.coef[0], 1.2970437017994858, 1e-14);
    EXPECT_NEAR(f.coef[2], 0.8823136246786631, 1e-14);
    EXPECT_NEAR(f.chisq, 0.13658354755784075, 1e-14);
    EXPECT_NEAR(f.covar(1, 1), 0.20308483290488433, 1e-15);
    EXPECT_NEAR(f.covar(1, 3), -0.07197943444730077, 1e-15);
    EXPECT_NEAR(f.covar(3, 1), -0.07197943444730077, 1e-15);
    EXPECT_NEAR(f.covar(3, 3), 0.07952013710368466, 1e-15);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(f.covar(2, i), 0.0);
        EXPECT_EQ(f.covar(i, 2), 0.0);
    }
    EXPECT_EQ(f.covar(4, 1), sentinel);
    EXPECT_EQ(f.covar(1, 4), sentinel);
    EXPECT_EQ(f.covar(4, 4), sentinel);

    // What the fitted entries hold on entry does not matter, to the bit.
    HeldFit g;
    g.coef[0] = nan_v;
    g.coef[2] = 1e300;
    g.run();
    for (int l = 0; l < 3; ++l) EXPECT_EQ(g.coef[l], f.coef[l]);
    EXPECT_EQ(g.chisq, f.chisq);
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) EXPECT_EQ(g.covar(i, j), f.covar(i, j));
}

// An infinite or NaN ordinate reaches only the right-hand side: the
// covariance is that of the clean data, bit for bit, while the fitted
// coefficients and the chi-square come out non-finite, with no stop.
TEST(Lfit, NonFiniteOrdinateSparesTheCovariance) {
    HeldFit clean;
    clean.run();
    for (double bad : {nan_v, inf_v, -inf_v}) {
        SCOPED_TRACE(bad);
        HeldFit f;
        f.y[2] = bad;
        f.run();
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 3; ++j) EXPECT_EQ(f.covar(i, j), clean.covar(i, j));
        EXPECT_FALSE(std::isfinite(f.coef[0]));
        EXPECT_FALSE(std::isfinite(f.coef[2]));
        EXPECT_EQ(f.coef[1], 0.75);
        EXPECT_FALSE(std::isfinite(f.chisq));
    }
}

// A basis that logs its calls, to see how lfit walks the data.
std::vector<std::pair<double, int>> basis_calls;
void logging_basis(const double& xval, double* terms, const int& nterm) {
    basis_calls.emplace_back(xval, nterm);
    funcs(xval, terms, nterm);
}

TEST(Lfit, EvaluatesTheBasisOncePerPointInEachPass) {
    const double x[3] = {0.5, 2, 1}, y[3] = {1, 3, 2}, s[3] = {1, 1, 1};
    double coef[2] = {0, 0};
    const int fitflag[2] = {1, 1};
    Matrix covar(2, 2);
    double chisq = 0;
    const int ndat = 3, ncoef = 2, ld = 2;
    basis_calls.clear();
    lfit(x, y, s, ndat, coef, fitflag, ncoef, covar.data(), ld, chisq, logging_basis);
    const std::vector<std::pair<double, int>> expected = {{0.5, 2}, {2, 2}, {1, 2},
                                                          {0.5, 2}, {2, 2}, {1, 2}};
    EXPECT_EQ(basis_calls, expected);
}

// Basis value l is 1 at abscissa l and 0 elsewhere: a diagonal system of
// any order, for the limit of the work arrays.
void indicator_basis(const double& xval, double* terms, const int& nterm) {
    for (int l = 1; l <= nterm; ++l) terms[l - 1] = (xval == l) ? 1.0 : 0.0;
}

TEST(LfitDeathTest, FiftyCoefficientsFitAndFiftyOneAreRefused) {
    double x[51], y[51], s[51], coef[51];
    int fitflag[51];
    for (int i = 0; i < 51; ++i) {
        x[i] = i + 1;
        y[i] = 0.5 * (i + 1);
        s[i] = 1;
        coef[i] = 0;
        fitflag[i] = 1;
    }
    Matrix covar(51, 51, 0.0);
    double chisq = -1;
    const int fifty = 50, fifty_one = 51, ld = 51;
    lfit(x, y, s, fifty, coef, fitflag, fifty, covar.data(), ld, chisq, indicator_basis);
    EXPECT_EQ(coef[0], 0.5);
    EXPECT_EQ(coef[49], 25);
    EXPECT_EQ(covar(50, 50), 1);
    EXPECT_EQ(chisq, 0);
    EXPECT_EXIT(run_to_stop([&] {
                    lfit(x, y, s, fifty_one, coef, fitflag, fifty_one, covar.data(), ld, chisq,
                         indicator_basis);
                }),
                testing::ExitedWithCode(0), "^STOP lfit: ncoef above 50\n$");
}

TEST(LfitDeathTest, NothingToFitOrSingularStops) {
    struct Case {
        const char* name;
        std::vector<double> x;
        int ndat;
        std::vector<int> fitflag;
        int ncoef;
        const char* message;
    };
    const Case cases[] = {
        {"ncoef 0", {1, 2}, 2, {1}, 0, no_params},
        {"ncoef -1", {1, 2}, 2, {1}, -1, no_params},
        {"every coefficient held", {1, 2}, 2, {0, 0}, 2, no_params},
        // An all-zero normal matrix: the zero-pivot stop.
        {"ndat 0", {1, 2}, 0, {1, 1}, 2, singular},
        {"ndat -1", {1, 2}, -1, {1}, 1, singular},
        // Normal matrix ((3,3),(3,3)), exactly singular after one step.
        {"three points at abscissa 1", {1, 1, 1}, 3, {1, 1}, 2, singular},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto fit = [&c] {
            const std::vector<double> y(c.x.size(), 1.0), s(c.x.size(), 1.0);
            double coef[2] = {0, 0};
            Matrix covar(2, 2);
            double chisq = 0;
            const int ld = 2;
            lfit(c.x.data(), y.data(), s.data(), c.ndat, coef, c.fitflag.data(), c.ncoef,
                 covar.data(), ld, chisq, funcs);
        };
        EXPECT_EXIT(run_to_stop(fit), testing::ExitedWithCode(0), c.message);
    }
}

// ------------------------------------------------- against the literal steps

// The fit and the power basis stepped literally, one coefficient index at
// a time, every extended-precision intermediate a long double and every
// store a cast: the yardstick of the faster loops in fit.cpp, which must
// give the same bits.
using ext = long double;

void model_funcs(const double& xval, double* terms, const int& nterm) {
    for (int i = 1; i <= nterm; ++i) {
        const unsigned expo = static_cast<unsigned>(i - 1);
        ext base = xval;
        ext result = (expo & 1U) != 0 ? base : 1.0L;
        for (unsigned bits = expo >> 1; bits != 0; bits >>= 1) {
            base = base * base;
            if ((bits & 1U) != 0) result = result * base;
        }
        terms[i - 1] = static_cast<double>(result);
    }
}

void model_lfit(const double* xdat, const double* ydat, const double* sigdat, int ndat,
                double* coef, const int* fitflag, int ncoef, double* covar, int ld,
                double& chisq, basis_fn basis) {
    double basisval[Nwork_max], normrhs[Nwork_max];
    const auto at = [&](int i, int j) -> double& { return covar[(i - 1) + (j - 1) * ld]; };
    int nfit = 0;
    for (int l = 1; l <= ncoef; ++l)
        if (fitflag[l - 1] != 0) ++nfit;
    for (int j = 1; j <= nfit; ++j) {
        for (int k = 1; k <= nfit; ++k) at(j, k) = 0.0;
        normrhs[j - 1] = 0.0;
    }
    for (int i = 1; i <= ndat; ++i) {
        basis(xdat[i - 1], basisval, ncoef);
        ext yadj = ydat[i - 1];
        if (nfit < ncoef)
            for (int l = 1; l <= ncoef; ++l)
                if (fitflag[l - 1] == 0) yadj = yadj - static_cast<ext>(coef[l - 1]) * basisval[l - 1];
        const ext wgt = 1.0L / (static_cast<ext>(sigdat[i - 1]) * sigdat[i - 1]);
        int j = 0;
        for (int l = 1; l <= ncoef; ++l) {
            if (fitflag[l - 1] == 0) continue;
            ++j;
            const ext wterm = basisval[l - 1] * wgt;
            int k = 0;
            for (int m = 1; m <= l; ++m) {
                if (fitflag[m - 1] == 0) continue;
                ++k;
                at(j, k) = static_cast<double>(at(j, k) + wterm * basisval[m - 1]);
            }
            normrhs[j - 1] = static_cast<double>(normrhs[j - 1] + yadj * wterm);
        }
    }
    for (int j = 2; j <= nfit; ++j)
        for (int k = 1; k <= j - 1; ++k) at(k, j) = at(j, k);
    const int one = 1;
    gaussj(covar, nfit, ld, normrhs, one);
    int j = 0;
    for (int l = 1; l <= ncoef; ++l)
        if (fitflag[l - 1] != 0) coef[l - 1] = normrhs[j++];
    chisq = 0.0;
    for (int i = 1; i <= ndat; ++i) {
        basis(xdat[i - 1], basisval, ncoef);
        ext model = 0.0L;
        for (int l = 1; l <= ncoef; ++l) model = model + static_cast<ext>(coef[l - 1]) * basisval[l - 1];
        const ext term = (ydat[i - 1] - model) / sigdat[i - 1];
        chisq = static_cast<double>(chisq + term * term);
    }
    covsrt(covar, ld, ncoef, fitflag, nfit);
}

// Bits of a double drawn across the whole range of magnitudes, both signs.
double any_double(std::mt19937_64& draw) {
    for (;;) {
        const std::uint64_t bits = draw();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        if (std::isfinite(v)) return v;
    }
}

// The grouped squares of funcs's bases of up to twenty terms, the ones the
// driver asks for, against every power formed afresh.  Longer bases are
// held to exact powers above.
TEST(Funcs, SameBitsAsTheLiteralSteps) {
    std::mt19937_64 draw(11);
    std::uniform_real_distribution<double> near_one(-2.0, 2.0);
    std::vector<double> xs = {0.0, -0.0, 1.0, -1.0, 1.1, 0.9999999999999999, 2.0, 1e-300,
                              1e300, nan_v, inf_v, -inf_v, 4.9e-324};
    for (int k = 0; k < 4000; ++k) xs.push_back(k % 2 == 0 ? near_one(draw) : any_double(draw));
    for (const double x : xs) {
        for (int n = 0; n <= 20; ++n) {
            double got[Nwork_max + 1], want[Nwork_max + 1];
            for (int i = 0; i <= Nwork_max; ++i) got[i] = want[i] = sentinel;
            funcs(x, got, n);
            model_funcs(x, want, n);
            for (int i = 0; i <= Nwork_max; ++i)
                ASSERT_EQ(std::memcmp(&got[i], &want[i], sizeof(double)), 0)
                    << "x = " << x << ", nterm " << n << ", term " << i + 1 << ": " << got[i]
                    << " against " << want[i];
        }
    }
}

// A basis other than the powers, so that lfit's loops are held to the
// steps whatever fills basisval.
void trig_basis(const double& xval, double* terms, const int& nterm) {
    for (int l = 1; l <= nterm; ++l) terms[l - 1] = std::cos(l * xval) + 0.25 * l;
}

TEST(Lfit, SameBitsAsTheLiteralSteps) {
    std::mt19937_64 draw(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int trial = 0; trial < 400; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        const int ncoef = trial < 40 ? 1 + trial % 20 : 1 + static_cast<int>(draw() % Nwork_max);
        const int ld = ncoef + static_cast<int>(draw() % 3);
        std::vector<int> fitflag(static_cast<std::size_t>(ncoef));
        const int pattern = trial % 4;
        for (int l = 0; l < ncoef; ++l) {
            int& flag = fitflag[static_cast<std::size_t>(l)];
            if (pattern == 0) {
                flag = 1;  // all fitted
            } else if (pattern == 1) {
                flag = l % 2 == 0;  // the even powers only
            } else {
                // about two in three fitted, with the flags -2 and 3
                flag = draw() % 3 == 0 ? 0 : draw() % 2 == 0 ? -2 : 3;
            }
        }
        fitflag[static_cast<std::size_t>(draw() % static_cast<unsigned>(ncoef))] = 1;
        const int ndat = 3 * ncoef + static_cast<int>(draw() % 200);
        std::vector<double> x(static_cast<std::size_t>(ndat)), y(x.size()), s(x.size());
        const double span = trial % 3 == 0 ? 1.5 : 1.0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            x[i] = span * unit(draw);
            y[i] = std::log(1.0 - 0.3 * x[i] * x[i]) + 0.01 * (unit(draw) - 0.5);
            s[i] = trial % 5 == 0 ? 1.0 : 0.05 + unit(draw);
        }
        if (trial % 7 == 3) y[x.size() / 2] = nan_v;
        std::vector<double> coef(static_cast<std::size_t>(ncoef)), want_coef(coef.size());
        for (std::size_t l = 0; l < coef.size(); ++l) coef[l] = want_coef[l] = unit(draw) - 0.5;
        Matrix covar(ld, ncoef, sentinel), want_covar(ld, ncoef, sentinel);
        double chisq = sentinel, want_chisq = sentinel;
        const basis_fn basis = trial % 6 == 5 ? trig_basis : funcs;
        lfit(x.data(), y.data(), s.data(), ndat, coef.data(), fitflag.data(), ncoef,
             covar.data(), ld, chisq, basis);
        model_lfit(x.data(), y.data(), s.data(), ndat, want_coef.data(), fitflag.data(), ncoef,
                   want_covar.data(), ld, want_chisq, basis == funcs ? model_funcs : basis);
        ASSERT_EQ(std::memcmp(coef.data(), want_coef.data(), coef.size() * sizeof(double)), 0);
        ASSERT_EQ(std::memcmp(covar.data(), want_covar.data(), covar.v.size() * sizeof(double)), 0);
        ASSERT_EQ(std::memcmp(&chisq, &want_chisq, sizeof chisq), 0) << chisq << " against " << want_chisq;
    }
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    std::atexit(refuse_unasked_exit);
    const int status = RUN_ALL_TESTS();
    run_finished = true;
    return status;
}
