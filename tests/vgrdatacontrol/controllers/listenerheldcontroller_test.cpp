// The controller cache of a listener on a content object: shared while held,
// rebuilt after release, one listener per object, and a held controller
// outliving its object.
#include "vgrdata/content/Group.h"
#include "vgrdatacontrol/controllers/ListenerHeldController.h"

#include <gtest/gtest.h>

using namespace Tev::VGRDataControl;
using Tev::VGRData::Content::Group;

namespace {

// Counts its constructions and destructions in static members, which lets a test tell a cached
// controller from a rebuilt one. It keeps the group only through a SecuredPtr, so it does not keep
// the group alive.
class CountingController {
public:
    explicit CountingController(const Tev::Data::SecuredPtr<Group>& group) : group(group) { ++built; }
    ~CountingController() { ++destroyed; }
    Tev::Data::SecuredPtr<Group> group;
    static int built;
    static int destroyed;
};
int CountingController::built = 0;
int CountingController::destroyed = 0;

using GroupControllerListener = ListenerHeldController<Group, CountingController>;

TEST(ListenerHeldControllerTest, SharedWhileHeldAndRebuiltAfterRelease)
{
    // The counters are static and outlast a test body, so they start from zero here.
    CountingController::built = CountingController::destroyed = 0;
    auto group = Group::create(QStringLiteral("folder"), QString());
    GroupControllerListener* listener = GroupControllerListener::getOrCreate(*group);
    EXPECT_EQ(GroupControllerListener::getOrCreate(*group), listener);
    EXPECT_EQ(group->listenerEntries().size(), 1u);

    QSharedPointer<CountingController> first = listener->controller();
    EXPECT_EQ(listener->controller(), first);
    EXPECT_EQ(first->group.get(), group.get());
    EXPECT_EQ(CountingController::built, 1);

    // This is the last strong reference, since the listener must not count as a holder. Clearing
    // it therefore destroys the controller at once, and the next request builds number 2.
    first.clear();
    EXPECT_EQ(CountingController::destroyed, 1);
    QSharedPointer<CountingController> second = listener->controller();
    EXPECT_EQ(CountingController::built, 2);

    // The group dies while its controller is still held, so the controller's pointer must read
    // null instead of dangling.
    group.reset();
    ASSERT_TRUE(second) << "a held controller outlives its object";
    EXPECT_EQ(second->group.get(), nullptr);
    second.clear();
    EXPECT_EQ(CountingController::destroyed, 2);
}

} // namespace
