#ifndef BENCHFIGURES_H
#define BENCHFIGURES_H

#include <vector>

// Figures of a benchmark's timed runs.
class BenchFigures
{
public:
    // The middle value (the mean of the two middle ones for an even count); 0 for none.
    static double median(std::vector<double> values);
    // The smallest value; 0 for none.
    static double minimum(const std::vector<double> &values);
};

#endif // BENCHFIGURES_H
