// The user interface's global pause switch: animated controls stop on
// `pauseCalled` and go on at `resumeCalled`. Main thread only.
#pragma once

#include <QObject>

namespace Tev::CrucGUI {

class PauseManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isPaused READ isPaused WRITE setIsPaused NOTIFY isPausedChanged)
public:
    explicit PauseManager(QObject* parent = nullptr);
    ~PauseManager() override;

    bool isPaused() const { return m_isPaused; }
    // Notifies only a change; never pauses nor resumes.
    void setIsPaused(bool paused);

    Q_INVOKABLE void switchPause();

signals:
    void isPausedChanged();
    void pauseCalled();
    void resumeCalled();

private:
    bool m_isPaused = false;
};

} // namespace Tev::CrucGUI
