// What the window says of materials that could not be rendered: each cause
// once while the program runs, in words for the user, with one log line.
// The program keeps one while its window is up; it becomes the process-wide
// one while it lives. Main thread only, but for tellLater.
#pragma once

#include <QObject>
#include <QSet>
#include <QString>

namespace Tev::Sorbex {

class RenderRefusals : public QObject {
    Q_OBJECT
public:
    explicit RenderRefusals(QObject* parent = nullptr);
    ~RenderRefusals() override;

    // The process-wide one, null when none lives.
    static RenderRefusals* instance();

    // Logs `message` and emits it, unless `cause` was told before.
    void tell(const QString& cause, const QString& message);
    // From any thread: tell() on the main thread, when the process-wide one
    // still lives there.
    static void tellLater(const QString& cause, const QString& message);

signals:
    void refused(const QString& message);

private:
    QSet<QString> m_told;
};

} // namespace Tev::Sorbex
