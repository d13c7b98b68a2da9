/*
 * Builds small report trees and compares their rendered text, digest, flattened order and worst
 * level with fixed values, then fills the process-wide list from many threads. Expected strings
 * are exact, so indentation and newline placement count as behaviour. The list is one shared
 * instance, so its test clears it before and after use.
 */
#include "core/logging/Report.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QtConcurrent/QtConcurrentMap>

using namespace Tev::Core;

TEST(Report, TreeTextDigestAndFlatten)
{
    Report root(QStringLiteral("Package"), 0);
    ReportSPtr a = root.addChild(QStringLiteral("A"), 1);
    ReportSPtr b = a->addChild(QStringLiteral("B"), 2);
    root.addChild(QStringLiteral("C"), 0);
    EXPECT_EQ(root.toText(2), "Package\n  A\n    B\n  C");

    QList<ReportSPtr> flat;
    flat.append(ReportSPtr::create(QStringLiteral("before"), 0));
    root.flatten(flat);
    // flatten appends after what the list already holds and leaves out the root itself: one
    // earlier entry plus A, B and C, parents before their children.
    ASSERT_EQ(flat.size(), 4);
    EXPECT_EQ(flat[1], a);
    EXPECT_EQ(flat[2], b);
    EXPECT_EQ(flat[3]->text(), "C");

    Report small(QStringLiteral("R"), 0);
    small.addChild(QStringLiteral("C"), 0);
    EXPECT_EQ(small.toText(0), "R\nC");
    EXPECT_EQ(small.digest(), QCryptographicHash::hash("R\nC", QCryptographicHash::Sha1));

    Report empty;
    EXPECT_TRUE(empty.toText(2).isEmpty());
    EXPECT_TRUE(empty.digest().isEmpty());
    EXPECT_EQ(empty.worstLevel(), 0);
    QList<ReportSPtr> none;
    empty.flatten(none);
    EXPECT_TRUE(none.isEmpty());

    Report headless;
    headless.addChild(QStringLiteral("x"), 0);
    // A root without text still takes up a line once it has a child, unlike the childless one
    // above.
    EXPECT_EQ(headless.toText(0), "\nx");
}

TEST(Report, SharedChildrenAndPrepend)
{
    Report first, second;
    auto shared = ReportSPtr::create(QStringLiteral("shared"), 0);
    first.addChild(shared);
    second.addChild(shared);
    // Added after both parents took the pointer, so it shows up in both only if they share the
    // child.
    shared->addChild(QStringLiteral("later"), 0);
    EXPECT_EQ(first.toText(0), second.toText(0));
    EXPECT_EQ(first.toText(1), "\n shared\n  later");

    Report parent;
    parent.addChild(QStringLiteral("A"), 0);
    parent.prependChild(ReportSPtr::create(QStringLiteral("new"), 0));
    EXPECT_EQ(parent.children()[0]->text(), "new");
    EXPECT_EQ(parent.children()[1]->text(), "A");
}

TEST(Report, WorstLevelLetsFailureWin)
{
    struct Case {
        int root;
        QList<int> children;
        int expected;
    };
    // Level 4 outranks larger numbers: children 7 and 4 give 4, and a root of 4 beats a child of
    // 9. Otherwise the largest wins, and a childless root returns its own level, even -1.
    for (const Case& c : {Case{0, {7, 4}, 4}, Case{0, {1, 3}, 3}, Case{4, {9}, 4}, Case{0, {7}, 7}, Case{-1, {}, -1}}) {
        Report r(QString(), c.root);
        for (int level : c.children)
            r.addChild(QStringLiteral("x"), level);
        EXPECT_EQ(r.worstLevel(), c.expected);
    }
}

TEST(ReportList, CollectsFromManyThreads)
{
    ReportList& list = ReportList::instance();
    list.clear();
    EXPECT_FALSE(list.hasReports());
    QList<ReportSPtr> two;
    two.append(ReportSPtr::create(QStringLiteral("one"), 0));
    two.append(ReportSPtr::create(QStringLiteral("two"), 0));
    list.add(two);
    QList<ReportSPtr> copy;
    list.appendTo(copy);
    ASSERT_EQ(copy.size(), 2);
    EXPECT_EQ(copy[0]->text(), "one");
    EXPECT_EQ(copy[1]->text(), "two");

    QList<int> work;
    for (int i = 0; i < 1000; ++i)
        work << i;
    QtConcurrent::blockingMap(work, [&list](int i) { list.add(ReportSPtr::create(QString::number(i), 0)); });
    QList<ReportSPtr> all;
    list.appendTo(all);
    // Two reports from before plus 1000 from the workers; an append lost between threads would
    // lower the sum. Order is not checked.
    EXPECT_EQ(all.size(), 1002);
    EXPECT_TRUE(list.hasReports());
    list.clear();
    EXPECT_FALSE(list.hasReports());
}
