// The window's dialog for photographs: Qt's file dialog for one or more
// existing files, shown over the window that holds it. Every time it opens
// it is already in its folder, set before it shows: the folder of the files
// chosen last (kept for the next start), before any the user's Pictures
// folder or else home, never the program's working folder; its name field
// is empty. Main thread only.
#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <memory>

class QFileDialog;

namespace Tev::CrucGUI {

class ImageFileDialog : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(QStringList nameFilters READ nameFilters WRITE setNameFilters NOTIFY nameFiltersChanged)
    Q_PROPERTY(QUrl folder READ folder NOTIFY folderChanged)
    Q_PROPERTY(QList<QUrl> fileUrls READ fileUrls NOTIFY accepted)
    Q_PROPERTY(bool visible READ isVisible NOTIFY visibleChanged)
public:
    explicit ImageFileDialog(QObject* parent = nullptr);
    ~ImageFileDialog() override;

    QString title() const { return m_title; }
    void setTitle(const QString& title);
    QStringList nameFilters() const { return m_nameFilters; }
    void setNameFilters(const QStringList& filters);
    // Where the dialog opens next.
    QUrl folder() const;
    // The files of the last acceptance.
    QList<QUrl> fileUrls() const { return m_fileUrls; }
    bool isVisible() const;

    // Shows the dialog in its folder; a dialog already shown is raised.
    Q_INVOKABLE void open();
    Q_INVOKABLE void close();

    // The folder a dialog opens in when none was kept: Pictures when it
    // exists, else home.
    static QString defaultFolder();

    static void registerQmlType();

signals:
    void titleChanged();
    void nameFiltersChanged();
    void folderChanged();
    void visibleChanged();
    void accepted();
    void rejected();

private:
    void finished(int result);

    QString m_title;
    QStringList m_nameFilters;
    QList<QUrl> m_fileUrls;
    std::unique_ptr<QFileDialog> m_dialog;
};

} // namespace Tev::CrucGUI
