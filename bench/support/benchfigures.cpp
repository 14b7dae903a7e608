/*
 * Sorts a copy of the values to find the median, averaging the two middle ones for an even count;
 * for example, 1, 3, 4, 9 gives 3.5.
 */
#include "benchfigures.h"

#include <algorithm>

double BenchFigures::median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double BenchFigures::minimum(const std::vector<double> &values)
{
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}
