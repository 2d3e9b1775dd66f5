// Linear least squares by the normal equations, solved by Gauss-Jordan
// elimination with full pivoting.
//
// Sums, quotients and products are carried in long double (the x87 64-bit
// significand) and rounded to double only when stored into an array or a
// real argument, each rounding written out as a static_cast.  The order of
// every operation is the order of the formulas: the printed digits depend
// on it.
#include "shadecurve/fit.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "shadecurve/records/records.h"

namespace {

using ext = long double;

static_assert(Nwork_max == 50, "the refusal messages name the limit");

// Element (i, j), 1-based, of a column-major matrix with leading dimension ld.
double& at(double* a, int ld, int i, int j) {
    return a[static_cast<std::ptrdiff_t>(i - 1) +
             static_cast<std::ptrdiff_t>(j - 1) * static_cast<std::ptrdiff_t>(ld)];
}

constexpr const char* singular = "singular matrix in gaussj";

[[noreturn]] void stop(const char* message) {
    stop_with_message(message, std::strlen(message));
}

void swap_rows(double* a, int ld, int r1, int r2, int ncols) {
    for (int l = 1; l <= ncols; ++l) {
        const double t = at(a, ld, r1, l);
        at(a, ld, r1, l) = at(a, ld, r2, l);
        at(a, ld, r2, l) = t;
    }
}

void swap_cols(double* a, int ld, int c1, int c2, int nrows) {
    for (int l = 1; l <= nrows; ++l) {
        const double t = at(a, ld, l, c1);
        at(a, ld, l, c1) = at(a, ld, l, c2);
        at(a, ld, l, c2) = t;
    }
}

}  // namespace

// The normal equations of the fitted coefficients are accumulated point by
// point, so memory does not grow with ndat; the chi-square pass evaluates
// the basis again rather than keeping the values of every point.  A held
// coefficient's term is taken off the ordinate before accumulation and
// comes back in through the model value of the chi-square.
//
// The lower triangle is summed in a packed array of its own, row j
// holding the products with the fitted basis values 1..j side by side, and
// moved into covar once every point is in: each element still takes the
// same sums in the same order of points, each rounded once when stored, so
// covar ends with the same bits as if it had been summed in place, and
// the innermost loop walks plain arrays.  Rows are taken two at a time, each
// basis value loaded once for the products of both: the x87 work of an
// element is then a multiply, an add and the store that rounds it to
// double.
void lfit(const double* xdat, const double* ydat, const double* sigdat, const int& ndat,
          double* coef, const int* fitflag, const int& ncoef, double* covar,
          const int& ldcovar, double& chisq, basis_fn basis) {
    double basisval[Nwork_max];
    double normrhs[Nwork_max];
    int fitted[Nwork_max];                       // coefficient index of each fitted number
    double fitval[Nwork_max];                    // basis values of the fitted coefficients
    double lower[Nwork_max * (Nwork_max + 1) / 2];  // rows 1..nfit of the lower triangle

    // Refused before fitflag is read: the basis fills ncoef entries of basisval.
    if (ncoef > Nwork_max) stop("lfit: ncoef above 50");
    const int n = ncoef;
    const int ld = ldcovar;
    int nfit = 0;
    for (int l = 1; l <= n; ++l)
        if (fitflag[l - 1] != 0) fitted[nfit++] = l - 1;
    if (nfit == 0) stop("lfit: no parameters to be fitted");
    const bool some_held = nfit < n;
    const int packed = nfit * (nfit + 1) / 2;

    for (int p = 0; p < packed; ++p) lower[p] = 0.0;
    for (int j = 1; j <= nfit; ++j) normrhs[j - 1] = 0.0;

    const int points = ndat;
    for (int i = 1; i <= points; ++i) {
        basis(xdat[i - 1], basisval, ncoef);
        ext yadj = ydat[i - 1];
        const double* value = basisval;
        if (some_held) {
            for (int l = 1; l <= n; ++l)
                if (fitflag[l - 1] == 0)
                    yadj = yadj - static_cast<ext>(coef[l - 1]) * basisval[l - 1];
            for (int j = 0; j < nfit; ++j) fitval[j] = basisval[fitted[j]];
            value = fitval;
        }
        const ext wgt = 1.0L / (static_cast<ext>(sigdat[i - 1]) * sigdat[i - 1]);
        double* row = lower;
        int j = 0;
        for (; j + 1 < nfit; j += 2) {
            const ext wterm = value[j] * wgt;
            const ext wnext = value[j + 1] * wgt;
            double* next = row + j + 1;
            for (int k = 0; k <= j; ++k) {
                const double v = value[k];
                row[k] = static_cast<double>(row[k] + wterm * v);
                next[k] = static_cast<double>(next[k] + wnext * v);
            }
            next[j + 1] = static_cast<double>(next[j + 1] + wnext * value[j + 1]);
            normrhs[j] = static_cast<double>(normrhs[j] + yadj * wterm);
            normrhs[j + 1] = static_cast<double>(normrhs[j + 1] + yadj * wnext);
            row = next + j + 2;
        }
        if (j < nfit) {
            const ext wterm = value[j] * wgt;
            for (int k = 0; k <= j; ++k) row[k] = static_cast<double>(row[k] + wterm * value[k]);
            normrhs[j] = static_cast<double>(normrhs[j] + yadj * wterm);
        }
    }

    // The triangle into its block of covar, and mirrored into the upper one.
    const double* row = lower;
    for (int j = 1; j <= nfit; ++j) {
        for (int k = 1; k <= j; ++k) at(covar, ld, j, k) = row[k - 1];
        row += j;
    }
    for (int j = 2; j <= nfit; ++j)
        for (int k = 1; k <= j - 1; ++k)
            at(covar, ld, k, j) = at(covar, ld, j, k);

    const int one = 1;
    gaussj(covar, nfit, ldcovar, normrhs, one);

    for (int j = 0; j < nfit; ++j) coef[fitted[j]] = normrhs[j];

    chisq = 0.0;
    for (int i = 1; i <= points; ++i) {
        basis(xdat[i - 1], basisval, ncoef);
        ext model = 0.0L;
        for (int l = 0; l < n; ++l) model = model + static_cast<ext>(coef[l]) * basisval[l];
        const ext term = (ydat[i - 1] - model) / sigdat[i - 1];
        chisq = static_cast<double>(chisq + term * term);
    }

    covsrt(covar, ldcovar, ncoef, fitflag, nfit);
}

// Each power by the binary method from xval itself, so that a power's
// error does not depend on the terms before it.  The running base of the
// method is x^(2^k) after k squarings whatever the exponent, and a power
// is the product of the bases of its set bits, lowest first (a result that
// starts at 1 takes the first of them exactly).  So the squares are formed
// once, and up to the 20th term every power is that product of them,
// held in the x87 registers: the same operations on the same values as
// powering each term afresh.
void funcs(const double& xval, double* terms, const int& nterm) {
    const int n = nterm;
    if (n <= 0) return;
    const ext x = xval;
    if (n <= 20) {
        // The powers come in groups that each take one more square: up to
        // x^3, x^7, x^15 and x^19.  Only the groups that nterm reaches are
        // formed, and a shorter basis is cut from the last of them.
        const int formed = n <= 4 ? 4 : n <= 8 ? 8 : n <= 16 ? 16 : 20;
        double t[20];
        double* out = n == formed ? terms : t;
        const ext s2 = x * x;
        const ext x3 = x * s2;
        out[0] = 1.0;
        out[1] = static_cast<double>(x);
        out[2] = static_cast<double>(s2);
        out[3] = static_cast<double>(x3);
        if (formed > 4) {
            const ext s4 = s2 * s2;
            out[4] = static_cast<double>(s4);
            out[5] = static_cast<double>(x * s4);
            out[6] = static_cast<double>(s2 * s4);
            out[7] = static_cast<double>(x3 * s4);
            if (formed > 8) {
                const ext s8 = s4 * s4;
                out[8] = static_cast<double>(s8);
                out[9] = static_cast<double>(x * s8);
                out[10] = static_cast<double>(s2 * s8);
                out[11] = static_cast<double>(x3 * s8);
                out[12] = static_cast<double>(s4 * s8);
                out[13] = static_cast<double>(x * s4 * s8);
                out[14] = static_cast<double>(s2 * s4 * s8);
                out[15] = static_cast<double>(x3 * s4 * s8);
                if (formed > 16) {
                    const ext s16 = s8 * s8;
                    out[16] = static_cast<double>(s16);
                    out[17] = static_cast<double>(x * s16);
                    out[18] = static_cast<double>(s2 * s16);
                    out[19] = static_cast<double>(x3 * s16);
                }
            }
        }
        if (out == t)
            for (int i = 0; i < n; ++i) terms[i] = t[i];
        return;
    }
    // Longer bases (beyond what the driver asks for): each power by the
    // binary method, squaring and multiplying bit by bit.
    for (int i = 1; i <= n; ++i) {
        const unsigned expo = static_cast<unsigned>(i - 1);
        ext base = x;
        ext result = (expo & 1U) != 0 ? base : 1.0L;
        for (unsigned bits = expo >> 1; bits != 0; bits >>= 1) {
            base = base * base;
            if ((bits & 1U) != 0) result = result * base;
        }
        terms[i - 1] = static_cast<double>(result);
    }
}

// Gauss-Jordan with full pivoting.  The tricky part is the bookkeeping:
// rows are exchanged so that the pivot of column c lands in row c, which is
// why the search skips a row by the pivot count of the column of the same
// number; the inverse then comes out with its columns permuted, and the
// recorded (row, column) pairs undo that in reverse order at the end.
void gaussj(double* mat, const int& nmat, const int& ldmat, double* rhs, const int& nrhs) {
    const int n = nmat;
    const int m = nrhs;
    if (n <= 0) return;
    if (n > Nwork_max) stop("gaussj: nmat above 50");

    int pivcount[Nwork_max];
    int pivrow[Nwork_max];
    int pivcol[Nwork_max];
    for (int j = 1; j <= n; ++j) pivcount[j - 1] = 0;

    for (int i = 1; i <= n; ++i) {
        // >= lets the last of equal candidates win, zeros included, so an
        // all-zero matrix still yields a pivot (and the zero-pivot stop).
        // NaN fails every comparison; if nothing else is left there is no
        // pivot at all, and the system is treated as singular.
        double bigval = 0.0;
        int prow = 0;
        int pcol = 0;
        for (int j = 1; j <= n; ++j) {
            if (pivcount[j - 1] == 1) continue;
            for (int k = 1; k <= n; ++k) {
                if (pivcount[k - 1] == 0 && std::fabs(at(mat, ldmat, j, k)) >= bigval) {
                    bigval = std::fabs(at(mat, ldmat, j, k));
                    prow = j;
                    pcol = k;
                } else if (pivcount[k - 1] > 1) {
                    stop(singular);
                }
            }
        }
        if (pcol == 0) stop(singular);
        ++pivcount[pcol - 1];

        if (prow != pcol) {
            swap_rows(mat, ldmat, prow, pcol, n);
            swap_rows(rhs, ldmat, prow, pcol, m);
        }
        if (at(mat, ldmat, pcol, pcol) == 0.0) stop(singular);

        const ext recip = 1.0L / at(mat, ldmat, pcol, pcol);
        at(mat, ldmat, pcol, pcol) = 1.0;
        for (int l = 1; l <= n; ++l)
            at(mat, ldmat, pcol, l) = static_cast<double>(at(mat, ldmat, pcol, l) * recip);
        for (int l = 1; l <= m; ++l)
            at(rhs, ldmat, pcol, l) = static_cast<double>(at(rhs, ldmat, pcol, l) * recip);

        for (int r = 1; r <= n; ++r) {
            if (r == pcol) continue;
            const double factor = at(mat, ldmat, r, pcol);
            at(mat, ldmat, r, pcol) = 0.0;
            for (int l = 1; l <= n; ++l)
                at(mat, ldmat, r, l) = static_cast<double>(
                    at(mat, ldmat, r, l) - static_cast<ext>(factor) * at(mat, ldmat, pcol, l));
            for (int l = 1; l <= m; ++l)
                at(rhs, ldmat, r, l) = static_cast<double>(
                    at(rhs, ldmat, r, l) - static_cast<ext>(factor) * at(rhs, ldmat, pcol, l));
        }
        pivrow[i - 1] = prow;
        pivcol[i - 1] = pcol;
    }

    for (int i = n; i >= 1; --i)
        if (pivrow[i - 1] != pivcol[i - 1])
            swap_cols(mat, ldmat, pivrow[i - 1], pivcol[i - 1], n);
}

void covsrt(double* covar, const int& ldcovar, const int& ncoef, const int* fitflag,
            const int& nfit) {
    for (int i = nfit + 1; i <= ncoef; ++i)
        for (int j = 1; j <= i; ++j) {
            at(covar, ldcovar, i, j) = 0.0;
            at(covar, ldcovar, j, i) = 0.0;
        }
    int k = nfit;
    for (int j = ncoef; j >= 1; --j) {
        if (fitflag[j - 1] == 0) continue;
        swap_cols(covar, ldcovar, k, j, ncoef);
        swap_rows(covar, ldcovar, k, j, ncoef);
        --k;
    }
}
