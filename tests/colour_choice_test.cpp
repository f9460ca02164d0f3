// The colour choice: the hue estimate, the probe sequence around it, the
// acceptance rule, the exchange that takes the colour out of the remaining
// ones, and the random path. Probes are observed from outside: the remaining
// colours all differ, so the front entry, exchanged with the chosen one,
// shows where that stood; the distances of the entries decide which probed
// one wins.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "placement/colour_choice.h"
#include "placement/hue_fraction.h"
#include "random/min_std.h"

namespace huespiral {
namespace {

struct Average {
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
};

NeighbourSample sampleOf(Average a) {
    const auto n = static_cast<float>(NeighbourCount);
    return NeighbourSample{true, a.red * n, a.green * n, a.blue * n};
}

// An average of red 255 and a colour at Chebyshev distance d from it.
PackedColour atDistance(Average a, std::uint32_t d) {
    return packColour(255 - d, static_cast<std::uint32_t>(a.green), static_cast<std::uint32_t>(a.blue));
}

// `front` painted entries, then `count` remaining ones, all different: `fill`
// with its green and blue bytes changed by the position, so that an average
// whose red differs from fill's by 255 lies at distance 255 from each.
ValueList colourListOf(std::size_t front, std::size_t count, PackedColour fill) {
    ValueList list;
    for (std::size_t i = 0; i < front; ++i) {
        list.push_back(packColour(static_cast<std::uint32_t>(i), 7, 9));
    }
    for (std::size_t i = 0; i < count; ++i) {
        list.push_back(fill ^ static_cast<PackedColour>((i & 0xffff) << 8));
    }
    return list;
}

// The position (among the remaining colours) of the entry chosen into the
// front, found from where the front entry of `before`, there only once, now
// stands in `after`.
std::int32_t chosenPosition(const ValueList& before, const ValueList& after, std::size_t front) {
    const auto at = std::find(after.begin() + static_cast<std::ptrdiff_t>(front), after.end(), before[front]);
    return static_cast<std::int32_t>(at - after.begin() - static_cast<std::ptrdiff_t>(front));
}

struct ProbeCase {
    const char* name;
    std::int32_t count;
    Average average;
    PackedColour far; // at distance 255 from the average
    std::int32_t estimate;
    std::vector<std::int32_t> positions; // every position probed, in first-visit order
};

std::vector<ProbeCase> probeCases() {
    return {
        {"1,000 colours around 500",
         1000,
         {255, 1, 0},
         packColour(0, 255, 255),
         500,
         {500, 501, 499, 503, 495, 511, 479, 543, 415, 671, 159, 183, 135, 231, 39,  423, 655,
          191, 119, 263, 975, 551, 399, 703, 95,  311, 879, 743, 15,  471, 559, 383, 735}},
        {"10 colours around 3", 10, {255, 0, 255}, packColour(0, 255, 0), 3, {3, 4, 2, 6, 8}},
    };
}

TEST(ColourChoice, EstimatedPositionFollowsTheHueOfTheAverage) {
    struct Case {
        const char* name;
        Average average;
        std::int32_t count;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"grey", {100, 100, 100}, 262044, 131015},
        {"red", {255, 0, 0}, 262044, 131015},
        {"red above equal green and blue", {200, 50, 50}, 262044, 131015},
        {"yellow", {255, 255, 0}, 262044, 174687},
        {"green", {0, 255, 0}, 262044, 218359},
        {"cyan", {0, 255, 255}, 262044, 262030},
        {"blue", {0, 0, 255}, 262044, 43671},
        {"magenta", {255, 0, 255}, 262044, 87343},
        {"hue pi, 1,000 colours", {0, 100, 100}, 1000, 999},
        {"hue pi, 2 colours", {10, 200, 200}, 2, 1},
        {"hue pi, 1 colour", {0, 255, 255}, 1, 0},
        {"grey, 1,000 colours", {37.5f, 37.5f, 37.5f}, 1000, 499},
        {"black, 1,000 colours", {0, 0, 0}, 1000, 499},
        // The averages of the sums 0, 21 and 2,210: G - B taken in double
        // instead of single precision would give 43,327.
        {"fractional average, G - B in single precision", {0.0f, 21.0f / 20.0f, 2210.0f / 20.0f}, 262044, 43326},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(estimatedPosition(c.average.red, c.average.green, c.average.blue, c.count), c.expected);
    }
}

TEST(ColourChoice, ProbesOnlyTheOffsetPositionsAroundTheEstimate) {
    // One exact match among entries that are all far: it is chosen exactly
    // when its position is probed, else the first probe wins the tie.
    for (const ProbeCase& c : probeCases()) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(estimatedPosition(c.average.red, c.average.green, c.average.blue, c.count), c.estimate);
        for (std::int32_t q = 0; q < c.count; ++q) {
            SCOPED_TRACE(q);
            ValueList list = colourListOf(0, static_cast<std::size_t>(c.count), c.far);
            list[static_cast<std::size_t>(q)] = atDistance(c.average, 0);
            MinStdEngine engine;
            const ValueList before = list;
            const ColourChoice choice = chooseColour(sampleOf(c.average), list, 0, engine);
            const bool probed = std::find(c.positions.begin(), c.positions.end(), q) != c.positions.end();
            ASSERT_EQ(chosenPosition(before, list, 0), probed ? q : c.estimate);
            ASSERT_EQ(choice.kind, probed ? ChoiceKind::Accepted : ChoiceKind::Closest);
        }
    }
}

// The planned positions against (E + D_k) mod count formed in 64-bit whole
// numbers, D_k from its recurrence D = 1 - 2D, for every count on either
// side of each |D_k| (where a probe turns from near to far), the largest
// palette's, and averages whose hues lie around the circle.
TEST(ColourChoice, PlannedPositionsAreTheOffsetsModuloTheCount) {
    std::vector<std::uint32_t> counts = {LargestPalette, LargestPalette - 1, 262144, 262044, 1000};
    std::vector<std::int64_t> offsets;
    for (std::int64_t d = 0; offsets.size() < 33; d = 1 - 2 * d) {
        offsets.push_back(d);
        const std::int64_t size = d < 0 ? -d : d;
        for (const std::int64_t count : {size - 1, size, size + 1}) {
            if (count >= 1 && count <= LargestPalette) {
                counts.push_back(static_cast<std::uint32_t>(count));
            }
        }
    }
    const std::vector<PackedColour> remaining(LargestPalette, 0);
    // Hues around the circle; (0, 255, 255), hue pi, is estimated at the
    // list's last position for the smaller counts.
    const Average averages[] = {{0, 0.05f, 0.1f}, {0, 255, 255}, {255, 0, 0}, {0, 0.1f, 0.05f}, {10, 200, 30}};
    for (const std::uint32_t count : counts) {
        for (const Average& a : averages) {
            SCOPED_TRACE(testing::Message()
                         << count << " colours, average " << a.red << " " << a.green << " " << a.blue);
            const std::int64_t estimate = estimatedPosition(a.red, a.green, a.blue, static_cast<std::int32_t>(count));
            ProbePlan plan;
            planChoice(sampleOf(a), remaining.data(), count, CacheLevel::First, plan);
            ASSERT_TRUE(plan.found);
            for (std::size_t k = 0; k < plan.positions.size(); ++k) {
                const std::int64_t sum = estimate + offsets[std::min<std::size_t>(k, 32)];
                const std::int64_t expected = ((sum % count) + count) % count;
                ASSERT_EQ(plan.positions[k], expected) << "probe " << k;
            }
        }
    }
}

TEST(ColourChoice, ProbesInOffsetOrderAndStopsAtTheFirstAcceptable) {
    for (const ProbeCase& c : probeCases()) {
        SCOPED_TRACE(c.name);
        const auto count = static_cast<std::size_t>(c.count);
        // Exact matches at the k-th probe and every later one, far ones
        // before: the k-th wins, so it comes before every later probe.
        for (std::size_t k = 0; k < c.positions.size(); ++k) {
            SCOPED_TRACE(k);
            ValueList list = colourListOf(0, count, c.far);
            for (std::size_t j = 0; j < c.positions.size(); ++j) {
                list[static_cast<std::size_t>(c.positions[j])] = atDistance(c.average, j < k ? 100 : 0);
            }
            MinStdEngine engine;
            const ValueList before = list;
            chooseColour(sampleOf(c.average), list, 0, engine);
            EXPECT_EQ(chosenPosition(before, list, 0), c.positions[k]);
        }
        // Distances shrinking along the probes, none acceptable: every probe
        // is made, and the last distinct one wins.
        ValueList list = colourListOf(0, count, c.far);
        for (std::size_t j = 0; j < c.positions.size(); ++j) {
            list[static_cast<std::size_t>(c.positions[j])] =
                atDistance(c.average, 200 - 5 * static_cast<std::uint32_t>(j));
        }
        MinStdEngine engine;
        const ValueList before = list;
        const ColourChoice choice = chooseColour(sampleOf(c.average), list, 0, engine);
        EXPECT_EQ(chosenPosition(before, list, 0), c.positions.back());
        EXPECT_EQ(choice.kind, ChoiceKind::Closest);
    }
}

TEST(ColourChoice, AcceptsADistanceOfAtMost25AndStopsThere) {
    // The first probe (position 500) and the second (501) at the given
    // distances from the average, all others far. Where 25 is the closest
    // distance probed, only the acceptance rule itself, not the match found
    // later, makes the choice accepted.
    const ProbeCase c = probeCases()[0];
    struct Case {
        const char* name;
        Average average;
        std::uint32_t firstRed;  // red of the first probe; the average's red is about 255
        std::uint32_t secondRed; // and of the second
        std::int32_t expected;
        std::uint32_t accepted;
    };
    const Case cases[] = {
        {"distance exactly 25", c.average, 230, 255, 500, 1},
        {"distance 26 probes on", c.average, 229, 255, 501, 1},
        {"distance 24.95 from a fractional average", {254.95f, 1, 0}, 230, 255, 500, 1},
        {"distance 25.95 from a fractional average", {254.95f, 1, 0}, 229, 255, 501, 1},
        {"the closest probe at exactly 25", c.average, 230, 229, 500, 1},
        {"the closest probe at exactly 25, after one at 26", c.average, 229, 230, 501, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_EQ(estimatedPosition(k.average.red, k.average.green, k.average.blue, c.count), c.estimate);
        ValueList list = colourListOf(0, static_cast<std::size_t>(c.count), c.far);
        list[500] = packColour(k.firstRed, 1, 0);
        list[501] = packColour(k.secondRed, 1, 0);
        MinStdEngine engine;
        seed(engine, 99);
        const MinStdEngine engineBefore = engine;
        const ValueList before = list;
        const ColourChoice choice = chooseColour(sampleOf(k.average), list, 0, engine);
        EXPECT_EQ(chosenPosition(before, list, 0), k.expected);
        EXPECT_EQ(choice.kind, k.accepted ? ChoiceKind::Accepted : ChoiceKind::Closest);
        EXPECT_EQ(engine.state, engineBefore.state); // the average's path draws nothing
    }
    {
        SCOPED_TRACE("no probe within 25: the closest, not counted");
        ValueList list = colourListOf(0, static_cast<std::size_t>(c.count), c.far);
        list[543] = packColour(229, 1, 0);
        list[544] = packColour(255, 1, 0); // never probed
        MinStdEngine engine;
        const ValueList before = list;
        const ColourChoice choice = chooseColour(sampleOf(c.average), list, 0, engine);
        EXPECT_EQ(chosenPosition(before, list, 0), 543);
        EXPECT_EQ(choice.kind, ChoiceKind::Closest);
    }
}

TEST(ColourChoice, EqualDistancesKeepTheEarlierProbe) {
    // Probe 3 visits 503 and probe 4 visits 495: the earlier probe wins,
    // not the lower position.
    const ProbeCase c = probeCases()[0];
    ValueList list = colourListOf(0, static_cast<std::size_t>(c.count), c.far);
    list[503] = atDistance(c.average, 100);
    list[495] = packColour(255, 101, 0); // distance 100 in green
    MinStdEngine engine;
    const ValueList before = list;
    const ColourChoice choice = chooseColour(sampleOf(c.average), list, 0, engine);
    const PackedColour chosen = choice.colour;
    EXPECT_EQ(chosenPosition(before, list, 0), 503);
    EXPECT_EQ(chosen, atDistance(c.average, 100));
    EXPECT_EQ(choice.kind, ChoiceKind::Closest);
}

TEST(ColourChoice, ExchangesTheChosenEntryWithTheFrontOnly) {
    // Seven painted entries before the front; the chosen position p holds the
    // only exact match. Afterwards the former front entry is at p (p - 1 of
    // the remaining colours once the front advances) and nothing else moved.
    const ProbeCase c = probeCases()[0];
    constexpr std::size_t Front = 7;
    for (const std::int32_t p : {500, 499, 735}) {
        SCOPED_TRACE(p);
        ValueList list = colourListOf(Front, static_cast<std::size_t>(c.count), c.far);
        for (std::size_t i = Front; i < list.size(); ++i) {
            // All far, all told apart.
            list[i] = packColour(0, 255 - static_cast<std::uint32_t>(i / 256), static_cast<std::uint32_t>(i % 256));
        }
        const std::size_t at = Front + static_cast<std::size_t>(p);
        list[at] = atDistance(c.average, 3);
        const ValueList before = list;
        MinStdEngine engine;
        const ColourChoice choice = chooseColour(sampleOf(c.average), list, Front, engine);
        const PackedColour chosen = choice.colour;

        EXPECT_EQ(chosen, before[at]);
        EXPECT_EQ(list[Front], before[at]);
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::size_t expected = i == Front ? at : i == at ? Front : i;
            ASSERT_EQ(list[i], before[expected]) << "entry " << i;
        }
        EXPECT_EQ(list[Front + 1 + static_cast<std::size_t>(p - 1)], before[Front]); // the former front entry
    }
}

TEST(ColourChoice, RandomChoiceMakesOneDrawAndSaysSo) {
    constexpr std::size_t Front = 5;
    constexpr std::size_t Count = 1000;
    for (const std::uint32_t seedValue : {1u, 42u, 2147483646u, 3000000000u}) {
        SCOPED_TRACE(seedValue);
        ValueList list = colourListOf(Front, Count, 0);
        for (std::size_t i = Front; i < list.size(); ++i) {
            list[i] = static_cast<PackedColour>(i * 4099 % 0x1000000);
        }
        const ValueList before = list;
        MinStdEngine engine;
        seed(engine, seedValue);
        MinStdEngine replay = engine;
        const std::uint32_t r = uniformIndex(replay, Count - 1);
        const ColourChoice choice = chooseColour(NeighbourSample{}, list, Front, engine);
        const PackedColour chosen = choice.colour;

        EXPECT_EQ(engine.state, replay.state);
        EXPECT_EQ(chosen, before[Front + r]);
        EXPECT_EQ(list[Front], before[Front + r]);
        EXPECT_EQ(list[Front + r], before[Front]);
        EXPECT_EQ(choice.kind, ChoiceKind::Random);
    }
}

TEST(ColourChoice, ReturnsTheLastRemainingColour) {
    struct Case {
        const char* name;
        NeighbourSample sample;
        ChoiceKind kind;
    };
    const Case cases[] = {
        {"close to the average", sampleOf({250, 10, 10}), ChoiceKind::Accepted},
        {"far from the average", sampleOf({0, 255, 255}), ChoiceKind::Closest},
        {"random", NeighbourSample{}, ChoiceKind::Random},
    };
    const PackedColour last = packColour(240, 20, 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ValueList list = colourListOf(3, 1, last);
        const ValueList before = list;
        MinStdEngine engine;
        seed(engine, 42);
        MinStdEngine replay = engine;
        if (!c.sample.found) {
            EXPECT_EQ(uniformIndex(replay, 0), 0u);
        }
        const ColourChoice choice = chooseColour(c.sample, list, 3, engine);
        EXPECT_EQ(choice.colour, last);
        for (std::size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i], before[i]) << "entry " << i;
        }
        EXPECT_EQ(engine.state, replay.state);
        EXPECT_EQ(choice.kind, c.kind);
    }
}

// atan(sqrt(u)) / sqrt(u) = sum over n of (-u)^n / (2n + 1), with its
// derivative, in long double by Horner's scheme: for 0 <= u <= ArctanReach^2
// the terms fall by a factor of at least 5, so 60 of them leave less than
// 1e-40.
struct SeriesValue {
    long double value = 0.0L;
    long double first = 0.0L; // the derivative
};

SeriesValue arctanSeries(long double u) {
    SeriesValue s;
    for (int n = 59; n >= 0; --n) {
        s.first = s.first * u + s.value;
        s.value = s.value * u + (n % 2 == 0 ? 1.0L : -1.0L) / static_cast<long double>(2 * n + 1);
    }
    return s;
}

// A polynomial with the program's coefficients taken as exact numbers.
template <std::size_t N>
SeriesValue polynomialExact(const std::array<double, N>& coefficients, long double u) {
    SeriesValue s;
    for (auto c = coefficients.rbegin(); c != coefficients.rend(); ++c) {
        s.first = s.first * u + s.value;
        s.value = s.value * u + static_cast<long double>(*c);
    }
    return s;
}

SeriesValue arctanPolynomialExact(long double u) { return polynomialExact(ArctanCoefficients, u); }

TEST(HueFraction, ArctanPolynomialStaysWithinItsBoundOverTheWholeInterval) {
    // E(u) = P(u) - atan(sqrt u) / sqrt u on [0, U], U = ArctanReach^2.
    // Around each point u_k of a grid of spacing h, Taylor's theorem bounds
    // |E| by |E(u_k)| + |E'(u_k)| h / 2 + K h^2 / 8, with K a bound of |E''|
    // from the absolute values of both series' second-derivative terms. The
    // relative error of t P(t^2) against atan(t) is |E| / g(u), and g is
    // smallest at U.
    const long double U = static_cast<long double>(ArctanReach) * static_cast<long double>(ArctanReach);
    long double k = 0.0L;
    for (std::size_t n = 2; n < ArctanCoefficients.size(); ++n) {
        k += static_cast<long double>(n * (n - 1)) * std::fabs(static_cast<long double>(ArctanCoefficients[n])) *
             std::pow(U, static_cast<long double>(n - 2));
    }
    for (int n = 2; n < 60; ++n) {
        k += static_cast<long double>(n * (n - 1)) / static_cast<long double>(2 * n + 1) *
             std::pow(U, static_cast<long double>(n - 2));
    }
    constexpr int Steps = 400000;
    const long double h = U / Steps;
    long double largest = 0.0L;
    for (int i = 0; i <= Steps; ++i) {
        const long double u = U * static_cast<long double>(i) / Steps;
        const SeriesValue exact = arctanSeries(u);
        const SeriesValue polynomial = arctanPolynomialExact(u);
        const long double around = std::fabs(polynomial.value - exact.value) +
                                   std::fabs(polynomial.first - exact.first) * h / 2.0L + k * h * h / 8.0L;
        largest = std::max(largest, around);
    }
    const long double relative = largest / arctanSeries(U).value;
    // The double evaluation adds at most a few units in the last place
    // (about 1e-15, checked below); the bound leaves room for it.
    EXPECT_LT(relative + 1e-14L, static_cast<long double>(ArctanBound)) << "relative error up to " << relative;

    // The program's double evaluation against the exact polynomial, on a
    // grid over [-ArctanReach, ArctanReach] (the polynomial is odd).
    long double roundingError = 0.0L;
    for (int i = -Steps; i <= Steps; ++i) {
        const double t = ArctanReach * static_cast<double>(i) / Steps;
        if (t == 0.0) {
            EXPECT_EQ(arctanPolynomial(t), 0.0);
            continue;
        }
        const long double wide = static_cast<long double>(t);
        const long double exact = wide * arctanPolynomialExact(wide * wide).value;
        roundingError = std::max(roundingError, std::fabs(arctanPolynomial(t) / exact - 1.0L));
    }
    EXPECT_LT(roundingError, 1e-15L);
}

std::uint32_t bitsOf(float value) { return std::bit_cast<std::uint32_t>(value); }

// The estimated position as the definition forms it.
std::int32_t libraryPosition(double y, double x, std::int32_t count) {
    return static_cast<std::int32_t>(static_cast<float>(count) * libraryHueFraction(y, x));
}

TEST(HueFraction, EqualsTheLibraryAtItsSpecialArguments) {
    // Zeros of either sign, the axes and the diagonals, where atan2 has exact
    // or conventional values, the sector edges, and the largest difference
    // of channels.
    struct Case {
        const char* name;
        double y;
        double x;
    };
    const Case cases[] = {
        {"+0, +0 (a grey average)", 0.0, 0.0},
        {"+0, -0", 0.0, -0.0},
        {"-0, -1", -0.0, -1.0},
        {"+0, -1 (hue pi)", 0.0, -1.0},
        {"+0, +1 (hue 0)", 0.0, 1.0},
        {"+1, 0", 1.0, 0.0},
        {"-1, 0", -1.0, 0.0},
        {"+1, -0", 1.0, -0.0},
        {"diagonal", 1.0, 1.0},
        {"anti-diagonal", -1.0, -1.0},
        {"just below -pi", -1e-300, -1.0},
        {"just below pi", 1e-300, -1.0},
        {"the tan(pi/8) sector edge", 0.41421356237309503, 1.0},
        {"the tan(3 pi/8) sector edge", 1.0, 0.41421356237309503},
        {"largest channel difference", std::numbers::sqrt3 * 255.0, -510.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bitsOf(hueFraction(c.y, c.x)), bitsOf(libraryHueFraction(c.y, c.x)));
        for (const std::int32_t count : {1, 1000, 262144, static_cast<std::int32_t>(LargestPalette)}) {
            EXPECT_EQ(huePosition(c.y, c.x, count), libraryPosition(c.y, c.x, count)) << count << " colours";
        }
    }
}

// Calls visit(red, green, blue, arguments) with the sums and the hue's
// arguments for every y the program can pass. Every average is (an integer
// sum from 0 to 20 x 255) / 20 rounded to float, and y depends on green and
// blue alone: all 5,101^2 pairs give every y, each with one red chosen by a
// hash of the pair so that x ranges over all quadrants and sectors.
template <typename Visit>
void forEveryGreenAndBlueAverage(Visit visit) {
    constexpr int Sums = 20 * 255 + 1;
    std::vector<float> averages(Sums);
    for (int s = 0; s < Sums; ++s) {
        averages[static_cast<std::size_t>(s)] = static_cast<float>(s) / static_cast<float>(NeighbourCount);
    }
    for (int green = 0; green < Sums; ++green) {
        for (int blue = 0; blue < Sums; ++blue) {
            const auto red = static_cast<int>(
                (static_cast<std::uint32_t>(green) * 2654435761u + static_cast<std::uint32_t>(blue) * 40503u) %
                static_cast<std::uint32_t>(Sums));
            visit(red, green, blue,
                  hueArguments(averages[static_cast<std::size_t>(red)], averages[static_cast<std::size_t>(green)],
                               averages[static_cast<std::size_t>(blue)]));
        }
    }
}

TEST(HueFraction, EqualsTheLibraryForEveryGreenAndBlueAverage) {
    // Every y the program can pass; the set includes arguments where the
    // approximation alone is in doubt.
    std::uint64_t mismatches = 0;
    std::uint64_t inDoubt = 0;
    forEveryGreenAndBlueAverage([&](int red, int green, int blue, const HueArguments& a) {
        const float fast = hueFraction(a.y, a.x);
        const float library = libraryHueFraction(a.y, a.x);
        if (bitsOf(fast) != bitsOf(library)) {
            if (++mismatches <= 5) {
                ADD_FAILURE() << "sums " << red << ", " << green << ", " << blue << ": " << fast << " instead of "
                              << library;
            }
        }
        const double fraction = approximateHuePlusPi(a.y, a.x) * FractionScale;
        const double margin = fraction * FractionRelativeMargin + FractionAbsoluteMargin;
        inDoubt += static_cast<float>(fraction - margin) != static_cast<float>(fraction + margin) ? 1u : 0u;
    });
    EXPECT_EQ(mismatches, 0u);
    EXPECT_GT(inDoubt, 0u);
}

TEST(HuePosition, FractionPolynomialStaysWithinItsBoundOverTheWholeInterval) {
    // E(u) = Q(u) - s g(u) on [0, 1], g(u) = atan(sqrt u) / sqrt u, s =
    // 1 / (2.0001 pi); |t Q(t^2) - s atan(t)| = sqrt(u) |E(u)|. Around each
    // point u_k of a grid of spacing h, Taylor's theorem bounds |E| by
    // |E(u_k)| + |E'(u_k)| h / 2 + K h^2 / 8, K a bound of |E''|: Q's terms
    // taken by absolute value, and g''(u), the integral over [0, 1] of
    // 2 r^4 / (1 + u r^2)^3, at most 2/5. g is the series up to the
    // ArctanReach^2 the series holds for, atan in long double beyond, with
    // g'(u) = (1 / (1 + u) - g(u)) / (2u).
    const long double scale = 1.0L / (std::numbers::pi_v<long double> * static_cast<long double>(HueDivisor));
    const long double seriesReach = static_cast<long double>(ArctanReach) * static_cast<long double>(ArctanReach);
    long double k = scale * 2.0L / 5.0L;
    for (std::size_t n = 2; n < PositionCoefficients.size(); ++n) {
        k += static_cast<long double>(n * (n - 1)) * std::fabs(static_cast<long double>(PositionCoefficients[n]));
    }
    constexpr int Steps = 2000000;
    const long double h = 1.0L / Steps;
    long double largest = 0.0L;
    for (int i = 0; i <= Steps; ++i) {
        const long double u = static_cast<long double>(i) / Steps;
        SeriesValue exact = arctanSeries(u);
        if (u > seriesReach) {
            const long double root = std::sqrt(u);
            exact.value = std::atan(root) / root;
            exact.first = (1.0L / (1.0L + u) - exact.value) / (2.0L * u);
        }
        const SeriesValue polynomial = polynomialExact(PositionCoefficients, u);
        const long double around = std::fabs(polynomial.value - scale * exact.value) +
                                   std::fabs(polynomial.first - scale * exact.first) * h / 2.0L + k * h * h / 8.0L;
        largest = std::max(largest, around * std::sqrt(std::min(u + h, 1.0L)));
    }
    EXPECT_LT(largest, static_cast<long double>(PositionPolynomialBound)) << "error up to " << largest;

    // The program's double evaluation against the exact polynomial, on a
    // grid of y over [-1, 1] with x = 1, where t = |y| and the base is pi in
    // the fraction's units, 1 / 2.0001.
    const long double base = 1.0L / static_cast<long double>(HueDivisor);
    long double roundingError = 0.0L;
    for (int i = -Steps; i <= Steps; ++i) {
        const double y = static_cast<double>(i) / Steps;
        const long double t = static_cast<long double>(y);
        const long double exact = base + t * polynomialExact(PositionCoefficients, t * t).value;
        roundingError =
            std::max(roundingError, std::fabs(static_cast<long double>(approximateFraction(y, 1.0)) - exact));
    }
    EXPECT_LT(roundingError, 5e-16L);
}

TEST(HuePosition, EqualsTheLibraryForEveryGreenAndBlueAverage) {
    // Every y the program can pass, as for the fraction above, at counts from
    // one colour to the largest palette: at the largest, about one average
    // in a thousand lies so near a change of position that the estimate
    // leaves it in doubt. The estimate also stays within its margin of the
    // library's fraction before that is rounded.
    const std::int32_t counts[] = {1,       2,        1000,
                                   262043,  262044,   262144,
                                   1048576, 16777215, static_cast<std::int32_t>(LargestPalette)};
    constexpr double Pi = std::numbers::pi;
    std::uint64_t mismatches = 0;
    std::uint64_t inDoubt = 0;
    double farthest = 0.0;
    forEveryGreenAndBlueAverage([&](int red, int green, int blue, const HueArguments& a) {
        const double estimate = approximateFraction(a.y, a.x);
        const double library = ((std::atan2(a.y, a.x) + Pi) / Pi) / HueDivisor;
        if (!std::isnan(estimate)) {
            farthest = std::max(farthest, std::fabs(estimate - library));
        }
        const float libraryFraction = static_cast<float>(library);
        for (const std::int32_t count : counts) {
            const std::int32_t fast = huePosition(a.y, a.x, count);
            const auto expected = static_cast<std::int32_t>(static_cast<float>(count) * libraryFraction);
            if (fast != expected && ++mismatches <= 5) {
                ADD_FAILURE() << "sums " << red << ", " << green << ", " << blue << ", " << count
                              << " colours: " << fast << " instead of " << expected;
            }
        }
        if (!std::isnan(estimate)) {
            const auto largest = static_cast<float>(LargestPalette);
            inDoubt += static_cast<std::int32_t>(largest * static_cast<float>(estimate - PositionMargin)) !=
                               static_cast<std::int32_t>(largest * static_cast<float>(estimate + PositionMargin))
                           ? 1u
                           : 0u;
        }
    });
    EXPECT_EQ(mismatches, 0u);
    EXPECT_GT(inDoubt, 0u);
    EXPECT_LE(farthest, PositionMargin);
}

} // namespace
} // namespace huespiral
