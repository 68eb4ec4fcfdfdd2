/*
 * Answers help and version requests on the command line, or else starts the Qt application and
 * lets a TMainSession run it, whose result becomes the exit code.
 */
#include "uMainApp.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

namespace {

const char *const cUsage =
    "usage: qelio [--help] [--version]\n"
    "The desktop tool for QelIO I/O controllers (types 11..16) over Modbus RTU,\n"
    "on a serial line or raw over TCP. Settings: ~/.config/QelIO when installed,\n"
    "or the folder named by QELIO_CONFIG_DIR. See qelio(1).\n";

} // namespace

int main(int argc, char *argv[])
{
    // Answered before the GUI starts, so they work without a display.
    for (int i = 1; i < argc; ++i) {
        // The first option recognised wins: "-v -h" prints only the version.
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(cUsage, stdout);
            return 0;
        }
        if (!std::strcmp(argv[i], "--version") || !std::strcmp(argv[i], "-v")) {
            std::printf("qelio %s\n", QELIO_VERSION);
            return 0;
        }
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QelIO"));
    QApplication::setApplicationVersion(QStringLiteral(QELIO_VERSION));
    // Created after the application object, so it is destroyed before it.
    TMainSession session;
    return session.Run();
}
