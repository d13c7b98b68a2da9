#include "network/HttpJsonRequest.h"

#include <json/reader.h>

#include <exception>

namespace Tev::NetUtils {

HttpJsonRequest::HttpJsonRequest(const QUrl& url, QObject* parent)
    : HttpRequest(url, parent)
{
    connect(this, &HttpRequest::done, this, &HttpJsonRequest::finished_);
    setHeader(QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json"));
}

HttpJsonRequest::~HttpJsonRequest() = default;

JsonVal HttpJsonRequest::getJson(int timeoutMs) { return parse(getBlocking(timeoutMs)); }
JsonVal HttpJsonRequest::postJson(const JsonVal& body, int timeoutMs) { return parse(postBlocking(body, timeoutMs)); }
JsonVal HttpJsonRequest::postJson(const MultipartBuilder& body, int timeoutMs) { return parse(postBlocking(body, timeoutMs)); }
JsonVal HttpJsonRequest::putJson(const JsonVal& body, int timeoutMs) { return parse(putBlocking(body, timeoutMs)); }
JsonVal HttpJsonRequest::putJson(const MultipartBuilder& body, int timeoutMs) { return parse(putBlocking(body, timeoutMs)); }

JsonVal HttpJsonRequest::parse(const QByteArray& body)
{
    JsonVal value;
    if (body.isEmpty())
        return value;
    // A syntax error is not reported: the value keeps what was read before it.
    // Nesting past the reader's stack limit throws; that is one more syntax
    // error to this caller.
    try {
        Json::Reader reader;
        reader.parse(body.constData(), body.constData() + body.size(), value, false);
    } catch (const std::exception&) {
    }
    return value;
}

void HttpJsonRequest::finished_(QByteArray response)
{
    emit done(parse(response));
}

} // namespace Tev::NetUtils
