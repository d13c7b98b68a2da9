// Makes Qt's widget file dialogs take what their name field holds at Return,
// the ones the window makes itself and those Qt's own code makes and shows
// (QtQuick.Dialogs' FileDialog, which is the widget dialog here). Main thread
// only.
#pragma once

#include <QObject>

class QFileDialog;

namespace Tev::CrucGUI {

// A name typed into the dialog's field stands for itself alone: it selects
// nothing in the file list, and it drops what was selected there. Done once
// or again, the dialog is the same.
void takeTypedNames(QFileDialog& dialog);

// While it lives, every file dialog of the application takes the names
// typed into it (takeTypedNames) from the moment it shows.
class FileDialogTypedNames : public QObject {
    Q_OBJECT
public:
    explicit FileDialogTypedNames(QObject* parent = nullptr);
    ~FileDialogTypedNames() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace Tev::CrucGUI
