#pragma once

#include <QString>
#include <QStringList>

// Folder of the running executable, with a trailing '/'.
QString GetExePath();
QString GetCfgIniPath();      // GetExePath() + "Cfg.ini"
QString GetLanguageIniPath(); // GetExePath() + "Language.ini"

// Running processes whose executable file name (or whole path) equals name,
// ASCII case ignored; the caller itself included. Read from procRoot (the
// process file system); 0 when it cannot be read. A process whose executable
// link is unreadable (another user's) is judged by its argv[0].
int CountProcesses(const QString &name, const QString &procRoot = QStringLiteral("/proc"));

// Replaces list with the IPv4 addresses of the interfaces that are up,
// loopback excluded, as dotted text in the system's interface order (no
// duplicates). Returns their number; 0 with list untouched when the
// interfaces cannot be read.
int GetLocalIpList(QStringList &list);

// Waits ms milliseconds while the thread's events go on being processed
// (timers, sockets, painting). Returns at once for ms <= 0.
void DelayMs(int ms);

// The program's own version as "major.minor.release" (build number dropped).
// Only the running executable carries a version: any other file gives "".
QString GetFileVersionStr(const QString &filePath);
// "a.b.c.d" -> "a.b.c"; missing numbers count as 0; "" when the text does
// not start with a number.
QString FormatFileVersion(const QString &version);

// Major number of the running kernel; 6 when it cannot be read.
int GetOSMajorVersion();
// Major number of a kernel release text such as "6.1.0-18-amd64"; 6 when
// the text has none.
int ParseOSMajorVersion(const QString &release);

// Where a running simulated controller announces its pseudo-terminal: one file
// per simulator process, named by its PID, holding the device path.
QString SimulatorRegistryDir();
