// What shows the overall progress of the progress manager, and a delegate that
// keeps the figures for a view to read. DisplayDelegate is used from several
// threads; its mutex guards its three fields.
#pragma once

#include <QObject>
#include <QString>

#include <mutex>

namespace Tev::Core {

class IProgressDisplayDelegate : public QObject {
    Q_OBJECT
public:
    explicit IProgressDisplayDelegate(QObject* parent);

    virtual void start(const QString& name) = 0;
    virtual void update(const QString& text, float progress) = 0;
    virtual void finish() = 0;

signals:
    void cancelRequested();
};

class DisplayDelegate : public IProgressDisplayDelegate {
    Q_OBJECT
public:
    DisplayDelegate();

    void start(const QString& name) override;
    void update(const QString& text, float progress) override;
    void finish() override;
    void info(bool& active, QString& text, float& progress) const;

signals:
    void infoChanged();

private:
    mutable std::mutex m_mutex; // guards m_active, m_text, m_progress
    bool m_active = false;
    QString m_text;
    float m_progress = 0.0f;
};

} // namespace Tev::Core
