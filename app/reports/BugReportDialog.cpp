/*
 * Builds the bug report form and answers what its base class, ReportDialog, asks through virtual
 * methods: where to send, with which texts and files, and whether the input is complete. The
 * constructor creates the widgets first, then fills in the caller's values and the stored ones.
 * Choosing a file only remembers its path; completeRequest() puts it into the report. A success is
 * kept in m_reportSent, which turns validate() from checking the fields to closing the dialog.
 * Typed text lives in the widgets alone, so the getters read it from there at each call.
 */
#include "reports/BugReportDialog.h"

#include "reports/ReportServerSettings.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QCheckBox>
#include <QVBoxLayout>

namespace Tev {

namespace Ui {

// The widgets of the bug report form, built the way a designer form is.
class BugReportDialog {
public:
    // These pointers own nothing: setupUi() sets them, and the widgets and layouts belong to the
    // dialog, which deletes them with itself.
    QVBoxLayout* verticalLayout = nullptr;
    QLabel* label_3 = nullptr;
    QFormLayout* formLayout_2 = nullptr;
    QLabel* label = nullptr;
    QLineEdit* summary = nullptr;
    QLabel* label_2 = nullptr;
    QPlainTextEdit* description = nullptr;
    QLabel* label_4 = nullptr;
    QLineEdit* email = nullptr;
    QLabel* attachment_label = nullptr;
    QPushButton* attachment = nullptr;
    QLabel* label_5 = nullptr;
    QCheckBox* sendReportFilesCheckBox = nullptr;
    QLabel* disclaimer = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QLabel* result = nullptr;
    QPushButton* cancel = nullptr;
    QPushButton* submit = nullptr;

    // Creates the widgets without their texts, which retranslateUi() sets at the end. Call it once
    // per dialog, before anything else touches the form, since the pointers are null until then.
    void setupUi(QDialog* dialog)
    {
        if (dialog->objectName().isEmpty())
            dialog->setObjectName(QStringLiteral("BugReportDialog"));
        dialog->resize(508, 487);
        dialog->setWindowOpacity(1);
        verticalLayout = new QVBoxLayout(dialog);
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));

        label_3 = new QLabel(dialog);
        label_3->setObjectName(QStringLiteral("label_3"));
        QFont titleFont;
        titleFont.setPointSize(17);
        label_3->setFont(titleFont);
        label_3->setAlignment(Qt::AlignCenter);
        verticalLayout->addWidget(label_3);

        formLayout_2 = new QFormLayout();
        formLayout_2->setObjectName(QStringLiteral("formLayout_2"));
        formLayout_2->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

        label = new QLabel(dialog);
        label->setObjectName(QStringLiteral("label"));
        formLayout_2->setWidget(0, QFormLayout::LabelRole, label);
        summary = new QLineEdit(dialog);
        summary->setObjectName(QStringLiteral("summary"));
        // The limit also cuts text set by code: a summary of 200 characters handed to the
        // constructor ends up with its first 128.
        summary->setMaxLength(128);
        formLayout_2->setWidget(0, QFormLayout::FieldRole, summary);

        label_2 = new QLabel(dialog);
        label_2->setObjectName(QStringLiteral("label_2"));
        label_2->setWordWrap(true);
        formLayout_2->setWidget(1, QFormLayout::LabelRole, label_2);
        description = new QPlainTextEdit(dialog);
        description->setObjectName(QStringLiteral("description"));
        // Only the description stretches in both directions, so it takes the height gained when
        // the dialog is enlarged.
        QSizePolicy expanding(QSizePolicy::Expanding, QSizePolicy::Expanding);
        expanding.setHorizontalStretch(1);
        expanding.setVerticalStretch(1);
        description->setSizePolicy(expanding);
        // Tab moves on to the next field instead of putting a tab character into the text.
        description->setTabChangesFocus(true);
        formLayout_2->setWidget(1, QFormLayout::FieldRole, description);

        label_4 = new QLabel(dialog);
        label_4->setObjectName(QStringLiteral("label_4"));
        formLayout_2->setWidget(2, QFormLayout::LabelRole, label_4);
        email = new QLineEdit(dialog);
        email->setObjectName(QStringLiteral("email"));
        email->setMaxLength(128);
        formLayout_2->setWidget(2, QFormLayout::FieldRole, email);

        attachment_label = new QLabel(dialog);
        attachment_label->setObjectName(QStringLiteral("attachment_label"));
        formLayout_2->setWidget(3, QFormLayout::LabelRole, attachment_label);
        attachment = new QPushButton(dialog);
        attachment->setObjectName(QStringLiteral("attachment"));
        attachment->setMinimumSize(QSize(0, 0));
        formLayout_2->setWidget(3, QFormLayout::FieldRole, attachment);

        label_5 = new QLabel(dialog);
        label_5->setObjectName(QStringLiteral("label_5"));
        label_5->setWordWrap(true);
        formLayout_2->setWidget(4, QFormLayout::LabelRole, label_5);
        sendReportFilesCheckBox = new QCheckBox(dialog);
        sendReportFilesCheckBox->setObjectName(QStringLiteral("sendReportFilesCheckBox"));
        sendReportFilesCheckBox->setSizePolicy(QSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum));
        formLayout_2->setWidget(4, QFormLayout::FieldRole, sendReportFilesCheckBox);
        // The form layout was created without a parent; adding it here hands it to the dialog's
        // main layout.
        verticalLayout->addLayout(formLayout_2);

        disclaimer = new QLabel(dialog);
        disclaimer->setObjectName(QStringLiteral("disclaimer"));
        QFont italic;
        italic.setItalic(true);
        disclaimer->setFont(italic);
        disclaimer->setScaledContents(false);
        disclaimer->setAlignment(Qt::AlignCenter);
        verticalLayout->addWidget(disclaimer);

        horizontalLayout = new QHBoxLayout();
        horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
        result = new QLabel(dialog);
        result->setObjectName(QStringLiteral("result"));
        // The result label takes the spare width, which keeps the two buttons at the right edge.
        result->setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred));
        result->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        horizontalLayout->addWidget(result);
        cancel = new QPushButton(dialog);
        cancel->setObjectName(QStringLiteral("cancel"));
        horizontalLayout->addWidget(cancel, 0, Qt::AlignRight);
        submit = new QPushButton(dialog);
        submit->setObjectName(QStringLiteral("submit"));
        horizontalLayout->addWidget(submit, 0, Qt::AlignRight);
        verticalLayout->addLayout(horizontalLayout);

        // Comes after the last widget is created, because it reaches through the pointers of the
        // labels and buttons.
        retranslateUi(dialog);
        // Connects by object name: the button named "attachment" gets on_attachment_clicked().
        // Renaming either one alone breaks the link without a compile error, and a widget named
        // after this call would not be found.
        QMetaObject::connectSlotsByName(dialog);
    }

    void retranslateUi(QDialog* dialog)
    {
        dialog->setWindowTitle(QCoreApplication::translate("BugReportDialog", "Bug Report"));
        label_3->setText(QCoreApplication::translate("BugReportDialog", "<b>Bug report</b>"));
        label->setText(QCoreApplication::translate("BugReportDialog", "Summary*"));
        label_2->setText(QCoreApplication::translate("BugReportDialog", "Description*"));
        label_4->setText(QCoreApplication::translate("BugReportDialog", "Your e-mail*"));
        attachment_label->setText(QCoreApplication::translate("BugReportDialog", "Attachment (*.zip/*.png)\n(30MB maximum)"));
        attachment->setText(QCoreApplication::translate("BugReportDialog", "No attachment"));
        label_5->setText(QCoreApplication::translate("BugReportDialog", "Send additional information (recommended)"));
        disclaimer->setText(QCoreApplication::translate(
            "BugReportDialog", "* denotes mandatory information.<br>The log file and your version information will "
                               "also be reported automatically."));
        // The %1 stays in the label's text until showResult() puts the server's reference in its
        // place, so a translation has to keep it.
        result->setText(QCoreApplication::translate("BugReportDialog", "Your report was successfully sent (ref:%1)!"));
        cancel->setText(QCoreApplication::translate("BugReportDialog", "Cancel"));
        submit->setText(QCoreApplication::translate("BugReportDialog", "Submit"));
    }
};

} // namespace Ui

BugReportDialog::BugReportDialog(const QString& product, const QStringList& attachments, const QString& summary,
                                 const QString& description, const QString& disclaimer, int flags,
                                 const QMap<QString, QString>& fields, QWidget* parent)
    : ReportDialog(fields, parent)
    , m_form(std::make_unique<Ui::BugReportDialog>())
    , m_product(product)
    , m_attachments(attachments)
{
    // Called from this constructor's body, when the object already counts as a BugReportDialog, so
    // the connection by name finds this class's slots.
    m_form->setupUi(this);
    // The flags are bits and combine: 3 hides the attachment row and also locks the summary. With
    // the row hidden, m_attachmentPath stays empty, as only the button's slot sets it.
    if (flags & HideAttachment) {
        m_form->attachment->hide();
        m_form->attachment_label->hide();
    }
    if (flags & DisableSummary)
        m_form->summary->setEnabled(false);
    // A disabled summary still takes the text set here, and validate() and completeRequest() read
    // it like a typed one.
    m_form->summary->setText(summary);
    m_form->description->setPlainText(description);
    if (!disclaimer.isEmpty())
        m_form->disclaimer->setText(disclaimer);
    m_form->email->setText(storedEmail());
    m_form->sendReportFilesCheckBox->setChecked(storedSendAdditionalInformation());
    QSizePolicy resultPolicy = m_form->result->sizePolicy();
    // The hidden label keeps its room in the layout, so the row does not shift when the result
    // appears.
    resultPolicy.setRetainSizeWhenHidden(true);
    m_form->result->setSizePolicy(resultPolicy);
    m_form->result->hide();
    // A build without a report address can send nothing: the dialog says so
    // where the user fills it in, not only once Submit has failed.
    if (endpointUrl().isEmpty()) {
        // Set after the caller's disclaimer, so this text replaces that one too.
        m_form->disclaimer->setText(
            tr("No report address is set in this build: the report cannot be sent. File > Export log… saves the "
               "log to hand it on another way."));
        m_form->submit->setEnabled(false);
    }
}

// Defined here, where Ui::BugReportDialog is complete; the header only declares it, and the
// unique_ptr needs the full type to delete it.
BugReportDialog::~BugReportDialog() = default;

bool BugReportDialog::isReportSent() const
{
    return m_reportSent;
}

// The constructor calls this too; during construction the call reaches this version, even for an
// object of a derived class.
QString BugReportDialog::endpointUrl() const
{
    return Tev::Reports::reportServerUrl(QStringLiteral("/api/bug")).toString();
}

QString BugReportDialog::product() const
{
    return m_product;
}

QString BugReportDialog::email() const
{
    return m_form->email->text();
}

QString BugReportDialog::description() const
{
    return m_form->description->toPlainText();
}

bool BugReportDialog::sendAdditionalInformation() const
{
    return m_form->sendReportFilesCheckBox->isChecked();
}

// These are the files the caller passed in. The one the user picks is kept apart in
// m_attachmentPath and joins the report in completeRequest().
QStringList BugReportDialog::attachments() const
{
    return m_attachments;
}

// Both buttons are locked while a report is on its way, so it can be neither sent twice nor
// cancelled from them; passing false unlocks both and restores the Submit text.
void BugReportDialog::setSending(bool on)
{
    m_form->submit->setEnabled(!on);
    m_form->cancel->setEnabled(!on);
    m_form->submit->setText(on ? tr("... sending ...") : tr("Submit"));
}

// Ends the sending state either way. After a success one button is left, reading Close; after a
// failure the form is as before, with the typed text kept for another try.
void BugReportDialog::showResult(bool success, const QString& reference)
{
    m_form->submit->setEnabled(true);
    if (success) {
        // From here on validate() closes the dialog instead of checking the fields.
        m_reportSent = true;
        m_form->submit->setText(tr("Close"));
        m_form->cancel->hide();
        // With the reference "123" the untranslated label reads "Your report was successfully sent
        // (ref:123)!".
        m_form->result->setText(m_form->result->text().replace(QLatin1String("%1"), reference));
        m_form->result->show();
        return;
    }
    m_reportSent = false;
    m_form->submit->setText(tr("Submit"));
    m_form->cancel->setEnabled(true);
    m_form->cancel->show();
    m_form->result->hide();
    // Escaped because the message is rich text. The one arg() call below fills both %1 marks, the
    // link's target and its visible text.
    const QString forum = Tev::Reports::reportSetting(Tev::Reports::supportForumKey()).toHtmlEscaped();
    // The box blocks until it is dismissed, so the buttons are put back before it opens.
    QMessageBox::critical(this, QCoreApplication::applicationName(),
                          tr("Your bug report could not be sent.<br>You can try again later or report it online now "
                             "at <br><a href='%1'>%1</a>")
                              .arg(forum),
                          QMessageBox::Ok);
}

// Returns true only when the form may be sent. After a sent report it accepts the dialog and
// returns false, so that the Close press does not count as a new report.
bool BugReportDialog::validate()
{
    if (m_reportSent) {
        accept();
        return false;
    }
    // All three checks run before the marks are set, so one press flags every bad field and clears
    // the mark of those put right. Summary and description need only be non-empty: a single space
    // passes.
    const bool emailOk = isValidEmail(m_form->email->text());
    const bool summaryOk = !m_form->summary->text().isEmpty();
    const bool descriptionOk = !m_form->description->toPlainText().isEmpty();
    setErrorState(m_form->email, "error", !emailOk);
    setErrorState(m_form->summary, "error", !summaryOk);
    setErrorState(m_form->description, "error", !descriptionOk);
    return emailOk && summaryOk && descriptionOk;
}

// Adds what the base class has no getter for here: the summary, as the UTF-8 "title", and the file
// the user picked, under its bare name without the folder.
void BugReportDialog::completeRequest(Tev::NetUtils::JsonVal& report)
{
    report["title"] = m_form->summary->text().toUtf8().toStdString();
    if (!m_attachmentPath.isEmpty())
        addAttachment(report, QFileInfo(m_attachmentPath).fileName(), m_attachmentPath);
}

// Checks the size at the moment of choosing; the file itself is not read here.
void BugReportDialog::on_attachment_clicked()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Open attachment..."), QString(),
                                                      tr("Attachment (*.png *.zip)"));
    // The limit is 30 * 1024 * 1024 = 31457280 bytes, and a file of exactly that size passes. A
    // larger one is only marked as an error: the path and button text of an earlier choice stay in
    // force.
    if (!path.isEmpty() && QFileInfo(path).size() > maximumAttachmentSize) {
        setErrorState(m_form->attachment, "error", true);
        return;
    }
    setErrorState(m_form->attachment, "error", false);
    // Cancelling the file dialog gives an empty path, which drops an earlier choice and brings
    // back the "No attachment" text.
    m_attachmentPath = path;
    m_form->attachment->setText(path.isEmpty() ? tr("No attachment") : QFileInfo(path).fileName());
}

} // namespace Tev
