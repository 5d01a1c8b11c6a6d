#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <vector>

namespace differential
{
/** A seeded source of the random choices of one test case. Built on the 64-bit Mersenne twister,
    whose sequence the standard fixes, and on its own conversions (the standard's distributions
    may differ between libraries), so a seed replays the same case everywhere. */
class Random
{
public:
    explicit Random(std::uint64_t seed)
        : engine(seed)
    {}

    /** A uniform double in [0, 1). */
    double Unit() { return static_cast<double>(engine() >> 11) * 0x1.0p-53; }
    /** A uniform double in [low, high). */
    double Uniform(double low, double high) { return low + (high - low) * Unit(); }
    /** A uniform integer in [low, high]. */
    int Int(int low, int high)
    {
        const auto span = static_cast<std::uint64_t>(static_cast<std::int64_t>(high) - low) + 1;
        return low + static_cast<int>(engine() % span);
    }
    /** True with probability p. */
    bool Chance(double p) { return Unit() < p; }
    /** A magnitude spread evenly over the decades from low to high (both positive). */
    double LogUniform(double low, double high)
    {
        return std::exp(Uniform(std::log(low), std::log(high)));
    }
    /** 1 or -1. */
    double Sign() { return Chance(0.5) ? 1.0 : -1.0; }

    template <typename Value>
    Value Pick(std::initializer_list<Value> values)
    {
        return values.begin()[Int(0, static_cast<int>(values.size()) - 1)];
    }
    template <typename Value>
    const Value& Pick(const std::vector<Value>& values)
    {
        return values[static_cast<std::size_t>(Int(0, static_cast<int>(values.size()) - 1))];
    }
    /** A seed for a sub-generator, so that one part's choices do not shift another's. */
    std::uint64_t Fork() { return engine(); }

private:
    std::mt19937_64 engine;
};

/** Mixes a base seed with an index into a well-spread case seed (SplitMix64's finaliser). */
inline std::uint64_t mix_seed(std::uint64_t base, std::uint64_t index)
{
    std::uint64_t z = base + 0x9e3779b97f4a7c15ULL * (index + 1);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}
} // namespace differential
