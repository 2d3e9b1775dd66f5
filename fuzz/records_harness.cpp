// Stands in for records/exit.cpp: linked into each target ahead of the
// layer's library, it keeps that file's definition from being linked at all.

#include "records_harness.h"

#include "shadecurve/records/internal.h"

namespace records {

void end_process(int status, bool /*exit_begun*/) { throw fuzz::LayerEnded{status}; }

}  // namespace records

namespace fuzz {

void reset_layer() { records::reset_for_tests(); }

}  // namespace fuzz
