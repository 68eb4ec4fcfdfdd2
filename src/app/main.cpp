#include "uMainApp.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QelIO"));
    QApplication::setApplicationVersion(QStringLiteral(QELIO_VERSION));
    TMainSession session;
    return session.Run();
}
