// The common base of the typed fields of a persistent object: name, owner and
// the stack of option words that decides how modifications behave.
#pragma once

#include <QObject>
#include <QString>
#include <QVector>

namespace Tev::Data {

class SerializableData;

namespace Serialization {
class Node;
class TextWriter;
} // namespace Serialization

class SerializableFieldBase : public QObject {
    Q_OBJECT
public:
    enum OptionBase { NoOption = 0, ReadOnly = 1, SendEvent = 2, DontCheckEquality = 4, Transient = 8 };
    Q_DECLARE_FLAGS(Options, OptionBase)
    Q_FLAG(Options)

    SerializableFieldBase(SerializableData* owner, const QString& name, Options options);
    ~SerializableFieldBase() override;

    const QString& name() const { return m_name; }
    SerializableData* owner() const { return m_owner; }

    // The current options: the top of the option stack.
    Options options() const { return m_optionStack.last(); }
    bool hasOption(OptionBase option) const { return options().testFlag(option); }
    // Scoped inhibitors push a word while they live and pop it when they end.
    void pushOptions(Options options) { m_optionStack.append(options); }
    void popOptions();

    virtual void reset() = 0;
    virtual void copyFrom(const SerializableFieldBase& other) = 0;
    virtual bool isEqual(const SerializableFieldBase& other) const = 0;
    virtual void serialize(Serialization::Node& parent) const = 0;
    // Writes the same members as serialize() straight to the object `writer`
    // has open. This form writes them through a node; fields override it to
    // skip the node.
    virtual void serializeText(Serialization::TextWriter& writer) const;
    virtual void deserialize(Serialization::Node& parent) = 0;
    virtual void adoptObjects() = 0;

protected:
    // Throws the read-only error when the field is read-only now.
    void checkWritable() const;
    // Gives a held object to the owner (parent in the owner's thread, else moved there).
    void adopt(QObject* object) const;
    // adopt(), then, when the object is now the owner's, the objects of its
    // own fields, down the tree: objects made on a pool thread for an owner
    // of another thread could not take their owners as parents either.
    void adoptWithItsObjects(QObject* object) const;
    // Registers with the owner; called last by each concrete constructor.
    void registerWithOwner();

private:
    SerializableData* m_owner;
    QString m_name;
    QVector<Options> m_optionStack;
};

} // namespace Tev::Data

Q_DECLARE_OPERATORS_FOR_FLAGS(Tev::Data::SerializableFieldBase::Options)
