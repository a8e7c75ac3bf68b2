#include "gui/doorkeeper.h"

#include <QLocalSocket>
#include <string_view>

#include "platform/instancedoor.h"

namespace sonavix {

doorkeeper::~doorkeeper() { server_.close(); }

bool doorkeeper::open(const std::filesystem::path& door, std::function<void()> show) {
  show_ = std::move(show);
  const QString name = QString::fromStdString(door.string());
  QLocalServer::removeServer(name);
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_.listen(name)) {
    error_ = "cannot listen at " + door.string() + ": " + server_.errorString().toStdString();
    return false;
  }
  QObject::connect(&server_, &QLocalServer::newConnection, &server_, [this] {
    while (QLocalSocket* peer = server_.nextPendingConnection()) {
      QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
      QObject::connect(peer, &QLocalSocket::readyRead, peer, [this, peer] { answer(peer); });
      if (peer->bytesAvailable() > 0) answer(peer);
    }
  });
  return true;
}

// Reads up to the knock's length; the knock shows the window, anything else closes the door on
// the caller.
void doorkeeper::answer(QLocalSocket* peer) {
  const auto want = static_cast<qint64>(doorknock.size());
  if (peer->bytesAvailable() < want) return;
  const QByteArray said = peer->read(want);
  if (std::string_view(said.constData(), static_cast<std::size_t>(said.size())) == doorknock) {
    if (show_) show_();
    peer->write(dooranswer.data(), static_cast<qint64>(dooranswer.size()));
    peer->flush();
  }
  peer->disconnectFromServer();
}

}  // namespace sonavix
