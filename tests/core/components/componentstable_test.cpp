/*
 * Checks the typed component table, both as the process-wide instance and as tables local to one
 * test. Objects enter through addObject, are found through firstComponent or a componentList view,
 * and leave through removeObject, clear or the end of the table. The fixture's tests share the
 * process-wide record, so it is emptied around each of them, while the plain tests build tables of
 * their own. Two helper classes report from their destructors, which shows the order of
 * destruction and what the table still answers meanwhile.
 */
#include "core/components/ComponentsTable.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QPointer>

#include <vector>

using namespace Tev::Core;

namespace {

class IService {
public:
    virtual ~IService() = default;
    virtual int serviceId() const = 0;
};

// The interface is a second base beside QObject, so one object can be asked for as ServiceA,
// IService or QObject.
class ServiceA : public QObject, public IService {
public:
    explicit ServiceA(int id) : m_id(id) {}
    int serviceId() const override { return m_id; }

private:
    int m_id;
};

class ServiceB : public QObject, public IService {
public:
    int serviceId() const override { return 99; }
};

class Unrelated : public QObject {};

// Records its destruction and, like real services, looks up another one then.
class Recorder : public QObject {
public:
    Recorder(int id, std::vector<int>& log, bool& sawOlder) : m_id(id), m_log(log), m_sawOlder(sawOlder) {}
    ~Recorder() override
    {
        m_log.push_back(m_id);
        // Only recorder 2 looks up, so recorder 1, destroyed after it, cannot overwrite the
        // result.
        if (m_id == 2)
            m_sawOlder = static_cast<bool>(firstComponent<ServiceA>());
    }

private:
    int m_id;
    // Both references point at locals of the test, which must therefore outlive the recorder.
    std::vector<int>& m_log;
    bool& m_sawOlder;
};

// Each test starts and ends with an empty process-wide table. What the
// program's other tests registered there is set aside and put back in its
// order afterwards: a manager the process makes once (the file system
// watchers') was destroyed by the clearing, and the watchers' tests that ran
// after it in the same process (--gtest_repeat, --gtest_shuffle) found none.
class ComponentsTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LockedComponentsTable* record = ComponentsTable::instance();
        {
            // This scope ends the lock before clearProcessTable, which hands the same mutex to
            // clear and is called with it unlocked.
            QMutexLocker locker(&record->mutex);
            // These strong references keep the set-aside objects alive while the table drops its
            // own.
            m_others = record->table.componentList<QObject>()->components();
        }
        clearProcessTable();
    }
    void TearDown() override
    {
        // The test's leftovers go first, so the objects put back are the only entries and keep
        // their former places.
        clearProcessTable();
        LockedComponentsTable* record = ComponentsTable::instance();
        QMutexLocker locker(&record->mutex);
        for (const QSharedPointer<QObject>& other : qAsConst(m_others))
            record->table.addObject(other);
    }
    static void clearProcessTable()
    {
        LockedComponentsTable* record = ComponentsTable::instance();
        record->table.clear(&record->mutex);
    }
    QList<QSharedPointer<QObject>> m_others;
    static ComponentsTable& table() { return ComponentsTable::instance()->table; }
};

} // namespace

TEST_F(ComponentsTableTest, LookupFollowsRegistrationAndRemoval)
{
    EXPECT_TRUE(firstComponent<ServiceA>().isNull());

    QPointer<ServiceA> watched;
    {
        // Once removed from the table, the object is held by this pointer alone, so the end of the
        // block deletes it.
        QSharedPointer<ServiceA> added = table().addObject(new ServiceA(1));
        watched = added.data();
        EXPECT_EQ(firstComponent<ServiceA>(), added);
        table().removeObject(added);
        EXPECT_TRUE(firstComponent<ServiceA>().isNull());
        EXPECT_FALSE(watched.isNull()) << "the caller's reference keeps it alive";
    }
    EXPECT_TRUE(watched.isNull()) << "deleted with the last reference";
}

TEST_F(ComponentsTableTest, InterfaceLookupKeepsRegistrationOrder)
{
    // Registered first so that both interface lookups have to skip an object that does not
    // implement IService.
    table().addObject(new Unrelated());
    QSharedPointer<ServiceA> first = table().addObject(new ServiceA(7));
    QSharedPointer<ServiceB> second = table().addObject(new ServiceB());

    QSharedPointer<IService> found = firstComponent<IService>();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->serviceId(), 7);

    const QList<QSharedPointer<IService>> all = table().componentList<IService>()->components();
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all.at(0)->serviceId(), 7);
    EXPECT_EQ(all.at(1)->serviceId(), 99);
}

TEST_F(ComponentsTableTest, ViewSeesLaterRegistrations)
{
    // The view is taken while nothing matches, and the same view must answer after the
    // registration below.
    auto view = table().componentList<ServiceA>();
    EXPECT_TRUE(view->first().isNull());
    table().addObject(new ServiceA(3));
    ASSERT_TRUE(view->first());
    EXPECT_EQ(view->first()->serviceId(), 3);
}

TEST_F(ComponentsTableTest, ClearDestroysNewestFirstWithoutDeadlock)
{
    std::vector<int> destroyed;
    bool sawOlder = false;
    // The oldest entry is destroyed last: recorder 2 goes first and still finds this service, then
    // recorder 1, which gives the log 2, 1.
    table().addObject(new ServiceA(0));
    table().addObject(new Recorder(1, destroyed, sawOlder));
    table().addObject(new Recorder(2, destroyed, sawOlder));

    QSharedPointer<ServiceA> held = firstComponent<ServiceA>();
    QPointer<ServiceA> watched = held.data();
    LockedComponentsTable* record = ComponentsTable::instance();
    record->table.clear(&record->mutex);

    EXPECT_EQ(destroyed, (std::vector<int>{2, 1}));
    EXPECT_TRUE(sawOlder) << "a destructor still finds components registered before it";
    EXPECT_FALSE(watched.isNull()) << "a strong reference outlives clear";
    EXPECT_TRUE(firstComponent<ServiceA>().isNull());
    held.reset();
    EXPECT_TRUE(watched.isNull());
}

TEST_F(ComponentsTableTest, DuplicateEntryRemovedOnce)
{
    QSharedPointer<ServiceA> service = table().addObject(new ServiceA(5));
    // The same object now has two entries; each removal takes one, so it is found after the first
    // and gone after the second.
    table().addObject(service.staticCast<QObject>());
    table().removeObject(service);
    EXPECT_EQ(firstComponent<ServiceA>(), service);
    table().removeObject(service);
    EXPECT_TRUE(firstComponent<ServiceA>().isNull());
}

TEST_F(ComponentsTableTest, NullEntryIsNeverReturned)
{
    // The cast gives the null pointer a component type, which a bare nullptr would not carry.
    table().addObject(static_cast<ServiceA*>(nullptr));
    EXPECT_TRUE(firstComponent<ServiceA>().isNull());
    EXPECT_TRUE(table().componentList<QObject>()->components().isEmpty());
}

TEST(ComponentsTableViews, EachTableAnswersWithItsOwnObjectsWhileBothAreAlive)
{
    ComponentsTable first;
    ComponentsTable second;
    first.addObject(new ServiceA(1));
    second.addObject(new ServiceA(2));

    const auto firstView = first.componentList<ServiceA>();
    const auto secondView = second.componentList<ServiceA>();
    ASSERT_TRUE(firstView->first());
    ASSERT_TRUE(secondView->first());
    EXPECT_EQ(firstView->first()->serviceId(), 1);
    EXPECT_EQ(secondView->first()->serviceId(), 2);
    EXPECT_EQ(first.componentList<ServiceA>(), firstView); // cached per table
    EXPECT_EQ(second.componentList<IService>()->components().size(), 1);
}

namespace {

// Looks up an older service of its own table while it is destroyed.
class TableLookup : public QObject {
public:
    TableLookup(ComponentsTable& table, int& found) : m_table(table), m_found(found) {}
    ~TableLookup() override
    {
        const QSharedPointer<ServiceA> older = m_table.componentList<ServiceA>()->first();
        // The value -1 means the destructor ran but found nothing, while the test's initial 0
        // would mean it never ran.
        m_found = older ? older->serviceId() : -1;
    }

private:
    ComponentsTable& m_table;
    int& m_found;
};

} // namespace

TEST(ComponentsTableEnd, ObjectsLeftAtTheEndGoNewestFirstWithTheTableWhole)
{
    // What happens to the process-wide table when the program ends with
    // services still registered.
    int found = 0;
    {
        // The inner block destroys the table while found is still alive to receive the result.
        ComponentsTable table;
        table.addObject(new ServiceA(5));
        table.addObject(new TableLookup(table, found));
    }
    EXPECT_EQ(found, 5);
}
