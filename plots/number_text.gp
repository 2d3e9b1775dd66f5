# load "number_text.gp"
#
# number_text(t): the text of one number as shadecurve writes and reads it,
# turned into a form that gnuplot's reader takes: a D exponent becomes an E
# ("1.5D-3"), and an exponent with no letter gets one ("1.5-3" is 1.5E-3;
# an E field writes three-digit exponents so, as in "1.0000000-100").
# "NaN", "Infinity" and "+Infinity" are read as they are.
# nan_text(t): true for the words that stand for NaN.

number_text_d(t) = strstrt(t, "D") ? strstrt(t, "D") : strstrt(t, "d")
number_text_e(t) = number_text_d(t) ? t[1:number_text_d(t) - 1] . "E" . t[number_text_d(t) + 1:] : t
# The position of a sign after the first character, counted from the second.
number_text_sign(t) = strstrt(t[2:], "-") ? strstrt(t[2:], "-") : strstrt(t[2:], "+")
number_text(t) = (strstrt(number_text_e(t), "E") || strstrt(t, "e") || !number_text_sign(t)) ? number_text_e(t) \
    : t[1:number_text_sign(t)] . "E" . t[number_text_sign(t) + 1:]
nan_text(t) = t eq "NaN" || t eq "nan" || t eq "-nan" || t eq "NAN"
