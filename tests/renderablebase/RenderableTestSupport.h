// Helpers of the renderable layer's tests: the module's registration, a
// temporary application data folder, whole-file reads and writes, and JSON
// text of one stored object.
#pragma once

#include "renderablebase/registration/RenderableBaseRegistration.h"

#include "assets/AssetDatabase.h"

#include "data/objects/SerializableData.h"
#include "data/serialization/DocumentNames.h"
#include "data/serialization/ObjectSerialization.h"
#include "data/serialization/SerializationNode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace RenderableTest {

// The asset classes and the renderable layer's, as start-up declares them.
inline void registerAll()
{
    Tev::Assets::registerAssetClasses();
    Tev::RenderableBase::registerTypes();
}

// Points the application data folder at a fresh temporary folder while it lives.
class ScopedDataFolder {
public:
    ScopedDataFolder()
        : m_hadPrevious(qEnvironmentVariableIsSet("XDG_DATA_HOME"))
        , m_previous(qgetenv("XDG_DATA_HOME"))
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.path()));
    }
    ~ScopedDataFolder()
    {
        if (m_hadPrevious)
            qputenv("XDG_DATA_HOME", m_previous);
        else
            qunsetenv("XDG_DATA_HOME");
    }
    ScopedDataFolder(const ScopedDataFolder&) = delete;
    ScopedDataFolder& operator=(const ScopedDataFolder&) = delete;

    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    bool m_hadPrevious;
    QByteArray m_previous;
};

inline QByteArray readWholeFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

inline void writeWholeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The compact text of the object as a document member.
inline QByteArray objectJson(const Tev::Data::SerializableData& object)
{
    Tev::Data::Serialization::Node node;
    Tev::Data::serializeObjectFields(node, object);
    return node.toByteArray();
}

// Reads a document text ({"CrucivelObject": ...}) into the object.
inline void readDocumentText(const QByteArray& text, Tev::Data::SerializableData& object, const QString& folder)
{
    const QString path = folder + QStringLiteral("/document.json");
    writeWholeFile(path, text);
    Tev::Data::loadObjectFromFile(QUrl::fromLocalFile(path), object);
}

} // namespace RenderableTest
