// The abstract base of the dialogs that send a report to the report server:
// on submit it checks the form, remembers the reporter's e-mail address and
// consent, builds the JSON report (product, description, e-mail, compressed
// attachments, extra fields as tags), signs it with the request digest, posts
// it and hands the server's answer to the subclass. Also the services both
// report dialogs share. GUI thread only.
#pragma once

#include "network/JsonVal.h"

#include <QDialog>
#include <QFile>
#include <QMap>
#include <QString>
#include <QStringList>

namespace Tev {

class ReportDialog : public QDialog {
    Q_OBJECT
public:
    ReportDialog(const QMap<QString, QString>& extraFields, QWidget* parent = nullptr);
    ~ReportDialog() override;

    static bool isValidEmail(const QString& text);
    static QString storedEmail();
    static bool storedSendAdditionalInformation();
    static void storeEmail(const QString& text);
    static void storeSendAdditionalInformation(bool send);
    // Sets the dynamic property and has the style redraw the widget, so that
    // a style sheet selecting on it ("error" = true) takes effect.
    static void setErrorState(QWidget* widget, const char* propertyName, const QVariant& value);
    // Adds the file, compressed (qCompress layout) and Base64-encoded, as
    // report["attachments"][name]; an unreadable or empty file adds nothing.
    static void addAttachment(Tev::NetUtils::JsonVal& report, const QString& name, const QString& path);
    // The same for a file the program wrote itself (a crash dump): a symbolic
    // link, a file of another user or a hard-linked one adds nothing.
    static void addOwnAttachment(Tev::NetUtils::JsonVal& report, const QString& name, const QString& path);
    // Base64 of the SHA-1 of salt + text + salt (UTF-8).
    static QString requestDigest(const QString& text);

    // Replies larger than this are refused as failures.
    static constexpr qint64 maximumReplySize = 1024 * 1024;
    // A report whose answer takes longer than this fails; 0 or less waits
    // without limit.
    void setReplyTimeout(int milliseconds);

protected:
    virtual QString endpointUrl() const = 0;
    virtual QString product() const = 0;
    virtual QString email() const = 0;
    virtual QString description() const = 0;
    virtual bool sendAdditionalInformation() const = 0;
    virtual QStringList attachments() const = 0;
    virtual void setSending(bool on) = 0;
    virtual void showResult(bool success, const QString& reference) = 0;
    virtual bool validate() = 0;
    virtual void completeRequest(Tev::NetUtils::JsonVal& report);

    QMap<QString, QString> extraFields;

private:
    static void addAttachmentContent(Tev::NetUtils::JsonVal& report, const QString& name, QFile& file);

private slots:
    void on_cancel_clicked();
    void on_submit_clicked();

private:
    void handleReply(const Tev::NetUtils::JsonVal& reply);

    int m_replyTimeoutMs;
};

} // namespace Tev
