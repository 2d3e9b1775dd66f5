// A lens database document of lensfun: one <lens> for each lens named,
// holding a pa vignetting entry for each run.
#pragma once

#include "vignexport/curve.h"

#include <string>
#include <vector>

struct VignettingEntry {
    std::string maker, model, mount;  // the lens; mount may be empty
    double crop = 0;                  // crop factor of the camera the run was made with
    double aspect = 1.5;              // long side over short side of its frame
    double focal = 0, aperture = 0, distance = 0;
    EvenPoly pa;                      // k₁, k₂, k₃ as they will be read back (pa_model)
    std::string source;               // the run, for messages
};

// The document: lenses in order of maker, model, mount, crop factor and
// aspect ratio, each lens's entries in order of focal length, aperture and
// distance.  Ends the run when two runs give the same lens the same focal
// length, aperture and distance.
std::string lensfun_document(std::vector<VignettingEntry> entries);

// Text for an XML element's content or attribute: & < > " ' escaped.
std::string xml_escape(const std::string& text);
