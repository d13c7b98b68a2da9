/*
 * Builds the crash form and answers the questions its base class asks while sending. The
 * constructor lays out the widgets, fills in the stored e-mail address and consent, and puts the
 * product name into the heading. A click on submit runs the base class's submit code, which calls
 * validate(), reads the fields through the overrides here, and calls completeRequest() for the
 * build id and dump. The reply comes back through showResult(), which closes the dialog with a
 * result code. The form's widget pointers are the state shared by these steps.
 */
#include "reports/CrashReportDialog.h"

#include "reports/ReportServerSettings.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace Tev {

namespace Ui {

// The widgets of the crash report form, built the way a designer form is.
class CrashReportDialog {
public:
    // The pointers here own nothing: the dialog is the Qt parent of the widgets and deletes them,
    // so destroying this struct frees just the pointers.
    QVBoxLayout* verticalLayout = nullptr;
    QLabel* label_info = nullptr;
    QGridLayout* gridLayout = nullptr;
    QLabel* descriptionLabel = nullptr;
    QPlainTextEdit* description = nullptr;
    QLabel* emailLabel = nullptr;
    QLineEdit* email = nullptr;
    QLabel* sendReportFilesLabel = nullptr;
    QCheckBox* sendReportFilesCheckBox = nullptr;
    QLabel* label_disclaimer = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QPushButton* submit = nullptr;
    QPushButton* cancel = nullptr;

    // Creates the widgets first, then their texts, then the signal connections. The object names
    // matter beyond debugging, because the last step finds the buttons by them.
    void setupUi(QDialog* dialog)
    {
        if (dialog->objectName().isEmpty())
            dialog->setObjectName(QStringLiteral("CrashReportDialog"));
        dialog->resize(508, 487);
        dialog->setSizePolicy(QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred));
        dialog->setWindowOpacity(1);
        verticalLayout = new QVBoxLayout(dialog);
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));

        label_info = new QLabel(dialog);
        label_info->setObjectName(QStringLiteral("label_info"));
        label_info->setLineWidth(1);
        label_info->setTextFormat(Qt::RichText);
        label_info->setAlignment(Qt::AlignCenter);
        verticalLayout->addWidget(label_info);

        // Made without a parent; addLayout() below hands it to verticalLayout. The button row is
        // built the same way.
        gridLayout = new QGridLayout();
        gridLayout->setObjectName(QStringLiteral("gridLayout"));
        descriptionLabel = new QLabel(dialog);
        descriptionLabel->setObjectName(QStringLiteral("descriptionLabel"));
        descriptionLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        descriptionLabel->setWordWrap(true);
        gridLayout->addWidget(descriptionLabel, 0, 0);
        description = new QPlainTextEdit(dialog);
        description->setObjectName(QStringLiteral("description"));
        description->setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding));
        // Tab leaves the field instead of typing a tab character, so the keyboard can reach the
        // next widget.
        description->setTabChangesFocus(true);
        gridLayout->addWidget(description, 0, 1);
        emailLabel = new QLabel(dialog);
        emailLabel->setObjectName(QStringLiteral("emailLabel"));
        emailLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        gridLayout->addWidget(emailLabel, 1, 0);
        email = new QLineEdit(dialog);
        email->setObjectName(QStringLiteral("email"));
        // The limit also cuts text set by code, so a stored address over 128 characters is shown
        // shortened.
        email->setMaxLength(128);
        gridLayout->addWidget(email, 1, 1);
        sendReportFilesLabel = new QLabel(dialog);
        sendReportFilesLabel->setObjectName(QStringLiteral("sendReportFilesLabel"));
        sendReportFilesLabel->setWordWrap(true);
        gridLayout->addWidget(sendReportFilesLabel, 2, 0);
        sendReportFilesCheckBox = new QCheckBox(dialog);
        sendReportFilesCheckBox->setObjectName(QStringLiteral("sendReportFilesCheckBox"));
        gridLayout->addWidget(sendReportFilesCheckBox, 2, 1);
        verticalLayout->addLayout(gridLayout);

        label_disclaimer = new QLabel(dialog);
        label_disclaimer->setObjectName(QStringLiteral("label_disclaimer"));
        QFont italic;
        italic.setItalic(true);
        label_disclaimer->setFont(italic);
        label_disclaimer->setScaledContents(false);
        label_disclaimer->setAlignment(Qt::AlignCenter);
        label_disclaimer->setWordWrap(true);
        verticalLayout->addWidget(label_disclaimer);

        horizontalLayout = new QHBoxLayout();
        horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
        // The expanding spacer takes the spare width and pushes both buttons to the right edge.
        horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        submit = new QPushButton(dialog);
        submit->setObjectName(QStringLiteral("submit"));
        horizontalLayout->addWidget(submit);
        cancel = new QPushButton(dialog);
        cancel->setObjectName(QStringLiteral("cancel"));
        horizontalLayout->addWidget(cancel);
        verticalLayout->addLayout(horizontalLayout);

        // Each call links one pair, giving the chain submit, cancel, description, email.
        QWidget::setTabOrder(submit, cancel);
        QWidget::setTabOrder(cancel, description);
        QWidget::setTabOrder(description, email);

        retranslateUi(dialog);
        // Connects the clicks of "submit" and "cancel" to the inherited slots on_submit_clicked()
        // and on_cancel_clicked(). It must follow the naming of the buttons; renaming a button or
        // a slot breaks the link with no compile error.
        QMetaObject::connectSlotsByName(dialog);
    }

    // Writes the texts with a raw %1 in the heading. The constructor fills that in afterwards, so
    // calling this again would bring back the placeholder and the default disclaimer.
    void retranslateUi(QDialog* dialog)
    {
        dialog->setWindowTitle(QCoreApplication::translate("CrashReportDialog", "Bug Report"));
        label_info->setText(QCoreApplication::translate(
            "CrashReportDialog",
            "<html><head/><body><p align=\"center\"><span style=\" font-weight:600;\">%1 didn't shut down "
            "correctly.</span></p><p align=\"center\"><span style=\" font-weight:600;\">Please help us to improve "
            "the software by sending us a bug report.</span></p></body></html>"));
        descriptionLabel->setText(QCoreApplication::translate("CrashReportDialog", "Description*"));
        emailLabel->setText(QCoreApplication::translate("CrashReportDialog", "Your e-mail*"));
        sendReportFilesLabel->setText(
            QCoreApplication::translate("CrashReportDialog", "Send additional information (recommended)"));
        label_disclaimer->setText(QCoreApplication::translate(
            "CrashReportDialog",
            "<html><head/><body><p>* denotes mandatory information.<br/>If you have not checked the box to send "
            "additional information about your system and this software, only an anonymous crash dump will be "
            "attached to your comment.</p></body></html>"));
        submit->setText(QCoreApplication::translate("CrashReportDialog", "Submit"));
        cancel->setText(QCoreApplication::translate("CrashReportDialog", "Cancel"));
    }
};

} // namespace Ui

CrashReportDialog::CrashReportDialog(const QString& product, const QString& dumpPath, const QStringList& attachments,
                                     const QString& productName, const QString& buildId, const QString& disclaimer,
                                     const QMap<QString, QString>& fields, QWidget* parent)
    : ReportDialog(fields, parent)
    , m_form(std::make_unique<Ui::CrashReportDialog>())
    , m_product(product)
    , m_dumpPath(dumpPath)
    , m_attachments(attachments)
    , m_productName(productName)
    , m_buildId(buildId)
{
    // Has to come first: the pointers in m_form are null until it has run.
    m_form->setupUi(this);
    m_form->email->setText(storedEmail());
    m_form->sendReportFilesCheckBox->setChecked(storedSendAdditionalInformation());
    // The label shows rich text, so the name is escaped before it goes in: "A&B" becomes "A&amp;B"
    // and is displayed as "A&B".
    m_form->label_info->setText(m_form->label_info->text().replace(QLatin1String("%1"), productName.toHtmlEscaped()));
    if (!disclaimer.isEmpty())
        m_form->label_disclaimer->setText(disclaimer);
    // Adds to the flags the base class chose instead of replacing them, so the title bar and close
    // button stay.
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
}

// Defined here because unique_ptr needs the complete form type to delete it, and the header only
// declares that type.
CrashReportDialog::~CrashReportDialog() = default;

// Replaces the whole heading, including the product name filled in by the constructor. The label
// reads the text as HTML, so plain text with "<" or "&" needs escaping by the caller.
void CrashReportDialog::setInfoText(const QString& text)
{
    m_form->label_info->setText(text);
}

// Gives an empty string when no report server is set.
QString CrashReportDialog::endpointUrl() const
{
    return Tev::Reports::reportServerUrl(QStringLiteral("/api/crash")).toString();
}

QString CrashReportDialog::product() const
{
    return m_product;
}

QString CrashReportDialog::email() const
{
    return m_form->email->text();
}

QString CrashReportDialog::description() const
{
    return m_form->description->toPlainText();
}

bool CrashReportDialog::sendAdditionalInformation() const
{
    return m_form->sendReportFilesCheckBox->isChecked();
}

QStringList CrashReportDialog::attachments() const
{
    return m_attachments;
}

// Both buttons are off while a request runs, so a second click cannot post the report twice.
// Passing false restores the buttons and the caption.
void CrashReportDialog::setSending(bool on)
{
    m_form->submit->setEnabled(!on);
    m_form->cancel->setEnabled(!on);
    m_form->submit->setText(on ? tr("... sending ...") : tr("Submit"));
}

// The reference from the server is ignored. The form is hidden first because it stays on top and
// could cover the message box, which has no parent. done() comes last, so the caller gets its
// result code only after the user has closed the message.
void CrashReportDialog::showResult(bool success, const QString&)
{
    hide();
    if (success) {
        QMessageBox::information(nullptr, m_productName,
                                 tr("Your report was successfully sent!") + QLatin1Char('\n')
                                     + tr("Thank you for your feedback. We will investigate your crash as soon as "
                                          "possible"),
                                 QMessageBox::Ok);
        done(sentCode);
        return;
    }
    // Escaped because the address lands twice in HTML, as the link target and as the visible text;
    // one arg() call fills both %1 marks.
    const QString forum = Tev::Reports::reportSetting(Tev::Reports::supportForumKey()).toHtmlEscaped();
    QMessageBox::critical(nullptr, m_productName,
                          tr("Your crash report could not be sent.<br>You can try again later or report it online "
                             "now at <br><a href='%1'>%1</a>")
                              .arg(forum),
                          QMessageBox::Ok);
    done(failedCode);
}

// Both checks run before either result is used, so a form with two bad fields marks both at once.
// A corrected field loses its mark on the next submit. A description of spaces alone counts as
// filled in.
bool CrashReportDialog::validate()
{
    const bool emailOk = isValidEmail(m_form->email->text());
    const bool descriptionOk = !m_form->description->toPlainText().isEmpty();
    setErrorState(m_form->email, "error", !emailOk);
    setErrorState(m_form->description, "error", !descriptionOk);
    return emailOk && descriptionOk;
}

// Runs whether or not the user agreed to additional files, so the dump does not depend on the
// check box. If the dump cannot be attached, a warning is logged and the report still goes out
// with the build id.
void CrashReportDialog::completeRequest(Tev::NetUtils::JsonVal& report)
{
    report["build_id"] = m_buildId.toUtf8().toStdString();
    addOwnAttachment(report, QStringLiteral("dump.dmp"), m_dumpPath);
}

} // namespace Tev
