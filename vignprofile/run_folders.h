// Where each setting's run goes: DIR/LENS/FOCALmm-fN[-DISTANCEm]/, in names
// that every file system takes, distinct even where two lenses or two
// settings would give the same text.
#pragma once

#include "vignprofile/settings.h"

#include <string>
#include <string_view>
#include <vector>

struct RunFolder {
    std::string lens;     // the lens's folder, under DIR
    std::string setting;  // the setting's folder, under the lens's
    std::string path() const { return lens + "/" + setting; }  // under DIR
};

// `text` in letters, digits, '.', '-' and '_' only: every run of other
// characters (a UTF-8 sequence counts as one) becomes one '_'.  Never
// empty, never "." or "..", never beginning with '.' or '-' (hidden files,
// options) nor ending with '.', never a device name of DOS or Windows
// (CON, NUL, COM1 ...), and at most `longest` characters.
std::string safe_name(std::string_view text, std::size_t longest = 96);

// The setting's own name: "24mm-f2.8", "50mm-f1.4-0.8m".
std::string setting_name(const Setting& setting);

// The folder of each setting, in the order of `settings`.  Lenses and
// settings whose names would be the same (letters compared without case,
// as some file systems do) get "-2", "-3" ... in the order of `settings`,
// and no lens takes a name of the files DIR holds besides (lensfun.xml,
// report.txt, falloff.png, falloff.dat).
std::vector<RunFolder> run_folders(const std::vector<Setting>& settings);
