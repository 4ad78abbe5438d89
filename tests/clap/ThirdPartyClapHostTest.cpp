// Our test host against a CLAP plug-in someone else wrote (a zam-plugins
// compressor from Debian): if the host loads it, processes audio through it and
// sets and reads its parameters, in blocks and through flush, the host's side
// of the interface is right, and its verdicts on our own plug-in can be
// trusted. These plug-ins keep no CLAP state, so the host's streams are proved
// by the stream tests instead.
#include "tests/clap/ClapTestHost.h"

#include <gtest/gtest.h>

#include <cmath>

namespace corvane::clap::testing
{
namespace
{
    /** The first parameter a host may write, with a value away from its current one. */
    std::optional<std::pair<ParamInfo, double>> writableParameter (const PluginInstance& instance)
    {
        for (uint32_t i = 0; i < instance.paramCount(); ++i)
        {
            const auto info = instance.paramInfo (i);
            if (! info || (info->flags & (paramIsReadonly | paramIsHidden)) != 0 || info->maxValue <= info->minValue)
                continue;
            const double current = instance.paramValue (info->id).value_or (info->minValue);
            const double quarter = info->minValue + 0.25 * (info->maxValue - info->minValue);
            const double threeQuarters = info->minValue + 0.75 * (info->maxValue - info->minValue);
            const double target = std::abs (current - quarter) > std::abs (current - threeQuarters) ? quarter : threeQuarters;
            return std::make_pair (*info, (info->flags & paramIsStepped) != 0 ? std::round (target) : target);
        }
        return std::nullopt;
    }
} // namespace

TEST (ThirdPartyClap, OurHostDrivesAnotherMakersPlugin)
{
    ClapLibrary library { THIRD_PARTY_CLAP_PATH };
    ASSERT_TRUE (library.isOpen()) << library.error();
    const auto* factory = library.factory();
    ASSERT_NE (nullptr, factory);
    ASSERT_GE (factory->getPluginCount (factory), 1u);
    const auto* descriptor = factory->getPluginDescriptor (factory, 0);
    ASSERT_NE (nullptr, descriptor);

    TestHost host;
    PluginInstance instance (library, host, descriptor->id);
    ASSERT_TRUE (instance.isCreated());
    ASSERT_TRUE (instance.init());
    ASSERT_NE (nullptr, instance.audioPorts);
    ASSERT_NE (nullptr, instance.params);

    const auto target = writableParameter (instance);
    ASSERT_TRUE (target.has_value());
    const auto& [info, value] = *target;

    ASSERT_TRUE (instance.activate (48000.0, 512));
    EventList events;
    events.add (paramValue (info.id, value, 0));
    const auto first = instance.process (512, events, nullptr, 0.5f);
    EXPECT_NE (processError, first.status);
    EXPECT_NEAR (value, instance.paramValue (info.id).value_or (std::nan ("")), 1e-3 * (info.maxValue - info.minValue))
        << info.name;

    float peak = 0.0f;
    EventList none;
    for (int i = 0; i < 8; ++i)
        peak = std::max (peak, peakOf (instance.process (512, none, nullptr, 0.5f)));
    EXPECT_FALSE (std::isnan (peak)) << "every output written with finite samples";
    EXPECT_GT (peak, 1.0e-3f) << "a signal in, a signal out";

    char text[256] {};
    EXPECT_TRUE (instance.params->valueToText (instance.get(), info.id, value, text, sizeof (text)));
    double parsed = std::nan ("");
    EXPECT_TRUE (instance.params->textToValue (instance.get(), info.id, text, &parsed)) << text;
    EXPECT_NEAR (value, parsed, 0.02 * (info.maxValue - info.minValue)) << text;
    instance.deactivate();

    // Inactive, values arrive through flush.
    EventList back;
    back.add (paramValue (info.id, info.minValue, 0));
    OutputLog out;
    instance.params->flush (instance.get(), back.get(), out.get());
    EXPECT_NEAR (info.minValue, instance.paramValue (info.id).value_or (std::nan ("")), 1e-6);
}
} // namespace corvane::clap::testing
