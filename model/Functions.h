#pragma once

#include <QVector>

// The numeric functions that the measurements share. Pure: any thread may
// call them. Single precision throughout, as the instrument has always
// computed, except the square root of the coefficient of variation.
class Functions
{
public:
    Functions() = delete;

    // Mean in element order; NaN for an empty vector.
    static float average(const QVector<float>& values);
    // Sample standard deviation over the mean, absolute, in percent; 0 for
    // fewer than two values.
    static float coefficientOfVariation(const QVector<float>& values);
    // Half the distance between y1 and the straight line through (t0, y0)
    // and (t2, y2) at t1, so a linear drift of all three readings cancels.
    // negate flips the sign for outer readings of the negative polarity.
    static float magic(float t0, float t1, float t2, float y0, float y1, float y2, bool negate);
};
