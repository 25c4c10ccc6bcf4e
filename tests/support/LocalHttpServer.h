#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 (a free port) for the browser tests:
// it answers every GET with a small page (or a page set for a path),
// records each request, and can hold the answer for a path so that a load
// stays in progress.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>
#include <utility>

class QTcpSocket;

namespace quorlin::test {

class LocalHttpServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QByteArray target;  // as sent: path and query
        QString path;       // decoded path
        QUrlQuery query;
        QUrl url;           // the full address on this server
        // The query read as a submitted form ("+" is a space), fields in order.
        QList<std::pair<QString, QString>> form;
        QStringList FormNames() const;
        QString FormValue(const QString& name) const;
    };

    LocalHttpServer();
    ~LocalHttpServer() override;

    // Listens on 127.0.0.1, port 0; false when that failed.
    bool Listen();
    quint16 Port() const;
    // "http://127.0.0.1:<port>", no trailing slash.
    QString Base() const;
    QString Url(const QString& pathAndQuery) const;

    // The page answered for `path` (other paths get a page titled with their path).
    void SetPage(const QString& path, const QByteArray& html);
    // Requests for `path` get no answer until Release() or the server ends.
    void Hold(const QString& path);
    void Release();

    // Every request so far, favicon requests left out.
    const QList<Request>& Requests() const { return requests_; }
    QList<Request> RequestsFor(const QString& path) const;
    int CountFor(const QString& path) const;
    void Clear() { requests_.clear(); }

    // The title of the default page of a path.
    static QString TitleFor(const QString& path);

signals:
    void RequestSeen(const QString& path);

private:
    void accept();
    void read(QTcpSocket* socket);
    void answer(QTcpSocket* socket, int status, const QByteArray& body);

    QTcpServer server_;
    QHash<QString, QByteArray> pages_;
    QSet<QString> held_;
    QList<QPointer<QTcpSocket>> waiting_;
    QHash<QTcpSocket*, QByteArray> buffers_;
    QList<Request> requests_;
};

} // namespace quorlin::test
