// Weighted linear least squares with held coefficients: the fit, the power
// basis, the Gauss-Jordan solver and the covariance re-spreading.
//
// Every argument is passed by reference, arrays by their first element;
// indices are 1-based and matrices column-major, with the leading dimension
// passed beside them.  A failure stops the program with a message; nothing
// is ever returned to report one.
#pragma once

// Size of the fixed work arrays of lfit and gaussj: the largest ncoef that
// lfit and the largest nmat that gaussj accept.
inline constexpr int Nwork_max = 50;

// A basis: stores the nterm basis values at xval into terms(1..nterm).
using basis_fn = void (*)(const double& xval, double* terms, const int& nterm);

// Fits ydat(i) ~ sum over l of coef(l)*basis_l(xdat(i)) with weights
// 1/sigdat(i)^2, fitting the coefficients whose fitflag is nonzero and
// holding the others at their values in coef; returns the fitted entries in
// coef, the ncoef x ncoef covariance in covar and the chi-square in chisq.
// Stops with "lfit: no parameters to be fitted" when ncoef <= 0 or no
// coefficient is fitted, with "lfit: ncoef above 50" beyond the work arrays,
// and with gaussj's message when the normal equations are singular.
void lfit(const double* xdat, const double* ydat, const double* sigdat, const int& ndat,
          double* coef, const int* fitflag, const int& ncoef, double* covar,
          const int& ldcovar, double& chisq, basis_fn basis);

// The power basis: terms(i) = xval^(i-1) for i = 1..nterm (exactly 1 for
// i = 1, whatever xval); writes nothing when nterm <= 0.
void funcs(const double& xval, double* terms, const int& nterm);

// Gauss-Jordan elimination with full pivoting: replaces the nmat x nmat
// block of mat by its inverse and the nrhs columns of rhs (same leading
// dimension ldmat) by the solutions.  Returns at once when nmat <= 0; stops
// with "singular matrix in gaussj" on a zero pivot or when no pivot can be
// chosen (every candidate NaN), and with "gaussj: nmat above 50" beyond the
// work arrays.
void gaussj(double* mat, const int& nmat, const int& ldmat, double* rhs, const int& nrhs);

// Moves the nfit x nfit covariance block of the fitted coefficients to the
// coefficients' own positions in the ncoef x ncoef block, with zero rows
// and columns for the held ones (fitflag zero); nfit must be the number of
// nonzero entries of fitflag(1..ncoef).
void covsrt(double* covar, const int& ldcovar, const int& ncoef, const int* fitflag,
            const int& nfit);
