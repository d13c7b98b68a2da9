// The hub of modifier-key events: QML emits and receives these signals, for
// native objects never see QML key events. Main thread only.
#pragma once

#include <QObject>

namespace Tev::CrucGUI {

class KeysManager : public QObject {
    Q_OBJECT
public:
    explicit KeysManager(QObject* parent = nullptr);
    ~KeysManager() override;

signals:
    void controlPressed();
    void controlReleased();
    void shiftPressed();
    void shiftReleased();
};

} // namespace Tev::CrucGUI
