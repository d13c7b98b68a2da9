// The listener through which a graph keeps the cooked assembly it was read
// from: one per graph, replacing and releasing the held record, deaf to
// attribute edits of the graph.
#include "vgrdata/content/Graph.h"
#include "vgrdatacontrol/CompiledGraphListener.h"

#include "data/HistoryScratch.h"
#include "data/ModificationContext.h"

#include <gtest/gtest.h>

namespace {

using Tev::VGRDataControl::CompiledGraphListener;
using Tev::VGRDataControl::CookedAssemblyRecord;

TEST(CompiledGraphListenerTest, HoldsOneRecordAtATimeAndDiesWithItsGraph)
{
    auto graph = Tev::VGRData::Content::Graph::create(QStringLiteral("compiled"), QString());
    EXPECT_EQ(CompiledGraphListener::find(*graph), nullptr);
    CompiledGraphListener* listener = CompiledGraphListener::fromObject(*graph);
    ASSERT_TRUE(listener);
    EXPECT_EQ(CompiledGraphListener::fromObject(*graph), listener);
    EXPECT_EQ(CompiledGraphListener::find(*graph), listener);
    EXPECT_EQ(graph->listenerEntries().size(), 1u);
    EXPECT_FALSE(listener->holdsAssembly());

    auto first = std::make_shared<CookedAssemblyRecord>();
    first->data = QByteArray("first");
    std::weak_ptr<CookedAssemblyRecord> firstWatch = first;
    listener->setAssembly(first);
    first.reset();
    ASSERT_FALSE(firstWatch.expired());

    // Setting the held record again keeps it alive.
    listener->setAssembly(listener->assembly());
    EXPECT_FALSE(firstWatch.expired());

    auto second = std::make_shared<CookedAssemblyRecord>();
    second->data = QByteArray("second");
    std::weak_ptr<CookedAssemblyRecord> secondWatch = second;
    listener->setAssembly(second);
    second.reset();
    EXPECT_TRUE(firstWatch.expired()) << "the listener held the first record's last reference";
    ASSERT_TRUE(listener->assembly());
    EXPECT_EQ(listener->assembly()->data, QByteArray("second"));

    // An attribute edit of the graph reaches the listener and changes nothing.
    Tev::Data::ModificationContext context(std::make_shared<Tev::Data::HistoryScratch>());
    graph->m_identifier.setValue(context, "renamed");
    context.deliverMessages();
    EXPECT_EQ(listener->assembly()->data, QByteArray("second"));

    listener->setAssembly({});
    EXPECT_TRUE(secondWatch.expired());
    EXPECT_FALSE(listener->holdsAssembly());

    auto third = std::make_shared<CookedAssemblyRecord>();
    std::weak_ptr<CookedAssemblyRecord> thirdWatch = third;
    listener->setAssembly(third);
    third.reset();
    Tev::Data::SecuredPtr<CompiledGraphListener> watched(listener);
    graph.reset();
    EXPECT_FALSE(watched) << "owned by the graph";
    EXPECT_TRUE(thirdWatch.expired());
}

} // namespace
