// The name of one asset of the database: its id, whether it may be written
// (its scope) and a short description for logs. Every stored link between
// assets is one of these, never a pointer. A reference never changes after
// construction, so it may be read from any thread.
#pragma once

#include "data/objects/Field.h"
#include "data/objects/SerializableData.h"
#include "data/serialization/SerializationGuard.h"

#include <QByteArray>
#include <QString>

#include <string>

namespace Tev::Assets {

class AssetReference : public Tev::Data::SerializableData {
    Q_OBJECT
    Q_PROPERTY(QString idDebugString READ idDebugString CONSTANT)
    Q_PROPERTY(QString debugStringOfAsset READ debugStringOfAsset CONSTANT)
    Q_PROPERTY(Tev::Assets::AssetReference::Scope scope READ scope CONSTANT)
public:
    enum class Scope : qint32 { Persistent = 0, Temporary = 1 };
    Q_ENUM(Scope)

    explicit AssetReference(QObject* parent = nullptr);
    AssetReference(const QByteArray& id, const QString& debugText, Scope scope, QObject* parent = nullptr);
    ~AssetReference() override;

    const QByteArray& id() const { return m_referenceID.value(); }
    Scope scope() const { return m_scope.value(); }
    bool isPersistent() const { return scope() == Scope::Persistent; }

    // The id as text: two decimal numbers for a 16-byte hash, else the UTF-8 id.
    QString idDebugString() const;
    QString debugStringOfAsset() const { return m_debugInfo.value(); }
    // "AssetReference;id=<id text>;info=[<debug info>]"
    QString toString() const;

    AssetReference* cloneReference(QObject* parent = nullptr) const;

    // Same object, or both non-null with byte-equal ids; two nulls are equal.
    static bool equals(const AssetReference* a, const AssetReference* b);

private:
    Tev::Data::Field<QByteArray> m_referenceID;
    Tev::Data::Field<Scope> m_scope;
    Tev::Data::Serialization::Guard m_serializationGuard;
    Tev::Data::Field<QString> m_debugInfo;
};

// The text of a reference for log streams; "<null asset ref>" for null.
std::string assetReferenceToStdString(const AssetReference* reference);
QString assetReferenceToString(const AssetReference* reference);

} // namespace Tev::Assets
