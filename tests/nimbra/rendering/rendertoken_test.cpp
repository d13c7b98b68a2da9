#include "nimbra/description/GraphDesc.h"
#include "nimbra/instances/OutputInstance.h"
#include "nimbra/rendering/RenderResult.h"
#include "nimbra/rendering/RenderToken.h"

#include <gtest/gtest.h>

using namespace Nimbra;

namespace {

RenderResultBase* floatResult(float value)
{
    return Details::createObject<RenderResultNumerical<float>>(0u, value);
}

float valueOf(const RenderResultPtr& result)
{
    return *static_cast<const float*>(static_cast<const RenderResultNumericalBase&>(*result).getValue());
}

// One output instance with its queue, outside any graph instance: the queue
// and the token counts are all a grab looks at.
struct Queue {
    OutputDesc desc;
    OutputInstance output{&desc, nullptr, false};
};

} // namespace

// The host grabs while a request is cancelled, then a requeue appends the
// same token once more: that entry is the only one left and must survive
// until the requeued request delivers.
TEST(RenderTokens, AQueueEntryDroppedAfterACancelIsCountedOffSoTheRequeuedEntryStays)
{
    Queue queue;
    const Details::RenderTokenSPtr token = Details::makeRenderToken();
    queue.output.queueToken(token);

    token->dropLive(); // the job was cancelled
    EXPECT_EQ(queue.output.grabResult(), nullptr);
    EXPECT_EQ(token->holders(), 0u);

    token->addHolder(); // the requeued copy of the request
    queue.output.queueToken(token);
    EXPECT_EQ(queue.output.grabResult(), nullptr);
    EXPECT_EQ(token->holders(), 1u);

    token->store(floatResult(0.25f));
    RenderResultPtr result(queue.output.grabResult());
    ASSERT_NE(result, nullptr);
    EXPECT_FLOAT_EQ(valueOf(result), 0.25f);
    // Taken: the entry goes on the next grab and nothing more comes.
    EXPECT_EQ(queue.output.grabResult(), nullptr);
    EXPECT_EQ(token->holders(), 0u);
}

// Cancel and requeue before any grab: the older entry of the token goes as
// the duplicate, the newer one waits for the result.
TEST(RenderTokens, CancelRequeueGrabKeepsTheRequeuedEntryAndDeliversOnce)
{
    Queue queue;
    const Details::RenderTokenSPtr token = Details::makeRenderToken();
    queue.output.queueToken(token);
    token->dropLive();
    token->addHolder();
    queue.output.queueToken(token);

    EXPECT_EQ(queue.output.grabResult(), nullptr);
    EXPECT_EQ(token->holders(), 1u);
    EXPECT_EQ(token->live(), 1u);

    token->store(floatResult(2.0f));
    RenderResultPtr result(queue.output.grabResult());
    ASSERT_NE(result, nullptr);
    EXPECT_FLOAT_EQ(valueOf(result), 2.0f);
    EXPECT_EQ(queue.output.grabResult(), nullptr);
}

// Each reason to let an entry go counts one holder off; an awaited entry
// with a single holder and a live request stays without counting.
TEST(RenderTokens, EveryDroppedEntryLowersTheHolderCount)
{
    struct Case {
        const char* name;
        bool cancel;
        bool store;
        bool take;
        bool extraHolder;
        bool drops;
    };
    const Case cases[] = {
        {"awaited", false, false, false, false, false},
        {"stored, not taken", false, true, false, false, false},
        {"stored and taken", false, true, true, false, true},
        {"cancelled", true, false, false, false, true},
        {"cancelled after storing", true, true, false, false, true},
        {"a later entry holds it", false, false, false, true, true},
    };
    for (const Case& c : cases) {
        const Details::RenderTokenSPtr token = Details::makeRenderToken();
        if (c.extraHolder)
            token->addHolder();
        if (c.store)
            token->store(floatResult(1.0f));
        if (c.take)
            RenderResultPtr taken(token->take());
        if (c.cancel)
            token->dropLive();
        const std::uint64_t before = token->holders();
        EXPECT_EQ(token->canDropQueueEntry(), c.drops) << c.name;
        EXPECT_EQ(token->holders(), c.drops ? before - 1 : before) << c.name;
    }
}
