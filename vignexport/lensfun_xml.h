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
    std::string curve;                // what the pa curve stands for, for a comment (no "--")
    std::string camera_maker, camera_model;  // the camera the run was made with; "": not known
    std::string source;               // the run, for messages
};

// The document: a <camera> for each camera known (maker, model, the lens's
// mount and the crop factor: a camera missing from the user's database then
// still finds the lens), then the lenses in order of maker, model, mount,
// crop factor and aspect ratio, each with the focal lengths of its entries
// as its <focal> range (over which the database scales the focal length
// when it interpolates) and its entries in order of focal length, aperture
// and distance.  Ends the run when two runs give the same lens the same
// focal length, aperture and distance.
std::string lensfun_document(std::vector<VignettingEntry> entries);

// Text for an XML element's content or attribute: & < > " ' escaped.
std::string xml_escape(const std::string& text);
