// The modal dialog that asks which stored references follow a changed path:
// one check box per reference, all checked at first, a button that switches
// them all, and "Ok" that hands back the checked ones in their given order.
// Closing the window rejects it.
#pragma once

#include <QDialog>
#include <QList>
#include <QStringList>

class QCheckBox;
class QPushButton;

namespace Tev::Gui {

class AffectedPathDialog : public QDialog {
    Q_OBJECT
public:
    AffectedPathDialog(const QStringList& paths, const QString& newPath, const QString& oldPath,
                       QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // Filled when the dialog is accepted.
    const QStringList& selectedPaths() const { return m_selectedPaths; }
    // One entry per given path: whether its box is checked.
    QList<bool> checkedStates() const;

public slots:
    void accept() override;
    void onSelected();

private:
    QList<QCheckBox*> m_checkBoxes;
    QStringList m_paths;
    QStringList m_selectedPaths;
    QPushButton* m_selectAll = nullptr;
};

} // namespace Tev::Gui
