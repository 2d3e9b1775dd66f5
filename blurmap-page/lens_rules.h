// What blurmap's reading of lenses.txt makes of a line that its writer may
// have meant otherwise, and the rules for a lens added on the page, which
// must read back as typed.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// The lens lines of the lenses.txt in `in`, read from its start as blurmap
// reads it (pieces of at most 254 characters, the first the crop factor, a
// "#" first a comment), that blurmap reads as something other than they
// look: one message "lenses.txt line N: ..." for each of a field that its
// number ends before the field does ("70-200" read as 70, the rest as the
// next field), a focal length or f-number of 0 or less, a widest f-number
// above the narrowest, a field after the fourth, and a blank line, which
// takes a lens number.  For a list that read_lenses has accepted; a read
// error ends the list.
std::vector<std::string> lens_warnings(std::FILE* in);

// Empty when the four fields of a lens typed on the page make a lens line
// that blurmap reads as they are typed, a lens that can work; else the
// message for the first field that breaks a rule: a name of one word of at
// most 19 bytes not beginning with "#", each number written in full
// (digits, a point, an exponent), a focal length and f-numbers above 0, and
// a widest f-number at most the narrowest.
std::string check_new_lens(std::string_view name, std::string_view focal, std::string_view widest,
                           std::string_view narrowest);

// Reads all of `text` as a crop factor typed on the page: a number written
// in full (as check_new_lens reads its numbers) above 0.  False, `crop`
// untouched, otherwise.
bool read_crop_factor(std::string_view text, double& crop);
