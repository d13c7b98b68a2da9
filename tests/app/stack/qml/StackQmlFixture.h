// What the layer panel's Qt Quick tests stand on: an application data folder
// with the asset database, the shipped filters and blend modes read through
// the graph linker, documents of the layer stack as the session hands them to
// the panel (a temporary preset over a temporary copy), their undo stack, and
// real photographs, archives and a text file to drop.
#pragma once

#include "nimbra/linking/LinkerLibrary.h"

#include <QAbstractItemModel>
#include <QObject>
#include <QSharedPointer>
#include <QStringList>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QVariant>

#include <memory>
#include <vector>

class QAbstractItemModelTester;

namespace Tev::Assets {
class Asset;
class AssetReference;
} // namespace Tev::Assets

namespace StackQmlTest {

class StackQmlFixture : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariant undoStack READ undoStack CONSTANT)
    Q_PROPERTY(QStringList photographs READ photographs CONSTANT)
    Q_PROPERTY(QString filterArchive READ filterArchive CONSTANT)
    Q_PROPERTY(QStringList materialArchives READ materialArchives CONSTANT)
    Q_PROPERTY(QStringList materialNames READ materialNames CONSTANT)
    Q_PROPERTY(QString textFile READ textFile CONSTANT)
public:
    explicit StackQmlFixture(QObject* parent = nullptr);
    ~StackQmlFixture() override;

    // False, with the reason logged, when the database or the linker failed.
    bool ready() const { return m_ready; }

    QVariant undoStack() const { return QVariant::fromValue(m_undoStack); }
    QStringList photographs() const;
    QString filterArchive() const;
    // Two starter materials, and the names of the materials they hold.
    QStringList materialArchives() const;
    QStringList materialNames() const;
    QString textFile() const;

    // A new empty document: the temporary preset the panel is given. The
    // undo stack is emptied.
    Q_INVOKABLE Tev::Assets::AssetReference* openDocument();
    // The document being edited as its stack file reads.
    Q_INVOKABLE QString stackDocument() const;
    Q_INVOKABLE int undoCount() const { return m_undoStack->count(); }
    // The text of the last command on the undo stack, empty when none.
    Q_INVOKABLE QString lastUndoText() const;
    Q_INVOKABLE void undo() { m_undoStack->undo(); }
    Q_INVOKABLE void redo() { m_undoStack->redo(); }
    // The name of the asset behind a URL, as the layer list shows it.
    Q_INVOKABLE QString assetName(const QString& url) const;
    // Watches a model with Qt's model tester for as long as the fixture lives.
    Q_INVOKABLE void watch(QObject* model);

private:
    QTemporaryDir m_dataHome;
    Nimbra::Details::LinkerLibrary m_linker;
    const Nimbra::Details::LinkerApi* m_previousLinker = nullptr;
    bool m_ready = false;
    QSharedPointer<QUndoStack> m_undoStack;
    Tev::Assets::Asset* m_document = nullptr;
    Tev::Assets::AssetReference* m_currentTree = nullptr;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> m_testers;
};

} // namespace StackQmlTest
