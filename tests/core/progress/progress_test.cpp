/*
 * Checks progress reporting from the manager's nested tasks and steps to counters, range-based
 * tasks and XML reading. The recording classes stand at the ends of the chain and store what they
 * are told, so tests compare whole sequences of calls, including those that must not happen. In
 * the manager, a nested task fills the current step of its parent, and the outermost task starts
 * and finishes the display. The scoped task test registers a handler in the process-wide
 * components table and clears the table again.
 */
#include "core/components/ComponentsTable.h"
#include "core/progress/ProgressHandler.h"
#include "core/progress/ProgressManager.h"
#include "core/progress/ProgressTask.h"
#include "core/progress/XmlReadProgress.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QSignalSpy>
#include <QXmlStreamReader>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

using namespace Tev::Core;

namespace {

class RecordingDisplay : public IProgressDisplayDelegate {
public:
    RecordingDisplay() : IProgressDisplayDelegate(nullptr) {}
    void start(const QString& name) override { calls << QStringLiteral("start %1").arg(name); }
    void update(const QString& text, float progress) override
    {
        calls << QStringLiteral("update %1 %2").arg(text).arg(double(progress));
    }
    void finish() override { calls << QStringLiteral("finish"); }
    // Stands in for a user pressing cancel; the manager learns of it through the signal once the
    // display has been set as its delegate.
    void requestCancel() { emit cancelRequested(); }
    QStringList calls;
};

// Stores only the step ends, so the counter's own arithmetic can be checked without the manager
// combining fractions.
class RecordingManager : public AbstractProgressManager {
public:
    void setDisplayDelegate(const QSharedPointer<IProgressDisplayDelegate>&) override {}
    void beginTask(const QString&) override {}
    void beginStep(float end, const QString&) override { steps.push_back(end); }
    void setProgress(float) override {}
    void endTask() override {}
    bool isCanceled() override { return false; }
    void resetCanceled() override {}
    std::vector<float> steps;
};

class RecordingCB : public ProgressCB {
public:
    void setProgress(float fraction) override { fractions.push_back(fraction); }
    std::vector<float> fractions;
};

} // namespace

TEST(ProgressManager, NestedStepsCombineIntoOneFraction)
{
    ProgressManager manager;
    manager.beginTask(QStringLiteral("Outer"));
    manager.beginStep(0.5f, QString());
    manager.beginTask(QStringLiteral("Inner"));
    manager.setProgress(0.5f);
    // The outer step spans 0 to 0.5 and the inner task is half done: 0.5 * 0.5 = 0.25.
    EXPECT_FLOAT_EQ(manager.overallProgress(), 0.25f);
    EXPECT_EQ(manager.overallText(), QStringLiteral("Outer | Inner"));
    manager.endTask();
    EXPECT_FLOAT_EQ(manager.overallProgress(), 0.25f) << "ending a task recomputes nothing by itself";
    manager.beginStep(1.0f, QString());
    // Beginning the next step completes the previous one, so the total jumps to its end at 0.5.
    // Half of the span from 0.5 to 1.0 then gives 0.75 below.
    EXPECT_FLOAT_EQ(manager.overallProgress(), 0.5f);
    manager.beginTask(QString());
    manager.setProgress(0.5f);
    EXPECT_FLOAT_EQ(manager.overallProgress(), 0.75f);
    manager.endTask();
    manager.endTask();
}

TEST(ProgressManager, ClampingNamesAndEmptyStack)
{
    ProgressManager manager;
    // With no task open, ending, stepping and setting progress must all be ignored rather than
    // touch an empty stack.
    manager.endTask();
    manager.beginStep(0.5f, QStringLiteral("ignored"));
    manager.setProgress(0.5f);
    EXPECT_FLOAT_EQ(manager.overallProgress(), 0.0f);

    manager.beginTask(QStringLiteral("A"));
    manager.beginTask(QString());
    manager.beginTask(QStringLiteral("C"));
    // The unnamed middle task adds neither text nor a separator.
    EXPECT_EQ(manager.overallText(), QStringLiteral("A | C"));
    manager.endTask();
    manager.endTask();
    manager.setProgress(0.1f); // the parent declared no step: the ended child completed it
    EXPECT_FLOAT_EQ(manager.overallProgress(), 0.1f);
    manager.beginStep(0.5f, QString());
    manager.setProgress(1.5f);
    // 1.5 is clamped to 1, which is the end of the step at 0.5, not of the whole task. A negative
    // value goes to the step's start, and NaN must not reach the total.
    EXPECT_FLOAT_EQ(manager.overallProgress(), 0.5f);
    manager.setProgress(-1.0f);
    EXPECT_FLOAT_EQ(manager.overallProgress(), 0.0f);
    manager.setProgress(std::nanf(""));
    EXPECT_FLOAT_EQ(manager.overallProgress(), 0.0f);
    manager.endTask();
}

TEST(ProgressManager, DelegateSeesStartUpdatesFinishAndRaisesCancel)
{
    ProgressManager manager;
    auto display = QSharedPointer<RecordingDisplay>::create();
    manager.setDisplayDelegate(display);

    manager.beginTask(QStringLiteral("Load"));
    manager.beginStep(0.5f, QStringLiteral("Parse"));
    display->requestCancel();
    EXPECT_TRUE(manager.isCanceled());
    manager.beginTask(QStringLiteral("Nested"));
    EXPECT_TRUE(manager.isCanceled()) << "only a first-level task clears the request";
    manager.endTask();
    manager.endTask();
    // Only the outermost task starts and finishes the display. The step's text replaces the task's
    // name, so "Parse" appears instead of "Load", and neither the cancel request nor the end of
    // the nested task adds an update.
    EXPECT_EQ(display->calls, (QStringList{QStringLiteral("start Load"), QStringLiteral("update Parse 0"),
                                           QStringLiteral("update Parse | Nested 0"), QStringLiteral("finish")}));
    // The request from the first run is still set here; opening a new first-level task clears it.
    manager.beginTask(QStringLiteral("Again"));
    EXPECT_FALSE(manager.isCanceled());
    manager.endTask();
}

TEST(ProgressManager, SharedByManyThreads)
{
    ProgressManager manager;
    auto display = QSharedPointer<DisplayDelegate>::create();
    manager.setDisplayDelegate(display);
    std::atomic<bool> stop{false};
    // Standard threads, whose joins a thread checker can see.
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&manager] {
            for (int i = 0; i < 500; ++i) {
                ScopedProgress outer(QStringLiteral("Work"), &manager);
                outer.beginStep(0.5f, QStringLiteral("Half"));
                // Locals are destroyed in reverse order, so the counter goes before the outer
                // progress that encloses it.
                ProgressCounter counter(100, QStringLiteral("Count"), &manager);
                counter.advance(10);
                outer.setProgress(0.25f);
            }
        });
    }
    std::thread observer([&] {
        while (!stop.load()) {
            // Cancel requests and display reads run against the workers' updates. Interleaving
            // makes the values in between unpredictable, so only the final state is checked.
            emit display->cancelRequested();
            manager.isCanceled();
            bool active = false;
            QString text;
            float progress = 0.0f;
            display->info(active, text, progress);
        }
    });
    for (std::thread& worker : workers)
        worker.join();
    // Set only after the workers have joined, which keeps the observer competing with them for
    // their whole run.
    stop = true;
    observer.join();

    // Flag and text start out as the opposite of what is expected, so the checks fail if info
    // leaves them unwritten.
    bool active = true;
    QString text = QStringLiteral("x");
    float progress = 1.0f;
    display->info(active, text, progress);
    EXPECT_FALSE(active) << "the last task to end finished the display";
    EXPECT_TRUE(text.isEmpty());
}

TEST(ProgressCounter, DeclaresAStepEachFiftieth)
{
    RecordingManager small;
    {
        ProgressCounter counter(10, QString(), &small);
        for (int i = 0; i < 3; ++i)
            counter.advance(1);
    }
    // With 10 units a fiftieth is less than one unit, so each advance declares a step, and each
    // step moves the end by 1/50.
    EXPECT_EQ(small.steps, (std::vector<float>{1 / 50.0f, 2 / 50.0f, 3 / 50.0f}));

    RecordingManager large;
    {
        ProgressCounter counter(1000, QString(), &large);
        for (int i = 0; i < 45; ++i)
            counter.advance(1);
        counter.setCount(5); // fell back: the unsigned difference reports
    }
    // A fiftieth of 1000 is 20 units, so 45 single advances report at 20 and 40 only. Going back
    // to 5 makes 5 - 40 wrap to a huge unsigned number, which passes the threshold and reports 0.
    EXPECT_EQ(large.steps, (std::vector<float>{1 / 50.0f, 2 / 50.0f, 0.0f}));
    // A counter without a manager has nowhere to report and must still accept advances.
    ProgressCounter withoutManager(5, QString(), nullptr);
    withoutManager.advance(5);
}

TEST(ProgressTask, RangeValueAndMessage)
{
    ProgressTask task(0, 100);
    QSignalSpy progress(&task, &ProgressTask::progressChanged);
    QSignalSpy range(&task, &ProgressTask::rangeChanged);
    QSignalSpy message(&task, &ProgressTask::messageChanged);

    // A maximum below the minimum is raised to it, giving 10 to 10, while the signal carries the
    // arguments as passed, 10 and 5. The value is pulled up to 10, which accounts for the one
    // progress signal.
    task.setRange(10, 5);
    EXPECT_EQ(task.minimum(), 10);
    EXPECT_EQ(task.maximum(), 10);
    ASSERT_EQ(range.count(), 1);
    EXPECT_EQ(range.at(0), (QVariantList{10, 5}));
    EXPECT_EQ(task.value(), 10);
    EXPECT_EQ(progress.count(), 1);

    task.setRange(0, 100);
    // The value is still 10, so 10 + 95 is capped at 100 and announced. The second increment and
    // the explicit 100 change nothing, so the total stays at two signals.
    task.increment(95);
    task.increment(95);
    EXPECT_EQ(task.value(), 100);
    task.setProgress(100);
    EXPECT_EQ(progress.count(), 2) << "an unchanged value is not announced";
    task.setMessage(QStringLiteral("m"));
    task.setMessage(QStringLiteral("m"));
    EXPECT_EQ(message.count(), 1);
}

TEST(ScopedProgressTask, AnnouncesItselfToTheRegisteredHandler)
{
    LockedComponentsTable* record = ComponentsTable::instance();
    // The scoped task is given no handler below; it finds the one registered in this table.
    QSharedPointer<ProgressHandler> handler = record->table.addObject(new ProgressHandler());
    QSignalSpy added(handler.data(), &ProgressHandler::taskAdded);
    QSignalSpy removed(handler.data(), &ProgressHandler::taskRemoved);
    {
        ScopedProgressTask scoped(QStringLiteral("Export"));
        EXPECT_EQ(handler->currentTask(), &scoped.task());
        EXPECT_EQ(scoped.task().message(), QStringLiteral("Export"));
        scoped.setProgress(0.999f);
        // 99.9 is cut off, not rounded, so 100 is shown only once the work is really complete.
        EXPECT_EQ(scoped.task().value(), 99);
        scoped.setProgress(1.0f);
        EXPECT_EQ(scoped.task().value(), 100);
    }
    EXPECT_EQ(added.count(), 1);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(handler->currentTask(), nullptr);
    QVariant asObject = QVariant::fromValue(QPointer<ProgressTask>());
    EXPECT_TRUE(asObject.canConvert<QObject*>());
    // Removes the handler from the shared table, so the scoped task below runs with none
    // registered and later tests do not find this one.
    record->table.clear(&record->mutex);
    ScopedProgressTask withoutHandler(QStringLiteral("quiet"));
}

namespace {

// Reads a document of exactly `size` bytes, calling update after every element end.
std::vector<float> readWithProgress(int size)
{
    // One element is exactly 100 bytes: 3 for the opening tag, 93 of text and 4 for the closing
    // tag.
    const QByteArray element = "<e>" + QByteArray(93, 'x') + "</e>";
    QByteArray document = "<r>";
    // The root's tags take 7 bytes. For 2000000 that leaves 1999993, filled by 19999 elements and
    // 93 spaces.
    const int body = size - 7;
    for (int i = 0; i < body / element.size(); ++i)
        document += element;
    document += QByteArray(body % element.size(), ' ');
    document += "</r>";
    EXPECT_EQ(document.size(), size);

    // The buffer works on the array itself without copying it, so the document must outlive the
    // reader.
    QBuffer buffer(&document);
    buffer.open(QIODevice::ReadOnly);
    QXmlStreamReader reader(&buffer);
    RecordingCB receiver;
    XmlReadProgress progress(&receiver, reader);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::EndElement)
            progress.update();
    }
    return receiver.fractions;
}

} // namespace

TEST(XmlReadProgress, ReportsTwentiethsOfLargeFilesAndEndsOfSmallOnes)
{
    const std::vector<float> large = readWithProgress(2000000);
    // The first update reports at once, near zero, and then one report follows for each twentieth,
    // 100000 bytes or 1000 elements apart.
    ASSERT_EQ(large.size(), 21u);
    EXPECT_LT(large.front(), 0.001f);
    // Updates come only at element ends, so a report can overshoot its twentieth by up to about
    // 100 bytes, or 0.00005 of the file; the tolerance covers that.
    for (std::size_t k = 1; k < large.size(); ++k)
        EXPECT_NEAR(large[k], float(k) / 20.0f, 0.0001f);

    const std::vector<float> small = readWithProgress(1048576);
    // At 1048576 bytes the twentieths are dropped, leaving one report at the start and one at the
    // end.
    ASSERT_EQ(small.size(), 2u);
    EXPECT_FLOAT_EQ(small.back(), 1.0f);

    // A reader built from a byte array has no device to ask for a size or position, and here there
    // is no receiver either; update must cope with both.
    QXmlStreamReader withoutDevice(QByteArray("<r/>"));
    XmlReadProgress quiet(nullptr, withoutDevice);
    quiet.update();
}
