// The JSON flavour of an HTTP exchange: asks for JSON replies and emits the
// reply body a second time, parsed (`done` with a JsonVal). Same thread rules
// as its base.
#pragma once

#include "network/HttpRequest.h"

namespace Tev::NetUtils {

class HttpJsonRequest : public HttpRequest {
    Q_OBJECT
public:
    explicit HttpJsonRequest(const QUrl& url, QObject* parent = nullptr);
    ~HttpJsonRequest() override;

    // Blocking forms returning the parsed body.
    JsonVal getJson(int timeoutMs = 0);
    JsonVal postJson(const JsonVal& body, int timeoutMs = 0);
    JsonVal postJson(const MultipartBuilder& body, int timeoutMs = 0);
    JsonVal putJson(const JsonVal& body, int timeoutMs = 0);
    JsonVal putJson(const MultipartBuilder& body, int timeoutMs = 0);

    // The body parsed as far as it is valid JSON; null for an empty body.
    static JsonVal parse(const QByteArray& body);

signals:
    void done(Tev::NetUtils::JsonVal res);

private slots:
    void finished_(QByteArray response);
};

} // namespace Tev::NetUtils
