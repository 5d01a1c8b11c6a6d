#pragma once

#include <cmath>
#include <vector>

// The reference circuits the embedded tone models were trained on (tools/tone_models/circuits.py),
// in double precision at 48 kHz, without the models' latency. Input and output are at model level:
// digital 1.0 at the input is the peak of a +5 dBu sine; the output is scaled so that the
// processor's gain staging around the model brings a small midband signal back to unity.
namespace zorvek::test::tone_reference
{
constexpr double sampleRate = 48000.0;
constexpr double pi = 3.14159265358979323846;
constexpr double inputLevelDbu = 5.0;

inline double dbuToPeakVolts(double levelDbu)
{
    return 0.7745966692414834 * std::sqrt(2.0) * std::pow(10.0, levelDbu / 20.0);
}

inline double decibelsToGain(double decibels)
{
    return std::pow(10.0, decibels / 20.0);
}

/** First-order analog section (b0 s + b1) / (s + a1), discretised with the bilinear transform. */
class FirstOrderSection
{
public:
    FirstOrderSection(double b0, double b1, double a1)
    {
        const double k = 2.0 * sampleRate;
        const double norm = k + a1;
        c0 = (b0 * k + b1) / norm;
        c1 = (b1 - b0 * k) / norm;
        d1 = (a1 - k) / norm;
    }

    static FirstOrderSection highPass(double cornerHz) { return {1.0, 0.0, 2.0 * pi * cornerHz}; }

    static FirstOrderSection lowPass(double cornerHz)
    {
        const double w = 2.0 * pi * cornerHz;
        return {0.0, w, w};
    }

    /** lowGain at DC rising to highGain above cornerHz (the pole). */
    static FirstOrderSection shelf(double lowGain, double highGain, double cornerHz)
    {
        const double wp = 2.0 * pi * cornerHz;
        return {highGain, highGain * wp * lowGain / highGain, wp};
    }

    double operator()(double x)
    {
        const double y = c0 * x + c1 * previousInput - d1 * previousOutput;
        previousInput = x;
        previousOutput = y;
        return y;
    }

private:
    double c0 = 0.0, c1 = 0.0, d1 = 0.0;
    double previousInput = 0.0, previousOutput = 0.0;
};

/** The tremolo pedal's signal path with its modulation held at full level. */
inline std::vector<double> primary(const std::vector<double>& input)
{
    constexpr double bufferGain = 0.98, stageHighGain = 2.2, outputDivider = 0.5;
    constexpr double makeUpDb = (4.8 - inputLevelDbu) + 5.87;
    const double inputVolts = dbuToPeakVolts(inputLevelDbu);
    const double outputScale =
        decibelsToGain(-makeUpDb) / (bufferGain * stageHighGain * outputDivider * inputVolts);

    auto inputCoupling = FirstOrderSection::highPass(3.4);
    auto stage = FirstOrderSection::shelf(1.1, stageHighGain, 160.0);
    auto collectorFilter = FirstOrderSection::lowPass(7200.0);
    auto outputCoupling = FirstOrderSection::highPass(16.0);

    std::vector<double> output(input.size());
    for (std::size_t i = 0; i < input.size(); ++i)
    {
        double v = bufferGain * inputCoupling(input[i] * inputVolts);
        v = stage(v);
        const double knee = v >= 0.0 ? 5.0 : 3.5; // collector biased off centre
        v = knee * std::tanh(v / knee);
        v = outputDivider * outputCoupling(collectorFilter(v));
        output[i] = v * outputScale;
    }
    return output;
}

/** The buffered bypass: a unity-gain op-amp follower bending over near the rails. */
inline std::vector<double> bufferedBypass(const std::vector<double>& input)
{
    constexpr double makeUpDb = (4.3 - inputLevelDbu) + 6.59;
    const double inputVolts = dbuToPeakVolts(inputLevelDbu);
    const double outputScale = decibelsToGain(-makeUpDb) / inputVolts;

    auto inputCoupling = FirstOrderSection::highPass(1.6);
    auto outputFilter = FirstOrderSection::lowPass(19000.0);

    std::vector<double> output(input.size());
    for (std::size_t i = 0; i < input.size(); ++i)
    {
        double v = inputCoupling(input[i] * inputVolts);
        const double limit = v >= 0.0 ? 3.8 : 3.5;
        v = v / std::pow(1.0 + std::pow(std::fabs(v / limit), 4.0), 0.25);
        output[i] = outputFilter(v) * outputScale;
    }
    return output;
}
} // namespace zorvek::test::tone_reference
