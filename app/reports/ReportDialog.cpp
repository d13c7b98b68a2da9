/*
 * Runs the whole exchange of a report, from the click on submit to the verdict given to the
 * subclass. The submit slot validates, stores the address and consent, assembles the JSON and
 * posts it; the reply arrives later in handleReply(), which reduces it to a success flag and a
 * reference. Subclasses supply the form's values and the endpoint through virtual methods. The
 * address and consent live in QSettings, so they carry over to later dialogs.
 */
#include "reports/ReportDialog.h"

#include "reports/ReportServerSettings.h"

#include "network/HttpJsonRequest.h"

#include "core/files/RegularFile.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStyle>
#include <QUuid>

namespace Tev {

namespace {

const QString supportGroup = QStringLiteral("usersupport");
const QString emailKey = QStringLiteral("user-email");
const QString consentKey = QStringLiteral("allow-additional-files");
// Long enough for a 30 MB upload on a slow line; a server that never answers
// must not hold the form in its sending state for ever.
constexpr int defaultReplyTimeoutMs = 5 * 60 * 1000;

// The name a report file is sent under: a later file of a name already taken
// becomes base name, "_", its number, ".", complete suffix.
QString uniqueName(QMap<QString, int>& counts, const QString& path)
{
    // For three files named log.tar.gz in different folders the names are log.tar.gz, log_2.tar.gz
    // and log_3.tar.gz: the first is stored with count 1, and each repeat raises the count before
    // using it.
    const QFileInfo file(path);
    const QString name = file.fileName();
    auto found = counts.find(name);
    if (found == counts.end()) {
        counts.insert(name, 1);
        return name;
    }
    const int number = ++found.value();
    return QStringLiteral("%1_%2.%3").arg(file.baseName(), QString::number(number), file.completeSuffix());
}

} // namespace

ReportDialog::ReportDialog(const QMap<QString, QString>& fields, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
    , extraFields(fields)
    , m_replyTimeoutMs(defaultReplyTimeoutMs)
{
}

ReportDialog::~ReportDialog() = default;

// The whole text must match, so surrounding spaces fail. The part after the last dot must be two
// to four letters: "info" passes, "museum" does not.
bool ReportDialog::isValidEmail(const QString& text)
{
    static const QRegularExpression expression(
        QStringLiteral("\\A(?:\\b[A-Z0-9._%+-]+@[A-Z0-9.-]+\\.[A-Z]{2,4}\\b)\\z"),
        QRegularExpression::CaseInsensitiveOption);
    return expression.match(text).hasMatch();
}

QString ReportDialog::storedEmail()
{
    QSettings settings;
    settings.beginGroup(supportGroup);
    return settings.value(emailKey, QString()).toString();
}

// True when nothing is stored, so the box starts ticked for a new user.
bool ReportDialog::storedSendAdditionalInformation()
{
    QSettings settings;
    settings.beginGroup(supportGroup);
    return settings.value(consentKey, true).toBool();
}

void ReportDialog::storeEmail(const QString& text)
{
    QSettings settings;
    settings.beginGroup(supportGroup);
    settings.setValue(emailKey, text);
}

void ReportDialog::storeSendAdditionalInformation(bool send)
{
    QSettings settings;
    settings.beginGroup(supportGroup);
    settings.setValue(consentKey, send);
}

void ReportDialog::setErrorState(QWidget* widget, const char* propertyName, const QVariant& value)
{
    widget->setProperty(propertyName, value);
    // Style sheet selectors on a property are evaluated when a widget is polished; setting the
    // property alone would leave the old look.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

void ReportDialog::addAttachment(Tev::NetUtils::JsonVal& report, const QString& name, const QString& path)
{
    QFile file(path);
    if (!Tev::CrucBase::openRegularFile(file, path))
        return;
    addAttachmentContent(report, name, file);
}

void ReportDialog::addOwnAttachment(Tev::NetUtils::JsonVal& report, const QString& name, const QString& path)
{
    QFile file(path);
    QString error;
    if (!Tev::CrucBase::openOwnRegularFile(file, path, &error)) {
        qWarning().noquote() << "Not attaching" << path << ":" << error;
        return;
    }
    addAttachmentContent(report, name, file);
}

void ReportDialog::addAttachmentContent(Tev::NetUtils::JsonVal& report, const QString& name, QFile& file)
{
    // readAll() gives an empty array both for an empty file and for a failed read, so one test
    // covers both.
    const QByteArray content = file.readAll();
    if (content.isEmpty())
        return;
    // qCompress() puts the uncompressed length in front as four big-endian bytes; for 10 bytes of
    // content these are 0, 0, 0, 10. A plain zlib reader has to skip them.
    const QByteArray encoded = qCompress(content).toBase64();
    report["attachments"][name.toUtf8().toStdString()] = encoded.toStdString();
}

QString ReportDialog::requestDigest(const QString& text)
{
    const QString salt = Tev::Reports::reportSetting(Tev::Reports::reportSaltKey());
    // With salt "ab" and text "x" the hashed bytes are "abxab". The 20-byte digest becomes 28
    // Base64 characters.
    const QByteArray digest = QCryptographicHash::hash((salt + text + salt).toUtf8(), QCryptographicHash::Sha1);
    return QString::fromLatin1(digest.toBase64());
}

void ReportDialog::setReplyTimeout(int milliseconds)
{
    m_replyTimeoutMs = milliseconds;
}

// The default adds nothing; a subclass overrides it to extend the report just before it is posted.
void ReportDialog::completeRequest(Tev::NetUtils::JsonVal&)
{
}

// reject() closes the dialog with result 0.
void ReportDialog::on_cancel_clicked()
{
    reject();
}

void ReportDialog::on_submit_clicked()
{
    if (!validate())
        return;
    const QString address = email();
    const QString text = description();
    const bool consent = sendAdditionalInformation();
    // Stored before sending, so the user's entries are kept even if the request fails.
    storeEmail(address);
    storeSendAdditionalInformation(consent);

    setSending(true);

    auto* request = new Tev::NetUtils::HttpJsonRequest(QUrl(endpointUrl()), this);
    request->setMaximumResponseSize(maximumReplySize);
    // Connected before post(), so no reply can be missed. With this dialog as context, the lambda
    // is not called once the dialog is destroyed.
    connect(request, &Tev::NetUtils::HttpJsonRequest::done, this,
            [this](const Tev::NetUtils::JsonVal& reply) { handleReply(reply); });

    Tev::NetUtils::JsonVal report(Json::objectValue);
    report["product"] = product().toUtf8().toStdString();
    report["desc"] = text.toUtf8().toStdString();
    report["email"] = address.toUtf8().toStdString();
    // Created up front, so a report without files still carries an empty object.
    report["attachments"] = Tev::NetUtils::JsonVal(Json::objectValue);
    Tev::NetUtils::JsonVal tags(Json::arrayValue);
    // Tags come out in key order, each as "key=value". Both arguments go into one arg() call, so a
    // "%2" inside a key is not replaced.
    for (auto it = extraFields.cbegin(); it != extraFields.cend(); ++it)
        tags.append(QStringLiteral("%1=%2").arg(it.key(), it.value()).toUtf8().toStdString());
    report["tags"] = tags;

    if (consent) {
        QMap<QString, int> counts;
        // The name is taken before the file is opened. An unreadable first log.txt therefore still
        // uses up its name, and the second is sent as log_2.txt.
        for (const QString& path : attachments())
            addAttachment(report, uniqueName(counts, path), path);
    }
    completeRequest(report);

    request->setUserAgent(QStringLiteral("Quorvane"));
    // A new UUID for each request, sent with its salted digest, so the credentials differ from one
    // report to the next.
    const QString user = QUuid::createUuid().toString();
    request->setBasicAuthorization(user, requestDigest(user), QByteArrayLiteral("Authorization"));
    request->post(report, m_replyTimeoutMs);
}

void ReportDialog::handleReply(const Tev::NetUtils::JsonVal& reply)
{
    // Only a JSON true counts as success; 1, "true" or a reply that is no object is a failure.
    // isObject() comes first because the member lookups need an object.
    const bool success = reply.isObject() && reply.isMember("success") && reply["success"].isBool()
                         && reply["success"].asBool();
    QString reference;
    if (success && reply.isMember("bug_id")) {
        const Tev::NetUtils::JsonVal& id = reply["bug_id"];
        // The id may be text or a whole number, so 42 and "42" both give "42"; other types leave
        // the reference empty.
        if (id.isString())
            reference = QString::fromLatin1(id.asCString());
        else if (id.isIntegral())
            reference = QString::fromStdString(id.asString());
    }
    showResult(success, reference);
}

} // namespace Tev
