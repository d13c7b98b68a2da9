// Helpers of the layer-stack tests: the registrations start-up makes, a
// temporary application data folder with an asset database, a renderable
// stage asset whose outputs and parameters a test sets, and document text
// helpers.
#pragma once

#include "metacompositing/tree/Tree.h"

#include "renderablebase/assets/RenderableAsset.h"
#include "renderablebase/descriptions/RenderableIODesc.h"

#include "assets/AssetDatabaseService.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QVector4D>

#include <gtest/gtest.h>

#include <memory>

namespace MetaCompositingTest {

void registerAll();

// A renderable asset that describes what a test gives it: outputs with usages,
// default values and pixel formats, and integer parameters.
class StageAsset : public Tev::RenderableBase::RenderableAsset {
    Q_OBJECT
public:
    static const QString& typeName();

    explicit StageAsset(QObject* parent = nullptr);
    ~StageAsset() override;

    const QString& assetTypeName() const override;
    bool fillDefaultMetaData(Tev::Assets::MetaData& metaData) override;
    Tev::RenderableBase::RenderableIODesc* getIODesc() override;
    QFuture<Tev::RenderableBase::Results> render(Tev::RenderableBase::RenderParameters parameters,
                                                 std::shared_ptr<Tev::Async::AsyncController> controller) override;

    void addOutput(const QString& usage, const QVariant& defaultValue, int pixelFormat);
    void addNullOutput();
    void addParameter(const QString& identifier, unsigned int uid, const QVariant& defaultValue,
                      Tev::RenderableBase::ParameterDesc::Type type = Tev::RenderableBase::ParameterDesc::Integer);

private:
    Tev::RenderableBase::RenderableIODesc m_desc;
    unsigned int m_nextUid = 1;
};

// A fresh application data folder with the process's asset database opened
// in it for the test.
class StackFixture : public ::testing::Test {
protected:
    StackFixture();
    ~StackFixture() override;

    // A stage asset under a new id, inserted into the database.
    StageAsset* addStage(const QByteArray& id);
    // The database's own reference of an asset.
    const Tev::Assets::AssetReference* ref(const Tev::Assets::Asset* asset) const;

    QTemporaryDir dataHome;
    QByteArray previousDataHome;
    bool hadDataHome = false;
    Tev::Assets::AssetDatabaseService* service = nullptr;
};

// The compact text of a tree as a stack document.
QByteArray documentText(const Tev::MetaCompositing::Tree& tree);
void writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);

} // namespace MetaCompositingTest
