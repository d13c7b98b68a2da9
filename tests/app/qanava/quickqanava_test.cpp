// The node-graph kit on a real engine: its modules import from ":/qanava"
// and its default styles are published.
#include "qanava/QuickQanava.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QUrl>

#include <memory>

// The engine gets its import path and the published styles before the document is compiled,
// because the document's imports and its binding to defaultNodeStyle depend on them.
TEST(QuickQanava, TheModulesAndTheDefaultStylesReachQml)
{
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral(":/qanava"));
    Tev::CrucGUI::QuickQanava::initialize(&engine);
    for (const char* name : {"defaultNodeStyle", "defaultEdgeStyle", "defaultGroupStyle"}) {
        auto* style =
            qobject_cast<Tev::CrucGUI::GraphStyle*>(engine.rootContext()->contextProperty(name).value<QObject*>());
        // A missing property or one of another type also ends up as null here.
        ASSERT_NE(style, nullptr) << name;
        // As children of the engine, the styles are deleted with it.
        EXPECT_EQ(style->parent(), &engine);
    }
    QQmlComponent component(&engine);
    component.setData("import QtQuick 2.12\nimport QuickQanava 2.0 as Qan\nimport QuickContainers 1.0 as Qcm\n"
                      "Qan.GraphView { width: 400; height: 300\n"
                      "  property var list: Qcm.ObjectList {}\n"
                      "  Qan.Node { objectName: \"node\"; label: \"Base Material\" }\n"
                      "  property color nodeColor: defaultNodeStyle.backColor }",
                      QUrl());
    // Declared after the engine, so the view is destroyed first. A document that does not compile
    // gives null, and the component then holds the reason.
    std::unique_ptr<QObject> view(component.create());
    ASSERT_TRUE(view) << component.errorString().toStdString();
    QObject* node = view->findChild<QObject*>(QStringLiteral("node"));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->property("label").toString(), QStringLiteral("Base Material"));
    // The node sets no colour itself; white comes from the default style.
    EXPECT_EQ(node->property("color").value<QColor>(), QColor(Qt::white));

    // Styles are edited by the GUI and the nodes follow.
    auto* nodeStyle = engine.rootContext()->contextProperty(QStringLiteral("defaultNodeStyle")).value<QObject*>();
    // Bindings are evaluated during the property change, so the new colour can be read without
    // running the event loop.
    nodeStyle->setProperty("backColor", QColor(Qt::red));
    EXPECT_EQ(node->property("color").value<QColor>(), QColor(Qt::red));
    EXPECT_EQ(view->property("nodeColor").value<QColor>(), QColor(Qt::red));
}
