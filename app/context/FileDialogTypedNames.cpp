#include "context/FileDialogTypedNames.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QLineEdit>

namespace Tev::CrucGUI {

// Qt's dialog opens the rows selected in its file list before the names in
// its field. As a name is typed it selects what the name names, dropping
// what it selected before only while the field has the keyboard focus, and
// while it has not, it writes the selected files' bare names over the field.
// Typed while the dialog is not the active window (a loaded machine hands it
// back late from the completion list), a whole path left each of its
// folders selected: Return went into the first of them with the field
// emptied, and a folder dialog chose them. A name typed stands for itself
// alone: it selects nothing, and it drops what was selected, so that Return
// takes what the field shows.
void takeTypedNames(QFileDialog& dialog)
{
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* list = dialog.findChild<QAbstractItemView*>(QStringLiteral("listView"));
    if (!name || !list || !list->selectionModel())
        return;
    QObject::disconnect(name, SIGNAL(textChanged(QString)), &dialog, SLOT(_q_autoCompleteFileName(QString)));
    QObject::connect(name, &QLineEdit::textEdited, list->selectionModel(), &QItemSelectionModel::clearSelection,
                     Qt::UniqueConnection);
}

FileDialogTypedNames::FileDialogTypedNames(QObject* parent)
    : QObject(parent)
{
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(this);
}

FileDialogTypedNames::~FileDialogTypedNames()
{
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

bool FileDialogTypedNames::eventFilter(QObject* watched, QEvent* event)
{
    // The dialogs of QtQuick.Dialogs are made inside Qt and reached by no
    // code of ours but as they show.
    if (event->type() == QEvent::Show)
        if (auto* dialog = qobject_cast<QFileDialog*>(watched))
            takeTypedNames(*dialog);
    return QObject::eventFilter(watched, event);
}

} // namespace Tev::CrucGUI
