"""How the benchmark reports sum up their runs: medians, quartiles, ratios
taken within rounds, and a bootstrap interval for a median. bench/compare.py
(through compare_measure.py) and bench/wine_report.py both take their figures
from here, so that a quartile or a ratio means the same in both reports."""
import collections
import random
import statistics

Sample = collections.namedtuple("Sample", "n median q1 q3 mean min max")


def median(values):
    return statistics.median(values)


def quartiles(values):
    """The first quartile, the median and the third quartile, interpolated
    between neighbouring values ("inclusive": the quartiles of these runs
    themselves, not a guess at a larger population's). One value is all
    three."""
    values = list(values)
    if len(values) < 2:
        return values[0], values[0], values[0]
    q1, middle, q3 = statistics.quantiles(values, n=4, method="inclusive")
    return q1, middle, q3


def describe(values):
    """A sample's size, median, quartiles, mean and extremes."""
    values = list(values)
    q1, middle, q3 = quartiles(values)
    return Sample(n=len(values), median=middle, q1=q1, q3=q3, mean=statistics.fmean(values),
                  min=min(values), max=max(values))


def ratio_of_medians(numerators, denominators):
    return median(numerators) / median(denominators)


def paired_ratios(groups, numerator, denominator):
    """The ratio of two programs' figures within each group (a round or a run)
    that has both: programs measured seconds apart share the machine's speed
    of the moment, which a ratio of pooled medians does not cancel."""
    return [group[numerator] / group[denominator] for group in groups
            if numerator in group and denominator in group]


def median_interval(values, rounds=2000, seed=1):
    """A bootstrap 95 % interval for the median of the values, drawn from a
    fixed seed so that the same runs always give the same report."""
    draw = random.Random(seed)
    medians = sorted(statistics.median(draw.choices(values, k=len(values)))
                     for _ in range(rounds))
    return medians[int(rounds * 0.025)], medians[int(rounds * 0.975) - 1]
