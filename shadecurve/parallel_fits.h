// The channel fits run beside one another.  A fit of ten thousand points
// with twenty coefficients is some millions of x87 steps, each rounded to
// double through memory, and nothing shortens that on one core; the four
// channels share no storage, so they can take a core each.
#pragma once

#include "shadecurve/fit.h"

// One call of lfit: its arguments, and what it leaves in chisq and as the
// message it would stop with (null for a complete fit).
struct FitJob {
    const double* xdat;
    const double* ydat;
    const double* sigdat;
    int ndat;
    double* coef;
    const int* fitflag;
    int ncoef;
    double* covar;
    int ldcovar;
    double chisq;
    const char* failure;
};

// Runs lfit_or_message with funcs as the basis on jobs[0..count-1], on up to
// four threads but no more than the process has cores (the calling thread
// among them) when the jobs are large enough to repay starting a thread,
// and returns when all are done.  Jobs go to whichever thread is free
// first, so a thread that cannot be started, or starts late, leaves them to
// the others.
void run_fits(FitJob* jobs, int count);
