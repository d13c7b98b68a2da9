// Tells one signal after every change of a layer stack that a render of it
// shows: its shape (a stage added, removed or moved, a blend mode, a
// visibility), a field of one of its stages, a value of one of their presets;
// undos and redos included, in whichever lab they were made. After each
// change of its shape it follows the stages and presets the stack then holds.
// Main thread only.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QVector>

namespace Tev::MetaCompositing {
class TreeAsset;
}

namespace Tev::CrucGUI {

class StackEdits : public QObject {
    Q_OBJECT
public:
    explicit StackEdits(QObject* parent = nullptr);
    ~StackEdits() override;

    // The stack followed from now on; null for none.
    void follow(Tev::MetaCompositing::TreeAsset* stack);
    Tev::MetaCompositing::TreeAsset* stack() const;

signals:
    void edited();

private:
    void followStages();
    static void disconnectAll(QVector<QMetaObject::Connection>& connections);

    QPointer<Tev::MetaCompositing::TreeAsset> m_stack;
    QVector<QMetaObject::Connection> m_stackConnections;
    QVector<QMetaObject::Connection> m_stageConnections;
};

} // namespace Tev::CrucGUI
