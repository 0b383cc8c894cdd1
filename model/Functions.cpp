#include "Functions.h"

#include <cmath>

// The build fuses nothing by itself (-ffp-contract=off); every fused step of
// these formulas is written out as std::fma so results match bit for bit.

float Functions::average(const QVector<float>& values)
{
    float sum = 0.0f;
    for (float value : values)
        sum += value;
    return sum / float(values.size());
}

float Functions::coefficientOfVariation(const QVector<float>& values)
{
    const int n = values.size();
    if (n <= 1)
        return 0.0f;
    const float mean = average(values);
    float squares = 0.0f;
    for (float value : values) {
        const float deviation = value - mean;
        squares = std::fma(deviation, deviation, squares);
    }
    const float variance = squares / float(n - 1);
    const float deviation = float(std::sqrt(double(variance)));
    return std::fabs(deviation / mean) * 100.0f;
}

float Functions::magic(float t0, float t1, float t2, float y0, float y1, float y2, bool negate)
{
    const float k = (y2 - y0) / (t2 - t0);
    const float a = std::fma(-t0, k, y0);
    const float b = std::fma(-(t2 + t1), k, y2 + y1);
    const float r = std::fma(-0.5f, b, a);
    return negate ? -r : r;
}
