#include "LocalHttpServer.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace quorlin::test {

namespace {

QString formDecode(QByteArray text)
{
    text.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text));
}

} // namespace

QStringList LocalHttpServer::Request::FormNames() const
{
    QStringList names;
    for (const auto& field : form)
        names.append(field.first);
    return names;
}

QString LocalHttpServer::Request::FormValue(const QString& name) const
{
    for (const auto& field : form) {
        if (field.first == name)
            return field.second;
    }
    return QString();
}

LocalHttpServer::LocalHttpServer()
{
    connect(&server_, &QTcpServer::newConnection, this, &LocalHttpServer::accept);
}

LocalHttpServer::~LocalHttpServer()
{
    // Sockets still open would report their end into members already gone.
    for (QTcpSocket* socket : server_.findChildren<QTcpSocket*>()) {
        socket->disconnect(this);
        delete socket;
    }
    server_.close();
}

bool LocalHttpServer::Listen()
{
    return server_.listen(QHostAddress::LocalHost, 0);
}

quint16 LocalHttpServer::Port() const
{
    return server_.serverPort();
}

QString LocalHttpServer::Base() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(Port());
}

QString LocalHttpServer::Url(const QString& pathAndQuery) const
{
    return Base() + pathAndQuery;
}

void LocalHttpServer::SetPage(const QString& path, const QByteArray& html)
{
    pages_.insert(path, html);
}

void LocalHttpServer::Hold(const QString& path)
{
    held_.insert(path);
}

void LocalHttpServer::Release()
{
    held_.clear();
    const auto waiting = std::exchange(waiting_, {});
    for (const QPointer<QTcpSocket>& socket : waiting) {
        if (socket)
            answer(socket, 200, QByteArrayLiteral("<html><body>released</body></html>"));
    }
}

QList<LocalHttpServer::Request> LocalHttpServer::RequestsFor(const QString& path) const
{
    QList<Request> out;
    for (const Request& r : requests_) {
        if (r.path == path)
            out.append(r);
    }
    return out;
}

int LocalHttpServer::CountFor(const QString& path) const
{
    return static_cast<int>(RequestsFor(path).size());
}

QString LocalHttpServer::TitleFor(const QString& path)
{
    return QStringLiteral("page ") + path;
}

void LocalHttpServer::accept()
{
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            buffers_.remove(socket);
            socket->deleteLater();
        });
    }
}

void LocalHttpServer::read(QTcpSocket* socket)
{
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    const QByteArray head = buffer.left(end);
    buffer.clear();
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    Request request;
    request.method = first.value(0);
    request.target = first.value(1);
    request.url = QUrl(Base() + QString::fromLatin1(request.target));
    request.path = request.url.path();
    request.query = QUrlQuery(request.url);
    const qsizetype mark = request.target.indexOf('?');
    if (mark >= 0) {
        for (const QByteArray& field : request.target.mid(mark + 1).split('&')) {
            const qsizetype eq = field.indexOf('=');
            if (eq < 0)
                request.form.append({formDecode(field), QString()});
            else
                request.form.append({formDecode(field.left(eq)), formDecode(field.mid(eq + 1))});
        }
    }
    if (request.path == QLatin1String("/favicon.ico")) {
        answer(socket, 404, QByteArray());
        return;
    }
    requests_.append(request);
    emit RequestSeen(request.path);
    if (held_.contains(request.path)) {
        waiting_.append(socket);
        return;
    }
    const auto page = pages_.constFind(request.path);
    if (page != pages_.constEnd()) {
        answer(socket, 200, *page);
        return;
    }
    const QByteArray title = TitleFor(request.path).toHtmlEscaped().toUtf8();
    answer(socket, 200,
           QByteArrayLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>") + title
               + QByteArrayLiteral("</title></head><body><p>") + title + QByteArrayLiteral("</p></body></html>"));
}

void LocalHttpServer::answer(QTcpSocket* socket, int status, const QByteArray& body)
{
    const QByteArray reason = status == 200 ? QByteArrayLiteral("OK") : QByteArrayLiteral("Not Found");
    QByteArray response = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    response += "Content-Type: text/html; charset=utf-8\r\n";
    response += "Cache-Control: no-store\r\n";
    response += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    response += "Connection: close\r\n\r\n";
    response += body;
    socket->write(response);
    socket->disconnectFromHost();
}

} // namespace quorlin::test
