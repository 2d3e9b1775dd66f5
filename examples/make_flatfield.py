#!/usr/bin/env python3
"""Writes flatfield.txt: a flat-field measurement for shadecurve.

Each line is one annulus of a photograph of an evenly lit white card: the
radius r (0 at the image centre, 1 at the corner), then the red, green and
blue levels read from the raw file, then the same three channels again from
a second frame of the same card.  The fall-off is stronger in blue than in
red, as is usual with a wide-angle lens; green is the brightest channel of
the sensor, red and blue lower.  A little photon noise is added.  The seed
is fixed, so the file is the same on every run.
"""
import math
import random

RECORDS = 400
CENTRE = (1750.0, 3200.0, 1500.0)        # red, green, blue at r = 0
FALLOFF = ((0.42, 0.06), (0.45, 0.07), (0.50, 0.09))  # r^2 and r^4 terms


def level(channel, r):
    a2, a4 = FALLOFF[channel]
    return CENTRE[channel] * (1.0 - a2 * r * r + a4 * r ** 4)


def noisy(value, rng):
    return value + rng.gauss(0.0, math.sqrt(value) * 0.25)


def main():
    rng = random.Random(20240611)
    with open("flatfield.txt", "w") as out:
        for i in range(RECORDS):
            r = i / (RECORDS - 1)
            first = [noisy(level(c, r), rng) for c in range(3)]
            second = [noisy(level(c, r), rng) for c in range(3)]
            out.write("%.4f %s %s\n" % (r, " ".join("%.1f" % v for v in first),
                                        " ".join("%.1f" % v for v in second)))


if __name__ == "__main__":
    main()
