#include "context/ImageFileDialog.h"

#include "context/FileDialogTypedNames.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QStandardPaths>
#include <QWindow>
#include <QtQml>

namespace Tev::CrucGUI {

namespace {

const QString folderKey = QStringLiteral("ImageFileDialog/folder");

// The kept folder while it still is one, else the default.
QString keptFolder()
{
    const QString kept = QSettings().value(folderKey).toString();
    if (!kept.isEmpty() && QFileInfo(kept).isDir())
        return kept;
    return ImageFileDialog::defaultFolder();
}

} // namespace

ImageFileDialog::ImageFileDialog(QObject* parent)
    : QObject(parent)
{
}

ImageFileDialog::~ImageFileDialog() = default;

void ImageFileDialog::setTitle(const QString& title)
{
    if (title == m_title)
        return;
    m_title = title;
    if (m_dialog)
        m_dialog->setWindowTitle(title);
    emit titleChanged();
}

void ImageFileDialog::setNameFilters(const QStringList& filters)
{
    if (filters == m_nameFilters)
        return;
    m_nameFilters = filters;
    if (m_dialog)
        m_dialog->setNameFilters(filters);
    emit nameFiltersChanged();
}

QUrl ImageFileDialog::folder() const
{
    return QUrl::fromLocalFile(keptFolder());
}

bool ImageFileDialog::isVisible() const
{
    return m_dialog && m_dialog->isVisible();
}

QString ImageFileDialog::defaultFolder()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir())
        return pictures;
    return QDir::homePath();
}

void ImageFileDialog::open()
{
    if (isVisible()) {
        m_dialog->raise();
        m_dialog->activateWindow();
        return;
    }
    if (!m_dialog) {
        m_dialog = std::make_unique<QFileDialog>();
        m_dialog->setFileMode(QFileDialog::ExistingFiles);
        m_dialog->setAcceptMode(QFileDialog::AcceptOpen);
        m_dialog->setWindowModality(Qt::WindowModal);
        connect(m_dialog.get(), &QDialog::finished, this, &ImageFileDialog::finished);
        // Return opens what the name field shows, also a whole path typed
        // while the dialog is not the active window.
        takeTypedNames(*m_dialog);
    }
    m_dialog->setWindowTitle(m_title);
    m_dialog->setNameFilters(m_nameFilters);
    // In its folder before it shows: a name typed as it opens is taken
    // there, with nothing moving under it. The name field is empty, not
    // holding the last choice for the keys to add to.
    m_dialog->setDirectory(keptFolder());
    if (auto* name = m_dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        name->clear();
    const auto* item = qobject_cast<QQuickItem*>(parent());
    QWindow* window = item && item->window() ? item->window() : QGuiApplication::focusWindow();
    m_dialog->winId();
    if (m_dialog->windowHandle() && window)
        m_dialog->windowHandle()->setTransientParent(window);
    m_dialog->show();
    emit visibleChanged();
}

void ImageFileDialog::close()
{
    if (isVisible())
        m_dialog->reject();
}

void ImageFileDialog::finished(int result)
{
    emit visibleChanged();
    if (result != QDialog::Accepted) {
        emit rejected();
        return;
    }
    m_fileUrls = m_dialog->selectedUrls();
    // The folder the files came from, where the next choice is likely.
    if (!m_fileUrls.isEmpty() && m_fileUrls.first().isLocalFile()) {
        const QString chosen = QFileInfo(m_fileUrls.first().toLocalFile()).absolutePath();
        if (QFileInfo(chosen).isDir() && chosen != keptFolder()) {
            QSettings().setValue(folderKey, chosen);
            emit folderChanged();
        }
    }
    emit accepted();
}

void ImageFileDialog::registerQmlType()
{
    qmlRegisterType<ImageFileDialog>("QQCrucivel", 1, 0, "ImageFileDialog");
}

} // namespace Tev::CrucGUI
