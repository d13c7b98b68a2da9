/*
 * Checks the list models meant for QML, the quick item's private part and the undo helpers. The
 * model tests run Qt's own model tester beside their assertions in fatal mode, so an inconsistent
 * signal or index aborts the run at once. The object models hold pointers to objects that the
 * fixture owns, and names() turns a model back into a list of object names for comparison. The
 * remaining tests follow ownership: who deletes a private part, and who deletes an undo command.
 */
#include "data/qml/ComboBoxListModel.h"
#include "data/qml/QObjectListModel.h"
#include "data/qml/QOrderedObjectListModel.h"
#include "data/qml/QQTevQuickItem.h"
#include "data/modifications/UndoStackUtils.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <memory>

using namespace Tev::QtUtils;

namespace {

// Three named objects, owned by the fixture.
class ObjectsTest : public ::testing::Test {
protected:
    // The names are deliberately out of alphabetical order, so that a sorted model can be told
    // from an unsorted one.
    ObjectsTest()
    {
        for (const char* name : {"c", "a", "b"}) {
            auto* object = new QObject(&m_owner);
            object->setObjectName(name);
            m_objects.append(object);
        }
    }
    QObject m_owner;
    QVector<QObject*> m_objects;
};

// The tester wants display data that reads as text, while the object models
// hand QML the object itself; this shows the object's name for display and
// leaves every structural operation to the model under test.
template <class Model>
class DisplayNames : public Model {
public:
    using Model::Model;
    QVariant data(const QModelIndex& index, int role) const override
    {
        // The qualified call reaches the model under test and not this override. Invalid results,
        // such as those for an index out of range, pass through unchanged.
        const QVariant value = Model::data(index, role);
        if (role == Qt::DisplayRole && value.isValid())
            return value.template value<QObject*>()->objectName();
        return value;
    }
};

bool byName(QObject* left, QObject* right)
{
    return left->objectName() < right->objectName();
}

QStringList names(const QAbstractItemModel& model)
{
    QStringList result;
    // Reads ModelDataRole because DisplayNames leaves it alone. Under the display role the value
    // would be text, and the cast to an object would give null.
    for (int row = 0; row < model.rowCount(); ++row)
        result << model.index(row, 0).data(QObjectListModel::ModelDataRole).value<QObject*>()->objectName();
    return result;
}

class CountingCommand : public QUndoCommand {
public:
    explicit CountingCommand(int* redos)
        : m_redos(redos)
    {
    }
    // The counter is borrowed from the test and must outlive the command.
    void redo() override { ++*m_redos; }
    void undo() override {}

private:
    int* m_redos;
};

} // namespace

TEST_F(ObjectsTest, ObjectListModelRowsAndRoles)
{
    DisplayNames<QObjectListModel> model(m_objects);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(model.rowCount(), 3);
    // The list is flat: a row has no children of its own.
    EXPECT_EQ(model.rowCount(model.index(0, 0)), 0);
    // Naming the base class bypasses the display override, so this sees the object that the model
    // itself returns.
    EXPECT_EQ(model.QObjectListModel::data(model.index(0, 0), Qt::DisplayRole).value<QObject*>(), m_objects[0]);
    EXPECT_EQ(model.QObjectListModel::data(model.index(0, 0), Qt::EditRole).value<QObject*>(), m_objects[0]);
    EXPECT_EQ(model.index(0, 0).data(257).value<QObject*>(), m_objects[0]);
    EXPECT_FALSE(model.index(0, 0).data(Qt::ToolTipRole).isValid());
    EXPECT_FALSE(model.data(model.index(3, 0), 257).isValid());
    EXPECT_EQ(model.roleNames(), (QHash<int, QByteArray>{{257, "modelData"}}));
    EXPECT_EQ(model.sibling(2, 0, model.index(0, 0)).row(), 2);
    // sibling() accepts existing rows in column 0 and returns an invalid index for anything else.
    EXPECT_FALSE(model.sibling(3, 0, model.index(0, 0)).isValid());
    EXPECT_FALSE(model.sibling(1, 1, model.index(0, 0)).isValid());
}

TEST_F(ObjectsTest, ObjectListModelEdits)
{
    DisplayNames<QObjectListModel> model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.appendObject(m_objects[0]);
    // Inserting at the index equal to the row count appends. With two rows present after this, 3
    // and -1 are refused, and the refusals emit no rowsInserted.
    EXPECT_TRUE(model.insertObject(1, m_objects[1]));
    EXPECT_FALSE(model.insertObject(3, m_objects[2]));
    EXPECT_FALSE(model.insertObject(-1, m_objects[2]));
    EXPECT_TRUE(model.insertObject(0, m_objects[2]));
    EXPECT_EQ(names(model), (QStringList{"b", "c", "a"}));
    EXPECT_EQ(inserted.count(), 3);
    EXPECT_FALSE(model.removeObject(3));
    // The rows go from b, c, a to b, a. Index 2 is then out of range for setObject(), and
    // replacing row 1 gives b, c.
    EXPECT_TRUE(model.removeObject(1));
    EXPECT_FALSE(model.setObject(2, m_objects[0]));
    EXPECT_TRUE(model.setObject(1, m_objects[0]));
    EXPECT_EQ(names(model), (QStringList{"b", "c"}));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 1);
    EXPECT_EQ(changed[0][1].value<QModelIndex>().row(), 1);
    // By Qt's convention an empty role list means that all roles may have changed.
    EXPECT_TRUE(changed[0][2].value<QVector<int>>().isEmpty());
    model.setObjects({});
    EXPECT_EQ(model.rowCount(), 0);
    // The model does not own its objects: replacing, removing and clearing them deletes none.
    EXPECT_EQ(m_owner.children().size(), 3);
}

TEST_F(ObjectsTest, OrderedModelSortsOnlyWhenObjectsAreSet)
{
    DisplayNames<QOrderedObjectListModel> model(&byName, m_objects);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The constructor keeps the given order even though it receives the comparison. setObjects()
    // is what applies it, with a single reset.
    EXPECT_EQ(names(model), (QStringList{"c", "a", "b"}));
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.setObjects(m_objects);
    EXPECT_EQ(names(model), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(reset.count(), 1);
    auto* first = new QObject(&m_owner);
    first->setObjectName("0");
    model.appendObject(first);
    // "0" would sort first, yet an appended object stays at the end.
    EXPECT_EQ(names(model), (QStringList{"a", "b", "c", "0"}));
}

TEST(ComboBoxListModel, LabelsValuesAndLookup)
{
    ComboBoxListModel model({{"One", 1}, {"Two", 2}, {"Uno", 1}});
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(model.index(1, 0).data(Qt::DisplayRole), QVariant("Two"));
    EXPECT_EQ(model.index(1, 0).data(ComboBoxListModelRoles::LabelRole), QVariant("Two"));
    EXPECT_EQ(model.index(1, 0).data(ComboBoxListModelRoles::ValueRole), QVariant(2));
    EXPECT_EQ(model.roleNames(), (QHash<int, QByteArray>{{257, "labelRole"}, {258, "valueRole"}}));
    // Two items share the value 1, and the lookup returns the first of them. A value that is
    // absent gives -1.
    EXPECT_EQ(model.indexOfValue(1), 0);
    EXPECT_EQ(model.indexOfValue(3), -1);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.setItems({{"Only", "x"}});
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.items().at(0).label, QStringLiteral("Only"));
    EXPECT_EQ(QMetaEnum::fromType<ComboBoxListModelRoles::Role>().keyToValue("ValueRole"), 258);
}

namespace {

// Opens the protected d_ptr to the test and offers both ways of construction: letting the base
// class make the private part, or handing one in.
class ProbeItem : public QQTevQuickItem {
public:
    ProbeItem() = default;
    explicit ProbeItem(bool ownPrivatePart)
        : QQTevQuickItem(ownPrivatePart ? new QQTevQuickItemPrivate(this) : nullptr, nullptr)
    {
    }
    QQTevQuickItemPrivate* privatePart() const { return d_ptr; }
};

} // namespace

TEST(QQTevQuickItem, DeletesItsPrivatePartOnce)
{
    for (bool madeBySubclass : {false, true}) {
        auto item = madeBySubclass ? std::make_unique<ProbeItem>(true) : std::make_unique<ProbeItem>();
        ASSERT_NE(item->privatePart(), nullptr);
        EXPECT_EQ(item->privatePart()->item(), item.get());
        // Without a QObject parent, nothing but the item itself can delete the private part.
        EXPECT_EQ(item->privatePart()->parent(), nullptr);
        int destroyed = 0;
        QObject::connect(item->privatePart(), &QObject::destroyed, [&destroyed] { ++destroyed; });
        item.reset();
        EXPECT_EQ(destroyed, 1);
    }
}

TEST(UndoStackUtils, MacroAndPushWorkWithAndWithoutAStack)
{
    int redos = 0;
    {
        // Without a stack the macro has no effect, and pushOrRedo() runs the command once but does
        // not take it over, so the unique_ptr still has to delete it.
        ScopedUndoMacro nothing(nullptr, "none");
        auto command = std::make_unique<CountingCommand>(&redos);
        pushOrRedo(command.get(), nullptr);
    }
    EXPECT_EQ(redos, 1);

    auto stack = QSharedPointer<QUndoStack>::create();
    {
        ScopedUndoMacro macro(stack, "Group");
        ScopedUndoMacro moved(std::move(macro));
        // Here the stack takes ownership of the commands, which is why they are passed as bare
        // pointers. Pushing also runs redo(), bringing the count from 1 to 3.
        pushOrRedo(new CountingCommand(&redos), stack);
        pushOrRedo(new CountingCommand(&redos), stack);
        // QUndoStack refuses to undo while a macro is open. This also shows that moving the macro
        // object did not close it early.
        EXPECT_FALSE(stack->canUndo());
    }
    EXPECT_EQ(redos, 3);
    EXPECT_TRUE(stack->canUndo());
    // Both commands were folded into one entry that carries the macro's text.
    EXPECT_EQ(stack->count(), 1);
    EXPECT_EQ(stack->text(0), QStringLiteral("Group"));
}
